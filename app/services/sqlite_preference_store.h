// The preference store in an SQLite database: one typed table, bound parameters only, WAL with
// full synchronous writes, so a value is either wholly written or not at all, and a second
// process never reads half a write.
#pragma once

#include <memory>

#include "services/preference_store.h"

namespace app {

class SqlitePreferenceStore : public PreferenceStore {
public:
    // Opens (and creates, mode 0600 in a 0700 folder) the database at `path`. A database that
    // is there keeps its mode; a symbolic link or anything but a regular file at `path` is
    // refused. PreferenceStoreError when it cannot be opened.
    explicit SqlitePreferenceStore(const QString& path);
    ~SqlitePreferenceStore() override;

    // XDG_DATA_HOME, else "~/.local/share"; "" when neither XDG_DATA_HOME nor HOME is set.
    static QString dataHome();
    // "<data home>/Brantholm/preferences.sqlite3"; "" without a data home.
    static QString defaultPath();

    std::optional<QString> getString(const QString& key) override;
    std::optional<qint64> getInt(const QString& key) override;
    std::optional<bool> getBool(const QString& key) override;
    std::optional<Kind> kindOf(const QString& key) override;
    std::optional<std::string> getUtf8(const QString& key) override;
    void setUtf8(const QString& key, std::string_view utf8) override;
    void setString(const QString& key, const QString& value) override;
    void setInt(const QString& key, qint64 value) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;
    QStringList keys() override;
    void beginBatch() override;
    void commitBatch() override;
    void rollbackBatch() noexcept override;
    QString location() const override;
    void close() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace app
