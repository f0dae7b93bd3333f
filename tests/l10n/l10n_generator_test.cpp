/*
 * Feeds the generator JSON built in memory and checks the header, source tables and error list it
 * gives back. The tests share one valid input, built anew for each use; a test takes it as it is
 * or changes one thing before generating. Faulty input must give an error that names the fault and
 * no sources at all, so a table is read only once the error list is known to be empty. Generated
 * code is checked as text, by searching for pieces of it.
 */
#include <gtest/gtest.h>

#include "l10n_generator.h"

using Json = nlohmann::ordered_json;

namespace {

// A small, complete data set: three keys, a shared text, a fixed text, a counting message.
l10n::Input SmallInput() {
    l10n::Input input;
    input.fragments.emplace_back("10_small.json", Json::parse(R"({
        "title": {"en": "Vault"},
        "copyCode": {"en": "Copy code"},
        "copyCodeTooltip": {"sameAs": "copyCode"},
        "appName": {"fixed": "Murelin Local"},
        "affected": {"en": "{count} password{suffix} affected",
                     "params": [{"name": "count", "type": "int"},
                                {"name": "suffix", "type": "text", "mayOmit": true}]},
        "remove": {"en": "Delete"},
        "removeAction": {"sameAs": "remove", "ownTextIn": ["pt"]}
    })"));
    // English texts stand in the fragment itself, so en needs no translation entry. A locale with
    // a base may start from an empty object, while one without a base needs a text for every key
    // that doesn't share or fix its text.
    for (const auto& locale : l10n::Locales()) {
        if (locale.id == "en")
            continue;
        if (!locale.base.empty()) {
            input.translations[locale.id] = Json::object();
            continue;
        }
        Json t = {{"title", "T-" + locale.id},
                  {"copyCode", "C-" + locale.id},
                  {"affected", "{count} affected"},
                  {"remove", "D-" + locale.id}};
        // removeAction takes the text of remove except in the locales named by ownTextIn, here pt
        // alone, so just this locale supplies one.
        if (locale.id == "pt")
            t["removeAction"] = "Excluir";
        input.translations[locale.id] = t;
    }
    // Has to follow the loop, which would otherwise overwrite this one-entry table.
    input.translations["zh_Hant_TW"] = {{"title", "T-tw"}};
    return input;
}

bool HasError(const l10n::Output& out, const std::string& part) {
    for (const auto& e : out.errors) {
        if (e.find(part) != std::string::npos)
            return true;
    }
    return false;
}

TEST(L10nGeneratorTest, CompleteDataGivesEveryTable) {
    const l10n::Output out = l10n::Generate(SmallInput());
    // The message is evaluated only on failure, so front() is never called on an empty list.
    // Stopping here also keeps the at() calls below from throwing on a missing table.
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_EQ(out.keyCount, 7u);
    EXPECT_EQ(out.sources.size(), 13u);
    EXPECT_NE(
        out.header.find("virtual QString affected(qint64 count, const QString& suffix) const = 0;"),
        std::string::npos);
    // Shared texts forward to their key, so they cannot drift apart.
    const std::string& de = out.sources.at("app_localizations_de.cpp");
    EXPECT_NE(de.find("return copyCode();"), std::string::npos);
    // removeAction is the key that forwards here: de is not in its ownTextIn list.
    EXPECT_NE(de.find("return remove();"), std::string::npos);
    // A locale may leave the suffix out; the unused parameter stays unnamed.
    EXPECT_NE(de.find("AppLocalizationsDe::affected(qint64 count, const QString&) const"),
              std::string::npos);
    EXPECT_NE(out.sources.at("app_localizations_pt.cpp").find("Excluir"), std::string::npos);
    // The Taiwan table overrides only what differs.
    const std::string& tw = out.sources.at("app_localizations_zh_Hant_TW.cpp");
    EXPECT_NE(tw.find("T-tw"), std::string::npos);
    // The search also covers copyCodeTooltip, which contains the same letters, so neither key may
    // appear in this table.
    EXPECT_EQ(tw.find("copyCode"), std::string::npos);
}

TEST(L10nGeneratorTest, RefusesDataThatWouldGiveAWrongTable) {
    struct Case {
        const char* what;
        std::function<void(l10n::Input&)> change;
        const char* error;
    } cases[] = {
        {"a full table lacks a key", [](l10n::Input& in) { in.translations["de"].erase("title"); },
         "de: missing title"},
        {"a shared-text key has a text of its own",
         [](l10n::Input& in) { in.translations["fr"]["copyCodeTooltip"] = "X"; },
         "fr: copyCodeTooltip shares its text"},
        {"a fixed text is translated",
         [](l10n::Input& in) { in.translations["ja"]["appName"] = "X"; }, "ja: appName shares"},
        {"an unknown placeholder",
         [](l10n::Input& in) { in.translations["es"]["title"] = "T {name}"; },
         "es: title: unknown placeholder {name}"},
        {"a required placeholder is missing",
         [](l10n::Input& in) { in.translations["it"]["affected"] = "affected"; },
         "it: affected: the placeholder {count} is missing"},
        {"a stray brace", [](l10n::Input& in) { in.translations["nl"]["title"] = "T {"; },
         "nl: title: a '{'"},
        {"an unknown key", [](l10n::Input& in) { in.translations["ko"]["nope"] = "X"; },
         "ko: unknown key nope"},
        {"a locale file is missing", [](l10n::Input& in) { in.translations.erase("ar"); },
         "ar: no translation file"},
        {"a key defined twice",
         [](l10n::Input& in) {
             // The new fragment defines title again, although the first one already has it; the
             // clash is found across fragments.
             in.fragments.emplace_back("20_more.json", Json::parse(R"({"title": {"en": "X"}})"));
         },
         "title: defined twice"},
        {"sameAs to an unknown key",
         [](l10n::Input& in) {
             in.fragments[0].second["x"] = Json{{"sameAs", "nothing"}};
         },
         "x: sameAs names the unknown key"},
    };
    // Every case starts from a fresh valid input, so the one change made is the sole cause of the
    // expected error.
    for (const auto& c : cases) {
        l10n::Input input = SmallInput();
        c.change(input);
        const l10n::Output out = l10n::Generate(input);
        EXPECT_TRUE(HasError(out, c.error))
            << c.what << (out.errors.empty() ? "" : ": " + out.errors.front());
        EXPECT_TRUE(out.sources.empty()) << c.what;
    }
}

TEST(L10nGeneratorTest, ListsUntranslatedMessages) {
    l10n::Input input = SmallInput();
    // An object in place of a plain string marks the text as not yet translated. That is no error:
    // the message is reported as "locale: key" and generation goes on.
    input.translations["de"]["title"] = Json{{"untranslated", "Vault"}};
    const l10n::Output out = l10n::Generate(input);
    ASSERT_TRUE(out.errors.empty());
    ASSERT_EQ(out.untranslated.size(), 1u);
    EXPECT_EQ(out.untranslated[0], "de: title");
}

TEST(L10nGeneratorTest, LiteralsSurviveAnySourceCharacterSet) {
    l10n::Input input = SmallInput();
    input.fragments[0].second["title"]["en"] = "“Tab”\t— ü 🔑 \"q\" \\";
    const l10n::Output out = l10n::Generate(input);
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    const std::string& en = out.sources.at("app_localizations_en.cpp");
    // The raw string shows the escapes as they must stand in the generated file. The tab, code 9,
    // becomes octal \011, which ends after three digits and cannot swallow the next character as a
    // hex escape could. The key emoji lies beyond four hex digits and so needs the eight-digit \U
    // form.
    EXPECT_NE(en.find(R"(u"\u201CTab\u201D\011\u2014 \u00FC \U0001F511 \"q\" \\")"),
              std::string::npos)
        << en;
}

}  // namespace
