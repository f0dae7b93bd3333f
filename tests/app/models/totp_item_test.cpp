/*
 * Exercises the TOTP item record: reading it from a JSON map, writing it back, its display name,
 * its link to another entry and changed copies. The reader is lenient and replaces unusable
 * settings with SHA1, 6 digits and a period of 30, while the writer has one fixed form with
 * numbers as text. The fixture freezes the app's clock around each test, because an item read
 * without an updated time takes the current one.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "models/totp_item.h"
#include "utils/clock.h"

using app::TotpItem;
using nlohmann::ordered_json;

namespace {

// Holds the clock still, so that two reads of the time within one test agree. The source is shared
// by the whole app, which is why TearDown replaces it with an empty one; otherwise the frozen time
// would leak into later tests.
class TotpItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::Clock::setSource([] { return std::chrono::system_clock::time_point(kNow); });
    }
    void TearDown() override { app::Clock::setSource({}); }

    // Counted from the epoch, so the frozen time is 1700000000 seconds and 125 milliseconds. Being
    // a static member, it needs no capture in the lambda in SetUp.
    static constexpr std::chrono::milliseconds kNow{1700000000125};
};

TEST_F(TotpItemTest, FromMapReadsTextsNumbersAndDefaults) {
    struct Case {
        const char* json;
        // The name expected after reading, which ignores case, separators and an HMAC prefix:
        // sha-512 gives SHA512 and HMAC-SHA256 gives SHA256. An unknown name such as md5, or an
        // empty one, gives SHA1.
        QString algorithm;
        int digits;
        int period;
    };
    // Integers may come as JSON numbers or as digits in a text, so 8 and "8" both give 8. Values
    // that are not whole numbers in that sense, such as 8.0, "1.5" or true, take the default, and
    // so does 99999999999, which does not fit into an int. The range is not checked beyond that:
    // "-2" and "0" come through as they are.
    const Case cases[] = {
        {R"({})", "SHA1", 6, 30},
        {R"({"algorithm":null,"digits":null,"period":null})", "SHA1", 6, 30},
        {R"({"digits":8,"period":60})", "SHA1", 8, 60},
        {R"({"digits":"8","period":"60"})", "SHA1", 8, 60},
        {R"({"digits":"eight","period":"1.5"})", "SHA1", 6, 30},
        {R"({"digits":8.0,"period":true})", "SHA1", 6, 30},
        {R"({"digits":"-2","period":"0"})", "SHA1", -2, 0},
        {R"({"digits":99999999999})", "SHA1", 6, 30},
        {R"({"algorithm":"sha-512"})", "SHA512", 6, 30},
        {R"({"algorithm":"Sha_256"})", "SHA256", 6, 30},
        {R"({"algorithm":"HMAC-SHA256"})", "SHA256", 6, 30},
        {R"({"algorithm":"md5"})", "SHA1", 6, 30},
        {R"({"algorithm":""})", "SHA1", 6, 30},
    };
    for (const Case& c : cases) {
        const TotpItem item = TotpItem::fromMap(ordered_json::parse(c.json));
        EXPECT_EQ(item.algorithm, c.algorithm) << c.json;
        EXPECT_EQ(item.digits, c.digits) << c.json;
        EXPECT_EQ(item.period, c.period) << c.json;
    }
}

TEST_F(TotpItemTest, FromMapTextFieldsLinksAndTime) {
    // Only an empty linkedTitle is given, so the other checks show what absent keys yield: empty
    // text for the plain fields and no value for the category link.
    const TotpItem empty = TotpItem::fromMap(ordered_json::parse(R"({"linkedTitle":""})"));
    EXPECT_EQ(empty.id, "");
    EXPECT_EQ(empty.label, "");
    EXPECT_EQ(empty.issuer, "");
    EXPECT_EQ(empty.encryptedSecret, "");
    EXPECT_FALSE(empty.linkedCategory);
    EXPECT_FALSE(empty.linkedTitle) << "an empty link text is no link";
    // Equality relies on the frozen clock; with a running one the two reads could fall into
    // different milliseconds.
    EXPECT_EQ(empty.updatedTime, app::Clock::localIsoTimestamp()) << "a missing time is now";

    const TotpItem full = TotpItem::fromMap(ordered_json::parse(
        R"({"id":42,"label":"alice","issuer":"Acme","encryptedSecret":"tok",)"
        R"("linkedCategory":"Email","linkedTitle":"Mail","updatedTime":"2020-01-02T03:04:05Z"})"));
    EXPECT_EQ(full.id, "42") << "a number is read in its written form";
    EXPECT_EQ(full.label, "alice");
    EXPECT_EQ(full.issuer, "Acme");
    EXPECT_EQ(full.encryptedSecret, "tok");
    EXPECT_EQ(full.linkedCategory, "Email");
    EXPECT_EQ(full.linkedTitle, "Mail");
    EXPECT_EQ(full.updatedTime, "2020-01-02T03:04:05Z") << "foreign time forms are kept as written";
}

TEST_F(TotpItemTest, ToMapWritesTextsInKeyOrderAndReadsBack) {
    TotpItem item;
    item.id = "id-1";
    item.label = "alice";
    item.issuer = "Acme";
    item.encryptedSecret = "tok";
    item.algorithm = "SHA256";
    item.digits = 8;
    item.period = 60;
    item.updatedTime = "2025-11-11T10:20:30.125";
    // Digits and period are ints in the item but go out as the texts "8" and "60", and links
    // without a value leave no key.
    EXPECT_EQ(item.toMap().dump(),
              R"({"id":"id-1","label":"alice","issuer":"Acme","encryptedSecret":"tok",)"
              R"("algorithm":"SHA256","digits":"8","period":"60",)"
              R"("updatedTime":"2025-11-11T10:20:30.125"})");
    // Works because the reader accepts digits in a text, so the written "8" becomes the int 8
    // again.
    EXPECT_EQ(TotpItem::fromMap(item.toMap()), item);

    item.linkedCategory = "Email";
    item.linkedTitle = "Mail";
    // Once set, the link keys take their place between period and updatedTime instead of being
    // added at the end.
    EXPECT_EQ(item.toMap().dump(),
              R"({"id":"id-1","label":"alice","issuer":"Acme","encryptedSecret":"tok",)"
              R"("algorithm":"SHA256","digits":"8","period":"60","linkedCategory":"Email",)"
              R"("linkedTitle":"Mail","updatedTime":"2025-11-11T10:20:30.125"})");
    EXPECT_EQ(TotpItem::fromMap(item.toMap()), item);
}

TEST_F(TotpItemTest, DisplayNameAndLinkState) {
    struct Case {
        QString issuer;
        QString label;
        QString name;
    };
    // An empty part drops out together with its brackets, and TOTP stands in when both are empty.
    // Nothing is trimmed, so an issuer of one blank counts as text and is returned unchanged.
    const Case cases[] = {
        {"Acme", "alice", "Acme (alice)"},
        {"Acme", "", "Acme"},
        {"", "alice", "alice"},
        {"", "", "TOTP"},
        {" ", "", " "},
    };
    for (const Case& c : cases) {
        TotpItem item;
        item.issuer = c.issuer;
        item.label = c.label;
        EXPECT_EQ(item.displayName(), c.name);
    }

    TotpItem item;
    // The steps build on one item: a category alone is no link, and neither is a category with an
    // empty title. Only both parts with text make isLinked true.
    EXPECT_FALSE(item.isLinked());
    item.linkedCategory = "Email";
    EXPECT_FALSE(item.isLinked());
    item.linkedTitle = "";
    EXPECT_FALSE(item.isLinked());
    item.linkedTitle = "Mail";
    EXPECT_TRUE(item.isLinked());
}

TEST_F(TotpItemTest, CopyWithKeepsWhatIsNotGivenAndClearLinkWins) {
    TotpItem item;
    item.id = "id-1";
    item.label = "alice";
    item.linkedCategory = "Email";
    item.linkedTitle = "Mail";
    item.updatedTime = "t0";

    // Members that are not named stay unset in the argument, which means keep. The updated time
    // stays "t0" too, so copying does not stamp a new time even though the label changes.
    const TotpItem relabeled = item.copyWith({.label = "bob", .digits = 8});
    EXPECT_EQ(relabeled.id, "id-1");
    EXPECT_EQ(relabeled.label, "bob");
    EXPECT_EQ(relabeled.digits, 8);
    EXPECT_EQ(relabeled.linkedTitle, "Mail");
    EXPECT_EQ(relabeled.updatedTime, "t0");

    // An unset member already means keep, so removing a link needs its own flag. The flag beats
    // link values given in the same call: both links end up without a value, not as Other and X.
    const TotpItem cleared =
        item.copyWith({.linkedCategory = "Other", .linkedTitle = "X", .clearLink = true});
    EXPECT_FALSE(cleared.linkedCategory);
    EXPECT_FALSE(cleared.linkedTitle);
    EXPECT_EQ(cleared.label, "alice");
}

}  // namespace
