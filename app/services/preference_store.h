// The key-value preference store: texts, integers and booleans under text keys. One value per
// key; reading a key that holds another kind is an error, never a silent conversion.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace app {

// The store could not be opened, read or written, or a value has another kind than asked for.
class PreferenceStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PreferenceStore {
public:
    enum class Kind { kText = 0, kInteger = 1, kBoolean = 2 };

    virtual ~PreferenceStore() = default;

    // Nothing when the key is absent; PreferenceStoreError when it holds another kind or the
    // store fails. The empty text is a value, not an absence.
    virtual std::optional<QString> getString(const QString& key) = 0;
    virtual std::optional<qint64> getInt(const QString& key) = 0;
    virtual std::optional<bool> getBool(const QString& key) = 0;
    virtual std::optional<Kind> kindOf(const QString& key) = 0;
    // A text value as UTF-8, for large values whose readers decode UTF-8 themselves: the same
    // text and errors as getString, without the conversion to UTF-16 and back.
    virtual std::optional<std::string> getUtf8(const QString& key);

    // Each write replaces the whole value (and its kind) atomically; PreferenceStoreError when
    // it did not reach the disk.
    virtual void setString(const QString& key, const QString& value) = 0;
    // setString of the text these UTF-8 bytes hold.
    virtual void setUtf8(const QString& key, std::string_view utf8);
    virtual void setInt(const QString& key, qint64 value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() = 0;

    // Writes that belong together (the vault and the accounts one import brings): every set
    // and remove between beginBatch and commitBatch reaches the disk with the others or not at
    // all. Batches do not nest, and the code between must not wait: any write made meanwhile
    // would join the batch. Each throws PreferenceStoreError when the store fails (a commit
    // that fails has rolled back); rollbackBatch never throws. A store without transactions
    // writes each value as it comes.
    virtual void beginBatch() {}
    virtual void commitBatch() {}
    virtual void rollbackBatch() noexcept {}

    // A batch on `store` from construction to commit(); rolled back when it ends uncommitted
    // (an exception on the way).
    class Batch {
    public:
        explicit Batch(PreferenceStore& store) : store_(store) { store_.beginBatch(); }
        ~Batch() {
            if (!done_) {
                store_.rollbackBatch();
            }
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void commit() {
            done_ = true;
            store_.commitBatch();
        }

    private:
        PreferenceStore& store_;
        bool done_ = false;
    };

    // Where the values are kept (a file), for messages that tell the user where to look; empty
    // when there is no such place.
    virtual QString location() const { return QString(); }

    // Lets go of the files after the last write of the session (the quit sequence): a database
    // runs its final checkpoint. Using the store afterwards opens it again.
    virtual void close() {}
    // close() on the store the program uses, when it was opened at all.
    static void closeInstance();

    // Keeps `text` under a new key "<prefix><local time>" unless a key with that prefix already
    // holds the same text; answers the key. `added` tells whether a copy was written.
    QString keepCopyOnce(const QString& prefix, const QString& text, bool* added = nullptr);

    // The store the program uses: the one installed with setInstance, else the program's own
    // database at SqlitePreferenceStore::defaultPath(), opened on first use (which throws
    // PreferenceStoreError when it cannot be opened; the next call tries again).
    // setInstance(nullptr) goes back to the program's own. UI thread only.
    static PreferenceStore& instance();
    static void setInstance(PreferenceStore* store);

    PreferenceStore() = default;
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;
};

}  // namespace app
