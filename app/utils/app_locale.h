// Locales as the program names them: language, optional script, optional country, taken as
// they stand (no inference of a script from a country, unlike the toolkit's own locale type).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace app {

struct AppLocale {
    QString language;
    QString script;   // empty: none
    QString country;  // empty: none

    // "zh_Hant_TW", "en_US", "zh": the parts that are present, joined by "_".
    QString toString() const;
    bool operator==(const AppLocale&) const = default;

    // The same locale with deprecated language and country codes replaced by their current
    // ones ("iw" -> "he", "DD" -> "DE").
    AppLocale canonical() const;
};

// The 13 supported locales, in order; the first is the fallback.
const std::vector<AppLocale>& supportedAppLocales();

// "zh_Hant_TW" -> {zh, Hant, TW}; "zh_Hant" -> {zh, Hant}; "en_US" -> {en, -, US};
// "en" -> {en}; "" or four or more parts -> nothing.
std::optional<AppLocale> parseAppLocaleString(const QString& text);

// The supported locale to use for a requested one (nothing: the first supported): an exact
// match, else the first with the same language, else the first supported (Arabic).
AppLocale resolveLocale(const std::optional<AppLocale>& requested,
                        const std::vector<AppLocale>& supported);

// The system's language the way a Linux desktop names it: the entries of LANGUAGE (a list
// separated by ":"), then the first of LC_ALL, LC_MESSAGES and LANG that is set; each without
// its ".codeset" and "@modifier", its parts as they stand ("zh_TW" stays without a script).
// "C" and "POSIX" name no language and mean English. The first entry in a supported language
// wins; with none set, the toolkit's list of the user's languages (`uiLanguages`, "de-DE")
// is asked the same way. A system whose languages are all unsupported gives English.
using EnvironmentReader = std::function<std::optional<QString>(const char* name)>;
AppLocale systemAppLocaleFrom(const EnvironmentReader& environment, const QStringList& uiLanguages);
// The same for this process's environment and QLocale::system().uiLanguages().
AppLocale systemAppLocale();

// The locale to use when the system's language is followed: that of resolveLocale while the
// language is supported; otherwise English, which more users read than the first of the list.
AppLocale resolveSystemLocale(const AppLocale& system, const std::vector<AppLocale>& supported);

QString canonicalLanguageCode(const QString& language);
QString canonicalCountryCode(const QString& country);

}  // namespace app
