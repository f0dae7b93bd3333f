/*
 * Reads locale names from text or the environment and picks the supported locale that fits best.
 * For the system's language, each name is cut and parsed into a candidate, the first candidate in
 * a supported language is taken, and resolveSystemLocale matches it against a list of locales.
 * Matching compares canonical codes on both sides, so a deprecated code finds its replacement,
 * while the locale handed back keeps its codes as they stood.
 */
#include "utils/app_locale.h"

#include <QHash>
#include <QLocale>
#include <QStringList>

namespace app {

namespace {

// Deprecated language subtags of the IANA language subtag registry and their replacements.
const QHash<QString, QString>& DeprecatedLanguages() {
    // Built on the first call and shared from then on. Keys are matched by exact case, so codes
    // must arrive in lower case.
    static const QHash<QString, QString> table = {
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},
        {"aam", "aas"}, {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"},
        {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
        {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"},
        {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
        {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
        {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
        {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"},
        {"meg", "cir"}, {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"},
        {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"},
        {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
        {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
        {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"},
        {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
        {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"},
        {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
    };
    return table;
}

const QHash<QString, QString>& DeprecatedCountries() {
    static const QHash<QString, QString> table = {
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    return table;
}

}  // namespace

// A code without a row, the empty one included, comes back unchanged. The replacement is not
// looked up in its turn, so each row must name the final code.
QString canonicalLanguageCode(const QString& language) {
    return DeprecatedLanguages().value(language, language);
}

QString canonicalCountryCode(const QString& country) {
    return DeprecatedCountries().value(country, country);
}

QString AppLocale::toString() const {
    QString text = language;
    if (!script.isEmpty()) {
        text += QLatin1Char('_') + script;
    }
    if (!country.isEmpty()) {
        text += QLatin1Char('_') + country;
    }
    return text;
}

AppLocale AppLocale::canonical() const {
    return AppLocale{canonicalLanguageCode(language), script, canonicalCountryCode(country)};
}

// The order matters beyond the fallback: resolveLocale takes the first entry of a language when
// nothing matches exactly, so plain "zh" must stay ahead of the two Hant entries to serve "zh_CN".
const std::vector<AppLocale>& supportedAppLocales() {
    static const std::vector<AppLocale> locales = {
        {"ar", "", ""}, {"de", "", ""},       {"en", "", ""},       {"es", "", ""}, {"fr", "", ""},
        {"it", "", ""}, {"ja", "", ""},       {"ko", "", ""},       {"nl", "", ""}, {"pt", "", ""},
        {"zh", "", ""}, {"zh", "Hant", "HK"}, {"zh", "Hant", "TW"},
    };
    return locales;
}

std::optional<AppLocale> parseAppLocaleString(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('_'));
    switch (parts.size()) {
        case 3:
            return AppLocale{parts[0], parts[1], parts[2]};
        case 2:
            // Of two-part names, only "zh_Hant" is read as language and script; otherwise the
            // second part is taken as the country.
            if (parts[0] == QLatin1String("zh") && parts[1] == QLatin1String("Hant")) {
                return AppLocale{parts[0], parts[1], QString()};
            }
            return AppLocale{parts[0], QString(), parts[1]};
        case 1:
            // Splitting an empty text gives one empty part, not zero parts, so this is where "" is
            // turned away.
            if (parts[0].isEmpty()) {
                return std::nullopt;
            }
            return AppLocale{parts[0], QString(), QString()};
        default:
            return std::nullopt;
    }
}

AppLocale resolveLocale(const std::optional<AppLocale>& requested,
                        const std::vector<AppLocale>& supported) {
    // An empty list has no front() to return, so English stands in for it.
    if (!requested || supported.empty()) {
        return supported.empty() ? AppLocale{"en", "", ""} : supported.front();
    }
    const AppLocale wanted = requested->canonical();
    for (const AppLocale& candidate : supported) {
        // Parsed locales hold null strings where the list holds "", and QString compares the two
        // as equal, so absent parts match.
        if (candidate.canonical() == wanted) {
            return candidate;
        }
    }
    // A second pass, so that a looser match cannot win early: in one loop "zh_Hant_TW" would stop
    // at plain "zh", which is listed first. "en_US" has no exact entry and gets "en" here.
    for (const AppLocale& candidate : supported) {
        if (candidate.canonical().language == wanted.language) {
            return candidate;
        }
    }
    return supported.front();
}

namespace {

const AppLocale kEnglish{"en", "", ""};

// "de_DE.UTF-8@euro" -> {de, -, DE}; "C.UTF-8" and "POSIX" -> English; "" -> nothing.
std::optional<AppLocale> FromPosixName(QString name) {
    // Either suffix may stand without the other, as in "de_DE@euro", so both are looked for.
    const qsizetype modifier = name.indexOf(QLatin1Char('@'));
    if (modifier >= 0) {
        name.truncate(modifier);
    }
    const qsizetype codeset = name.indexOf(QLatin1Char('.'));
    if (codeset >= 0) {
        name.truncate(codeset);
    }
    // Tested after the cuts so that "C.UTF-8" is caught too. Parsed as it stands, "C" would become
    // an unsupported language and lose to a later candidate.
    if (name == QLatin1String("C") || name == QLatin1String("POSIX")) {
        return kEnglish;
    }
    return parseAppLocaleString(name);
}

// Compares languages alone: "en_AU" counts as supported through "en".
bool LanguageSupported(const AppLocale& locale) {
    const QString language = canonicalLanguageCode(locale.language);
    for (const AppLocale& candidate : supportedAppLocales()) {
        if (candidate.canonical().language == language) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Collects the candidates in order of preference before judging them. LANGUAGE "sv:de" with LANG
// "en_US.UTF-8" gives sv, de, en_US, and de is returned because sv is not in the list.
AppLocale systemAppLocaleFrom(const EnvironmentReader& environment,
                              const QStringList& uiLanguages) {
    std::vector<AppLocale> candidates;
    auto take = [&candidates](const QString& name) {
        if (std::optional<AppLocale> locale = FromPosixName(name)) {
            candidates.push_back(*locale);
        }
    };
    const std::optional<QString> language = environment("LANGUAGE");
    // An unset LANGUAGE becomes one empty entry, which the parser rejects; the gap in "de::en" is
    // dropped the same way.
    for (const QString& entry : language.value_or(QString()).split(QLatin1Char(':'))) {
        take(entry);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::optional<QString> value = environment(name);
        if (value && !value->isEmpty()) {
            take(*value);
            // The first variable that is not empty ends the search, whatever its value: LC_ALL "C"
            // hides LANG "de_DE".
            break;
        }
    }
    // Asked only when no name could be parsed. An unsupported language in the environment still
    // counts as an answer and keeps this list out.
    if (candidates.empty()) {
        // Each name is copied because replace() edits it in place.
        for (QString name : uiLanguages) {
            take(name.replace(QLatin1Char('-'), QLatin1Char('_')));
        }
    }
    for (const AppLocale& candidate : candidates) {
        if (LanguageSupported(candidate)) {
            return candidate;
        }
    }
    // With candidates but none supported, the first is returned as it is, so LANG "sv_SE" alone
    // gives {sv, -, SE}; resolveSystemLocale then turns that into English.
    return candidates.empty() ? kEnglish : candidates.front();
}

AppLocale systemAppLocale() {
    return systemAppLocaleFrom(
        [](const char* name) -> std::optional<QString> {
            if (!qEnvironmentVariableIsSet(name)) {
                return std::nullopt;
            }
            return qEnvironmentVariable(name);
        },
        QLocale::system().uiLanguages());
}

// The language is checked against supportedAppLocales(), then matched within `supported`. Without
// the check, "sv_SE" would fall through resolveLocale to the first entry of the list.
AppLocale resolveSystemLocale(const AppLocale& system, const std::vector<AppLocale>& supported) {
    return LanguageSupported(system) ? resolveLocale(system, supported) : kEnglish;
}

}  // namespace app
