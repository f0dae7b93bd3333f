/*
 * Checks with case tables how a locale text is parsed, matched with the supported list, read from
 * environment variables and turned into a translation table, and then how the saved locale is
 * loaded. Environment values and toolkit languages are passed in as arguments, so the machine's
 * own settings do not affect the results. An unsupported language ends differently at each step:
 * resolveLocale() falls back to "ar", resolveSystemLocale() to "en", and the table lookup throws.
 */
#include <gtest/gtest.h>

#include <map>

#include "l10n/l10n.h"
#include "services/app_locale_store.h"
#include "support/app/memory_preference_store.h"
#include "support/app/run_task.h"
#include "utils/app_locale.h"

using app::AppLocale;

namespace {

// The script comes before the country, so a country without a script needs an empty string between
// them, as in L("en", "", "US").
AppLocale L(const char* language, const char* script = "", const char* country = "") {
    return AppLocale{language, script, country};
}

TEST(AppLocaleTest, ParsesTheSavedTextAsItStands) {
    struct Case {
        // With three parts the order is language, script, country. With two, "Hant" is taken as a
        // script, while "US" and also "Latn" land in the country field. Letter case is kept, and
        // empty text or four parts give no locale.
        const char* text;
        std::optional<AppLocale> expected;
    } cases[] = {
        {"zh_Hant_TW", L("zh", "Hant", "TW")},
        {"zh_Hant", L("zh", "Hant")},
        {"en_US", L("en", "", "US")},
        {"sr_Latn", L("sr", "", "Latn")},
        {"en", L("en")},
        {"EN_us", L("EN", "", "us")},
        {"", std::nullopt},
        {"a_b_c_d", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::parseAppLocaleString(c.text), c.expected) << c.text;
    }
    // An empty script is left out together with its separator, so the text has no double
    // underscore and parses back to the same locale.
    EXPECT_EQ(L("zh", "Hant", "TW").toString(), "zh_Hant_TW");
    EXPECT_EQ(L("en", "", "US").toString(), "en_US");
}

TEST(AppLocaleTest, ResolvesAgainstTheSupportedList) {
    struct Case {
        // An exact match comes first, then the language alone: zh_Hant without a country gives
        // plain zh, not one of the two Hant variants. No request or an unknown language gives ar.
        std::optional<AppLocale> requested;
        AppLocale expected;
    } cases[] = {
        {std::nullopt, L("ar")},
        {L("zh", "Hant", "TW"), L("zh", "Hant", "TW")},
        {L("zh", "Hant", "HK"), L("zh", "Hant", "HK")},
        {L("zh", "Hant"), L("zh")},
        {L("zh", "", "TW"), L("zh")},
        {L("en", "", "US"), L("en")},
        {L("en", "", "GB"), L("en")},
        {L("pt", "", "BR"), L("pt")},
        {L("de", "", "DD"), L("de")},
        {L("iw"), L("ar")},
        {L("sv", "", "SE"), L("ar")},
        {L("ja"), L("ja")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::resolveLocale(c.requested, app::supportedAppLocales()), c.expected)
            << (c.requested ? c.requested->toString().toStdString() : "<none>");
    }
}

TEST(AppLocaleTest, TheSystemLanguageIsReadTheLinuxWay) {
    using Env = std::map<std::string, QString>;
    // Each case tests two steps: reading the settings, then choosing a table. For LANGUAGE
    // "sv:nl_BE:de", sv is unsupported and passed over, nl_BE is accepted because nl is supported,
    // and de is not reached. The locale stays nl_BE while the table shown is nl.
    struct Case {
        const char* name;
        Env env;
        QStringList uiLanguages;
        AppLocale expected;  // the system's locale
        const char* shown;   // the table the window then speaks
    } cases[] = {
        {"C.UTF-8, the default of containers", {{"LANG", "C.UTF-8"}}, {}, L("en"), "en"},
        {"POSIX", {{"LC_ALL", "POSIX"}}, {}, L("en"), "en"},
        {"codeset and modifier dropped",
         {{"LANG", "de_DE.UTF-8@euro"}},
         {},
         L("de", "", "DE"),
         "de"},
        {"LC_ALL before LC_MESSAGES before LANG",
         {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "de_DE.UTF-8"}},
         {},
         L("fr", "", "FR"),
         "fr"},
        {"an empty LC_ALL is not set",
         {{"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP.UTF-8"}},
         {},
         L("ja", "", "JP"),
         "ja"},
        {"LANGUAGE first, its first supported entry",
         {{"LANGUAGE", "sv:nl_BE:de"}, {"LANG", "sv_SE.UTF-8"}},
         {},
         L("nl", "", "BE"),
         "nl"},
        {"Taiwan without a script", {{"LANG", "zh_TW.UTF-8"}}, {}, L("zh", "", "TW"), "zh"},
        {"Swedish, a language outside the 13",
         {{"LANG", "sv_SE.UTF-8"}},
         {},
         L("sv", "", "SE"),
         "en"},
        {"Swedish with a C locale", {{"LANGUAGE", "sv"}, {"LANG", "C"}}, {}, L("en"), "en"},
        {"nothing set: the toolkit's list", {}, {"ko-KR", "en-US"}, L("ko", "", "KR"), "ko"},
        {"nothing at all", {}, {}, L("en"), "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppLocale system = app::systemAppLocaleFrom(
            [&c](const char* name) -> std::optional<QString> {
                // A name missing from the map reads as unset, but an empty value is passed on as
                // an empty string. The empty LC_ALL case needs that difference.
                const auto it = c.env.find(name);
                return it == c.env.end() ? std::nullopt : std::optional<QString>(it->second);
            },
            c.uiLanguages);
        EXPECT_EQ(system, c.expected) << system.toString().toStdString();
        EXPECT_EQ(app::resolveSystemLocale(system, app::supportedAppLocales()).toString(), c.shown);
    }
}

TEST(AppLocaleTest, LooksUpTheTableOfALocale) {
    struct Case {
        // Among these, only zh_Hant with HK or TW has a table for its variant. Other Chinese
        // forms, including zh_TW without a script and zh_Hant_MO, share the zh table.
        AppLocale locale;
        const char* table;
    } cases[] = {
        {L("zh", "Hant", "HK"), "zh_Hant_HK"},
        {L("zh", "Hant", "TW"), "zh_Hant_TW"},
        {L("zh"), "zh"},
        {L("zh", "", "CN"), "zh"},
        {L("zh", "", "TW"), "zh"},
        {L("zh", "Hant"), "zh"},
        {L("zh", "Hant", "MO"), "zh"},
        {L("zh", "Hans", "CN"), "zh"},
        {L("en", "", "US"), "en"},
        {L("en", "", "GB"), "en"},
        {L("pt", "", "BR"), "pt"},
        {L("pt", "", "PT"), "pt"},
        {L("ar"), "ar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::lookupAppLocalizations(c.locale)->localeName(), c.table)
            << c.locale.toString().toStdString();
        EXPECT_TRUE(app::appLocalizationsDelegate().isSupported(c.locale));
    }
    // isSupported() and the lookup have to agree: a locale the delegate rejects must throw and not
    // fall back silently to another table.
    for (const AppLocale& unsupported : {L("he"), L("iw"), L("ru"), L("sv", "", "SE")}) {
        EXPECT_FALSE(app::appLocalizationsDelegate().isSupported(unsupported));
        try {
            app::lookupAppLocalizations(unsupported);
            ADD_FAILURE() << unsupported.toString().toStdString();
        } catch (const std::invalid_argument& e) {
            // rfind() with position 0 can match just at the start, so a result of 0 means that the
            // message begins with this text.
            EXPECT_EQ(std::string(e.what()).rfind(
                          "AppLocalizations.delegate failed to load unsupported locale \"", 0),
                      0u);
        }
    }
}

TEST(AppLocaleTest, LoadsTheSavedLocale) {
    testsupport::MemoryPreferenceStore prefs;
    app::PreferenceStore::setInstance(&prefs);
    EXPECT_EQ(testsupport::runTask(app::loadSavedAppLocale()), std::nullopt);
    prefs.setString("app_locale", "zh_Hant_TW");
    EXPECT_EQ(testsupport::runTask(app::loadSavedAppLocale()), L("zh", "Hant", "TW"));
    prefs.setString("app_locale", "");
    EXPECT_EQ(testsupport::runTask(app::loadSavedAppLocale()), std::nullopt);
    // A value of the wrong type under the same key is an error, unlike a missing or empty one,
    // which simply means that no locale is saved.
    prefs.setInt("app_locale", 4);
    EXPECT_THROW(testsupport::runTask(app::loadSavedAppLocale()), app::PreferenceStoreError);
    // The store is a local variable, so the process-wide pointer to it is cleared before it goes
    // out of scope.
    app::PreferenceStore::setInstance(nullptr);
}

}  // namespace
