#include "services/preference_store.h"

#include "utils/clock.h"

#include "services/sqlite_preference_store.h"

namespace app {

namespace {

PreferenceStore* g_installed = nullptr;
SqlitePreferenceStore* g_programStore = nullptr;

}  // namespace

PreferenceStore& PreferenceStore::instance() {
    if (g_installed) {
        return *g_installed;
    }
    // Never destroyed: objects torn down at exit may still save a preference, which opens the
    // database again after the quit sequence closed it. If opening fails the error reaches the
    // caller and the next call tries again.
    if (!g_programStore) {
        g_programStore = new SqlitePreferenceStore(SqlitePreferenceStore::defaultPath());
    }
    return *g_programStore;
}

void PreferenceStore::closeInstance() {
    if (g_installed) {
        g_installed->close();
    } else if (g_programStore) {
        g_programStore->close();
    }
}

std::optional<std::string> PreferenceStore::getUtf8(const QString& key) {
    std::optional<QString> text = getString(key);
    if (!text) {
        return std::nullopt;
    }
    return text->toStdString();
}

void PreferenceStore::setUtf8(const QString& key, std::string_view utf8) {
    setString(key, QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void PreferenceStore::setInstance(PreferenceStore* store) {
    // nullptr returns to the program's own database (opened on first use).
    g_installed = store;
}

QString PreferenceStore::keepCopyOnce(const QString& prefix, const QString& text, bool* added) {
    if (added) {
        *added = false;
    }
    // One copy per distinct text: repeated reads of the same damaged value keep one copy.
    for (const QString& key : keys()) {
        if (key.startsWith(prefix) && kindOf(key) == Kind::kText && getString(key) == text) {
            return key;
        }
    }
    QString key = prefix + Clock::localIsoTimestamp();
    for (int n = 2; kindOf(key); ++n) {
        key = prefix + Clock::localIsoTimestamp() + QStringLiteral("_%1").arg(n);
    }
    setString(key, text);
    if (added) {
        *added = true;
    }
    return key;
}

}  // namespace app
