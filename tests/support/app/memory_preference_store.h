// A preference store in memory for tests of code that saves preferences: the same kind rules
// as the database (absent is not empty text; reading another kind throws), plus switches that
// make reads or writes fail, and a count of the writes that went through.
//
//     testsupport::MemoryPreferenceStore store;
//     app::PreferenceStore::setInstance(&store);  // and setInstance(nullptr) when done
//     store.failWrites(true);  // every set/remove now throws PreferenceStoreError
#pragma once

#include <QMap>
#include <QSet>
#include <optional>

#include "services/preference_store.h"

namespace testsupport {

class MemoryPreferenceStore : public app::PreferenceStore {
public:
    std::optional<QString> getString(const QString& key) override;
    std::optional<qint64> getInt(const QString& key) override;
    std::optional<bool> getBool(const QString& key) override;
    std::optional<Kind> kindOf(const QString& key) override;
    void setString(const QString& key, const QString& value) override;
    void setInt(const QString& key, qint64 value) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;
    // Sorted.
    QStringList keys() override;

    QString location() const override { return location_; }
    // Counts the calls; the values stay, as a database's do.
    void close() override { ++closeCount_; }
    int closeCount() const { return closeCount_; }
    void setLocation(const QString& location) { location_ = location; }

    // While on, every get*, kindOf and keys throws PreferenceStoreError.
    void failReads(bool on) { failReads_ = on; }
    // While on, every set* and remove throws PreferenceStoreError and changes nothing.
    void failWrites(bool on) { failWrites_ = on; }

    // While `key` is in the set, every set* and remove of it throws PreferenceStoreError.
    void failWritesOf(const QString& key, bool on = true) {
        if (on) {
            failingKeys_.insert(key);
        } else {
            failingKeys_.remove(key);
        }
    }

    // Batches as a database keeps them: a rollback puts back the values (and the write count)
    // of the batch's start.
    void beginBatch() override;
    void commitBatch() override;
    void rollbackBatch() noexcept override;
    // Batches committed.
    int batchCount() const { return batchCount_; }

    // set* and remove calls that succeeded (a remove of an absent key counts too); failed
    // writes do not count.
    int writeCount() const { return writeCount_; }
    void resetWriteCount() { writeCount_ = 0; }
    // Forgets every value (a fresh installation).
    void clear() {
        for (const QString& key : keys())
            remove(key);
    }

private:
    struct Value {
        Kind kind = Kind::kText;
        QString text;
        qint64 number = 0;
    };

    const Value* find(const QString& key, std::optional<Kind> wanted) const;
    void store(const QString& key, Value value);

    QMap<QString, Value> values_;
    struct Batch {
        QMap<QString, Value> values;
        int writeCount = 0;
    };
    std::optional<Batch> batch_;
    QSet<QString> failingKeys_;
    int batchCount_ = 0;
    QString location_;
    int closeCount_ = 0;
    bool failReads_ = false;
    bool failWrites_ = false;
    int writeCount_ = 0;
};

}  // namespace testsupport
