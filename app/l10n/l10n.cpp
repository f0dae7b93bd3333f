/*
 * Picks the message table for a locale and tells beforehand whether one exists. A lookup tries two
 * full identifiers and then the language alone, building a new table each time. The delegate's
 * support check uses a separate language list, which has to agree with the lookup.
 */
#include "l10n/l10n.h"

#include "l10n/app_localizations_tables.h"

namespace app {

namespace {
// Each code here needs a branch in lookupAppLocalizations(); without it isSupported() says yes and
// the lookup throws.
const char* const kLanguages[] = {"ar", "de", "en", "es", "fr", "it", "ja", "ko", "nl", "pt", "zh"};
}  // namespace

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale) {
    const AppLocale canonical = locale.canonical();
    const QString id = canonical.toString();
    // These two go first because their language is also zh: further down, zh_Hant_TW would get the
    // simplified table.
    if (id == QLatin1String("zh_Hant_HK")) {
        return std::make_unique<AppLocalizationsZhHantHk>();
    }
    if (id == QLatin1String("zh_Hant_TW")) {
        return std::make_unique<AppLocalizationsZhHantTw>();
    }
    const QString& language = canonical.language;
    if (language == QLatin1String("ar"))
        return std::make_unique<AppLocalizationsAr>();
    if (language == QLatin1String("de"))
        return std::make_unique<AppLocalizationsDe>();
    if (language == QLatin1String("en"))
        return std::make_unique<AppLocalizationsEn>();
    if (language == QLatin1String("es"))
        return std::make_unique<AppLocalizationsEs>();
    if (language == QLatin1String("fr"))
        return std::make_unique<AppLocalizationsFr>();
    if (language == QLatin1String("it"))
        return std::make_unique<AppLocalizationsIt>();
    if (language == QLatin1String("ja"))
        return std::make_unique<AppLocalizationsJa>();
    if (language == QLatin1String("ko"))
        return std::make_unique<AppLocalizationsKo>();
    if (language == QLatin1String("nl"))
        return std::make_unique<AppLocalizationsNl>();
    if (language == QLatin1String("pt"))
        return std::make_unique<AppLocalizationsPt>();
    if (language == QLatin1String("zh"))
        return std::make_unique<AppLocalizationsZh>();
    // Reached for a language without a branch, such as sv; the message carries the canonical
    // identifier.
    throw std::invalid_argument(
        "AppLocalizations.delegate failed to load unsupported locale \"" + id.toStdString() +
        "\". The message tables and the list of supported locales disagree; please report "
        "this fault.");
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) const {
    const QString language = canonicalLanguageCode(locale.language);
    for (const char* supported : kLanguages) {
        if (language == QLatin1String(supported)) {
            return true;
        }
    }
    return false;
}

// One shared object, built on the first call; it holds no data, so every caller can use the same
// one.
const AppLocalizationsDelegate& appLocalizationsDelegate() {
    static const AppLocalizationsDelegate delegate;
    return delegate;
}

}  // namespace app
