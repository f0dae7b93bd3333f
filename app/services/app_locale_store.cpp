/*
 * Reads the stored text on each call and leaves it to parseAppLocaleString what unknown text turns
 * into.
 */
#include "services/app_locale_store.h"

#include "services/preference_store.h"

namespace app {

QCoro::Task<std::optional<AppLocale>> loadSavedAppLocale() {
    const std::optional<QString> saved =
        PreferenceStore::instance().getString(QString::fromLatin1(kAppLocaleKey));
    if (!saved) {
        co_return std::nullopt;
    }
    co_return parseAppLocaleString(*saved);
}

}  // namespace app
