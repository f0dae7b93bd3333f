/*
 * Tests the vault's text format, a JSON object that maps category names to lists of entries, each
 * entry mapping field names to text. Decoding keeps the order of categories and fields, and keys
 * it does not know, so encoding gives the same content back. Text outside that shape is refused
 * with VaultFormatError. Further tests cover repeated names, sorting entries by time and changing
 * an entry's fields.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "models/vault_data.h"

using app::VaultData;
using app::VaultEntry;
using app::VaultFormatError;

namespace {

TEST(VaultDataTest, RoundTripKeepsOrderUnknownKeysAndText) {
    // The sample gathers what a rewrite could easily lose or alter: an unknown key, empty values,
    // an empty category, escaped quotes and control characters, and text beyond ASCII.
    const std::string stored =
        R"({"Work":[{"title":"Git","password":"tok","description":"","updatedTime":"2024-05-01T10:20:30.123","custom":"kept"}],)"
        R"("Ärger":[],"Bank":[{"password":"","title":"Ünïcode \"q\" \\ \n\t\u0001 😀"}]})";
    const VaultData data = VaultData::decode(stored);
    ASSERT_EQ(data.categories.size(), 3u);
    EXPECT_EQ(data.categories[0].name, "Work");
    EXPECT_EQ(data.categories[1].name, "Ärger");
    EXPECT_TRUE(data.categories[1].entries.empty());
    EXPECT_EQ(data.categories[0].entries[0].value("custom"), "kept");
    EXPECT_EQ(data.categories[2].entries[0].fields[0].first, "password") << "key order kept";
    // The same text a standard encoder writes.
    EXPECT_EQ(data.encode(), nlohmann::ordered_json::parse(stored).dump());
    EXPECT_EQ(VaultData::decode(data.encode()), data);
    EXPECT_EQ(VaultData::decode("{}").categories.size(), 0u);
}

TEST(VaultDataTest, RefusesWhatIsNotAVault) {
    // The list works down through the levels: text that is not JSON, a top level that is not an
    // object, categories that are not lists, entries that are not objects and fields that are not
    // text. The last two add trailing characters after a complete object and the byte 0xff, which
    // never occurs in UTF-8.
    for (const char* text :
         {"", " ", "{", "[]", "\"x\"", "null", "42", R"({"a":{}})", R"({"a":"x"})", R"({"a":[1]})",
          R"({"a":["x"]})", R"({"a":[[]]})", R"({"a":[{"t":1}]})", R"({"a":[{"t":null}]})",
          R"({"a":[{"t":true}]})", R"({"a":[{"t":{}}]})", R"({"a":[{"t":[]}]})", R"({} x)",
          "{\"a\":[{\"t\":\"\xff\"}]}"}) {
        EXPECT_THROW(VaultData::decode(text), VaultFormatError) << text;
    }
    // The syntax error comes right after a recognizable title. The JSON library's own parse
    // message quotes the text it read last, so passing that message on would reveal stored data.
    try {
        VaultData::decode(R"({"a":[{"title":"secret-title" oops}]})");
    } catch (const VaultFormatError& e) {
        EXPECT_EQ(std::string(e.what()).find("secret-title"), std::string::npos)
            << "the error never quotes the stored text";
    }
}

TEST(VaultDataTest, RepeatedNamesKeepTheirFirstPlace) {
    const VaultData data =
        VaultData::decode(R"({"A":[{"t":"1","t":"2","u":"x"}],"B":[],"A":[{"t":"3"}]})");
    // The later A replaces the earlier list instead of being joined to it, so one entry with t "3"
    // is left, and A still stands before B.
    ASSERT_EQ(data.categories.size(), 2u);
    EXPECT_EQ(data.categories[0].name, "A");
    ASSERT_EQ(data.categories[0].entries.size(), 1u);
    EXPECT_EQ(data.categories[0].entries[0].value("t"), "3");
    // The same rule holds inside an entry: t ends as "2" but stays ahead of u, although its second
    // value comes after u.
    const VaultData single = VaultData::decode(R"({"A":[{"t":"1","u":"x","t":"2"}]})");
    EXPECT_EQ(single.categories[0].entries[0].fields[0],
              (std::pair<std::string, std::string>("t", "2")));
}

TEST(VaultDataTest, SortsNewestFirstByTimeText) {
    auto entry = [](const char* title, const char* time) {
        VaultEntry e;
        e.set("title", title);
        if (time)
            e.set("updatedTime", time);
        return e;
    };
    std::vector<VaultEntry> entries = {
        entry("none", nullptr), entry("ms", "2024-05-01T10:20:30.123"),
        entry("us", "2024-05-01T10:20:30.123456"), entry("old", "2023-01-01T00:00:00.000")};
    // The times are compared as text. The microsecond time begins with the whole millisecond time
    // and is longer, so it ranks as newer; an entry without a time reads as empty text and goes
    // last.
    app::sortEntriesNewestFirst(entries);
    std::vector<std::string> order;
    for (const auto& e : entries)
        order.push_back(e.value("title"));
    EXPECT_EQ(order, (std::vector<std::string>{"us", "ms", "old", "none"}));

    // Entries of the same time keep their order, whether the rest is sorted already or not.
    const auto titles = [](std::vector<VaultEntry> list) {
        app::sortEntriesNewestFirst(list);
        std::vector<std::string> out;
        for (const auto& e : list)
            out.push_back(e.value("title"));
        return out;
    };
    EXPECT_EQ(titles({entry("a", "2"), entry("b", "2"), entry("c", "1"), entry("d", "1")}),
              (std::vector<std::string>{"a", "b", "c", "d"}));
    // Here the entries start mixed, yet a must stay before b and c before d. A sort that is not
    // stable would not promise that.
    EXPECT_EQ(titles({entry("c", "1"), entry("a", "2"), entry("d", "1"), entry("b", "2")}),
              (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(VaultDataTest, EntryFieldsKeepTheirPlace) {
    VaultEntry e;
    e.set("title", "a");
    e.set("password", "p");
    // Setting an existing name changes the value in place, so title remains field 0 and is not
    // moved behind password.
    e.set("title", "b");
    EXPECT_EQ(e.fields[0], (std::pair<std::string, std::string>("title", "b")));
    EXPECT_TRUE(e.remove("password"));
    // The second removal finds nothing and reports false. A missing field reads as empty text, so
    // value alone cannot tell an absent field from an empty one.
    EXPECT_FALSE(e.remove("password"));
    EXPECT_EQ(e.value("missing"), "");
}

}  // namespace
