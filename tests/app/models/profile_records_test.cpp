/*
 * Pins the JSON form of three records, a user record, a sign-in result and a page view, and the
 * text form of date-times. One test feeds literal JSON to the strict readers and notes only
 * whether they accept it; the next fills records, compares the written text exactly and reads it
 * back. Key order, left-out keys and number format are therefore part of what is fixed here. The
 * date-time test runs under a time zone that it sets for the whole process and removes at its end.
 */
#include <gtest/gtest.h>

#include <functional>

#include "models/user_login_result.h"
#include "models/vo/profile/page_view_vo.h"
#include "models/vo/profile/user_info_po.h"
#include "utils/date_time_text.h"

using app::DateTimeText;
using app::PageViewVO;
using app::UserInfoPO;
using app::UserLoginResult;
using Json = nlohmann::ordered_json;

namespace {

// Turns a reader's outcome into a bool. Only std::invalid_argument counts as a refusal; another
// exception type, such as the JSON library's own errors, passes through and fails the test, so the
// readers must report bad input with this one type.
bool Reads(const std::function<void()>& read) {
    try {
        read();
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

TEST(ProfileRecordsTest, StrictReadersAcceptAndRefuseByKeyAndType) {
    struct Case {
        const char* what;
        const char* json;
        std::function<void(const Json&)> read;
        bool ok;
    };
    // The lambdas drop the record they read, which gives three readers with different return types
    // the one signature that Case::read needs.
    const auto user = [](const Json& j) { UserInfoPO::fromJson(j); };
    const auto login = [](const Json& j) { UserLoginResult::fromJson(j); };
    const auto view = [](const Json& j) { PageViewVO::fromJson(j); };
    // Required keys must be present with the right type, but may be empty: the name "" is accepted
    // and a null name is refused. Optional keys may be absent or null, as email is, yet a wrong
    // type in them still refuses the whole record, as sex "f" does. Unknown keys such as vip are
    // skipped.
    const Case cases[] = {
        {"user record with an empty name", R"({"userId":"u","name":"","motherLang":1})", user,
         true},
        {"user record without motherLang", R"({"userId":"u","name":"n"})", user, false},
        {"user record with sex as text", R"({"userId":"u","name":"n","motherLang":1,"sex":"f"})",
         user, false},
        {"user record with a fractional motherLang",
         R"({"userId":"u","name":"n","motherLang":1.5})", user, false},
        {"user record with a null name", R"({"userId":"u","name":null,"motherLang":1})", user,
         false},
        {"user record with a null optional and unknown keys",
         R"({"userId":"u","name":"n","motherLang":1,"email":null,"vip":true})", user, true},
        {"sign-in data without success", R"({"userId":"u","sessionKey":"s"})", login, false},
        {"sign-in data with sex as a number",
         R"({"userId":"u","sessionKey":"","sex":2,"success":false})", login, true},
        {"page view with null devices", R"({"account":null,"connectedDevices":null})", view, true},
        {"page view whose account is an array", R"({"account":[]})", view, false},
        {"page view with a device that is text", R"({"connectedDevices":["pc"]})", view, false},
        {"page view with totals as text", R"({"usage":{"totalPasswords":"3"}})", view, false},
        {"device with a numeric currentDevice", R"({"connectedDevices":[{"currentDevice":1}]})",
         view, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsed outside Reads, so a typing mistake in the table's JSON ends the test with a parse
        // error instead of passing as an expected refusal.
        const Json json = Json::parse(c.json);
        EXPECT_EQ(Reads([&] { c.read(json); }), c.ok);
    }
}

TEST(ProfileRecordsTest, WritersKeepKeyOrderAndReadBackToTheSameText) {
    UserInfoPO user;
    user.userId = "u1";
    user.name = "Ada";
    user.sex = 2;
    user.motherLang = 7;
    user.dingtalk = "dt";
    EXPECT_EQ(user.toJson().dump(),
              R"({"userId":"u1","name":"Ada","sex":2,"motherLang":7,"dingtalk":"dt"})");
    EXPECT_EQ(UserInfoPO::fromJson(user.toJson()), user);

    // The nullopt leaves no key in the text, while the empty session key is written as "", so
    // absent and empty stay distinct.
    UserLoginResult login{"u1", "", std::nullopt, true};
    EXPECT_EQ(login.toJson().dump(), R"({"userId":"u1","sessionKey":"","success":true})");

    PageViewVO view;
    view.account.email = "a@b";
    view.account.createDate = "2025-10-31T00:00:00.000";
    view.usage.totalPasswords = 3;
    view.usage.totalCategories = 2;
    // 12.25 is exact in binary, so it is written with the same digits and the text comparison
    // below is stable.
    view.usage.storageUsed = 12.25;
    view.connectedDevices.push_back({"box (Debian)", std::nullopt, true, "uuid-1"});
    const std::string text = view.toJson().dump();
    // The last piece needs its own raw string delimiter j, because a closing parenthesis followed
    // by a quote occurs inside the platform name's text and would end a plain raw string there.
    EXPECT_EQ(
        text,
        R"({"account":{"email":"a@b","createDate":"2025-10-31T00:00:00.000"},)"
        R"("usage":{"totalPasswords":3,"totalCategories":2,"storageUsed":12.25},)"
        R"j("connectedDevices":[{"platform":"box (Debian)","currentDevice":true,"deviceUuid":"uuid-1"}]})j");
    EXPECT_EQ(PageViewVO::fromJson(Json::parse(text)).toJson().dump(), text);

    // Totals take any number, cut toward zero; missing cards read as their defaults.
    const PageViewVO read = PageViewVO::fromJson(
        Json::parse(R"({"usage":{"totalPasswords":3.9,"totalCategories":-1.5}})"));
    // Cutting differs from both rounding and flooring: 3.9 gives 3 where rounding would give 4,
    // and -1.5 gives -1 where flooring would give -2.
    EXPECT_EQ(read.usage.totalPasswords, 3);
    EXPECT_EQ(read.usage.totalCategories, -1);
    EXPECT_EQ(read.account.email, "");
    EXPECT_FALSE(read.account.createDate);
    EXPECT_TRUE(read.connectedDevices.empty());
}

TEST(DateTimeTextTest, ReadsWhatAnIsoReaderTakesAndWritesMillisecondsAndZone) {
    // tzset makes the C library read TZ again after the change. Berlin is one hour ahead of UTC in
    // early March, so a reader that wrongly shifted zoneless text to UTC would turn 10:20:30 into
    // 09:20:30 and be noticed.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    struct Case {
        const char* text;
        const char* written;  // nullptr: does not parse
    };
    // Text with an offset is converted to UTC: 10:20:30+02:00 becomes 08:20:30.000Z, and
    // 10:20:30.5-0130 becomes 11:50:30.500Z. Text without a zone keeps its wall time and gets no
    // Z. Fractions come out with three digits, or with six when the input has microseconds.
    const Case cases[] = {
        {"2024-03-05T10:20:30.123Z", "2024-03-05T10:20:30.123Z"},
        {"2024-03-05T10:20:30.123456Z", "2024-03-05T10:20:30.123456Z"},
        {"2024-03-05 10:20:30", "2024-03-05T10:20:30.000"},
        {"2024-03-05", "2024-03-05T00:00:00.000"},
        {"2024-03-05T10:20:30+02:00", "2024-03-05T08:20:30.000Z"},
        {"2024-03-05T10:20:30.5-0130", "2024-03-05T11:50:30.500Z"},
        {"2024-03-05T10:20", "2024-03-05T10:20:00.000"},
        {"2024-13-05", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
        {"2024-03-05T25:00:00", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<DateTimeText> at = DateTimeText::parse(QString::fromLatin1(c.text));
        // Stops on a mismatch, so a value that gets past this line has an expected text and the
        // null pointer is not compared below.
        ASSERT_EQ(at.has_value(), c.written != nullptr);
        if (at) {
            EXPECT_EQ(at->toText(), QString::fromLatin1(c.written));
        }
    }
    // The second tzset makes the C library drop the zone set above, which would otherwise stay in
    // force for later tests in the same process.
    qunsetenv("TZ");
    tzset();
}

}  // namespace
