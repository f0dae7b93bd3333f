/*
 * Checks the JSON envelope of server replies, with its data, status and message, in both
 * directions, and the table of error codes with their texts. The envelope leaves the payload to a
 * function given by the caller: a reader for fromJson, a writer for toJson, each used only when
 * there is a payload. Faults in the envelope itself surface as ResponseFormatError, while
 * exceptions from the reader pass through as they are. The ErrorEnum tests at the end are
 * independent of this and compare the table with expected codes and texts.
 */
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/base_response.h"
#include "models/error_enum.h"

using app::BaseResponse;
using app::ErrorEnum;
using app::ResponseFormatError;
using nlohmann::ordered_json;

using namespace Qt::StringLiterals;

// GoogleTest finds this printer by argument-dependent lookup in the namespace of QString, which is
// the global one. Inside the unnamed namespace below it would not be found, and failures would
// print QString values less readably.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct Profile {
    std::int64_t id = 0;
    std::string name;
};

// Throws when a key is missing or has another type. The test on reader errors relies on that, so
// defaults must not be filled in here.
Profile readProfile(const ordered_json& json) {
    return Profile{json.at("id").get<std::int64_t>(), json.at("name").get<std::string>()};
}

// ordered_json keeps the order of insertion, so id comes before name in the exact texts compared
// further down.
ordered_json writeProfile(const Profile& profile) {
    return ordered_json{{"id", profile.id}, {"name", profile.name}};
}

// The reader both counts its calls and returns true, so a wrong call would show up twice: in the
// counter and as a present payload.
TEST(BaseResponseTest, AbsentOrNullPayloadNeverReachesTheReader) {
    for (const char* text :
         {R"({"status":200,"message":"ok"})", R"({"data":null,"status":200,"message":"ok"})"}) {
        SCOPED_TRACE(text);
        int calls = 0;
        const auto response =
            BaseResponse<bool>::fromJson(ordered_json::parse(text), [&calls](const ordered_json&) {
                ++calls;
                return true;
            });
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(response.data.has_value());
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.message, "ok");
    }
}

// A payload is decoded even when the status is not 200: here status 404 and a complete profile
// arrive together.
TEST(BaseResponseTest, PayloadStatusAndMessageAreDecoded) {
    const auto response = BaseResponse<Profile>::fromJson(
        ordered_json::parse(R"({"data":{"id":7,"name":"kim"},"status":404,)"
                            R"("message":"数据不存在！"})"),
        readProfile);
    ASSERT_TRUE(response.data.has_value());
    EXPECT_EQ(response.data->id, 7);
    EXPECT_EQ(response.data->name, "kim");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.message, u"数据不存在\uFF01"_s);
    EXPECT_TRUE(response.isNotOk());
}

// Being OK is equality with 200, not membership of a range: 201 counts as not OK, although HTTP
// treats it as a success. A message that is null reads the same as one left out.
TEST(BaseResponseTest, MissingOrNullMessageIsEmptyAndOnly200IsOk) {
    struct Case {
        const char* text;
        bool notOk;
    };
    const std::vector<Case> cases = {
        {R"({"status":200})", false}, {R"({"status":200,"message":null})", false},
        {R"({"status":201})", true},  {R"({"status":500})", true},
        {R"({"status":0})", true},    {R"({"status":-200})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto response = BaseResponse<bool>::fromJson(
            ordered_json::parse(c.text), [](const ordered_json& v) { return v.get<bool>(); });
        EXPECT_EQ(response.isNotOk(), c.notOk);
        EXPECT_TRUE(response.message.isEmpty());
    }
}

// Both ends of the range must come through exactly. A detour through double would break the first
// case, since 9223372036854775807 has no exact double and rounds to 9223372036854775808.
TEST(BaseResponseTest, StatusKeepsTheWholeSigned64BitRange) {
    const struct {
        const char* text;
        std::int64_t status;
    } cases[] = {
        {R"({"status":9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
        {R"({"status":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto response = BaseResponse<bool>::fromJson(
            ordered_json::parse(c.text), [](const ordered_json&) { return true; });
        EXPECT_EQ(response.status, c.status);
    }
}

// What counts is how the JSON library types a number, not its value: 200.0 and 2e2 equal 200 but
// are parsed as floating point and refused. 9223372036854775808 is one above the signed maximum
// and arrives as unsigned; the thirty-digit number fits no integer and becomes floating point.
TEST(BaseResponseTest, MalformedEnvelopesAreRejected) {
    const std::vector<const char*> texts = {
        // The status: absent, a text, null, another type, not integral, beyond 64 bits signed.
        R"({"data":true,"message":"ok"})",
        R"({"status":"200"})",
        R"({"status":null})",
        R"({"status":true})",
        R"({"status":[200]})",
        R"({"status":{"code":200}})",
        R"({"status":200.0})",
        R"({"status":2e2})",
        R"({"status":200.5})",
        R"({"status":9223372036854775808})",
        R"({"status":18446744073709551615})",
        R"({"status":123456789012345678901234567890})",
        // The message: present but not a text.
        R"({"status":200,"message":5})",
        R"({"status":200,"message":false})",
        R"({"status":200,"message":["a"]})",
        R"({"status":200,"message":{}})",
        // Not an object at all.
        R"([{"status":200}])",
        R"(null)",
        R"("status")",
        R"(200)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The reader accepts anything, so the exception can only stem from the envelope. All the
        // texts are valid JSON; a parse error would be of another type and fail the check.
        EXPECT_THROW(BaseResponse<bool>::fromJson(ordered_json::parse(text),
                                                  [](const ordered_json&) { return true; }),
                     ResponseFormatError);
    }
}

// The payloads are wrong only for their readers: "yes" is no bool and "7" is no integer. Callers
// must therefore expect the reader's own exceptions besides ResponseFormatError.
TEST(BaseResponseTest, ReaderErrorsReachTheCallerUnchanged) {
    const auto reply = ordered_json::parse(R"({"data":"yes","status":200})");
    EXPECT_THROW(
        BaseResponse<bool>::fromJson(reply, [](const ordered_json& v) { return v.get<bool>(); }),
        ordered_json::type_error);
    EXPECT_THROW(BaseResponse<Profile>::fromJson(
                     ordered_json::parse(R"({"data":{"id":"7"},"status":200})"), readProfile),
                 ordered_json::type_error);
    // A type that fromJson cannot know. If it arrives as Refused, it was neither translated nor
    // wrapped on the way.
    struct Refused : std::runtime_error {
        Refused() : std::runtime_error("refused") {}
    };
    EXPECT_THROW(
        BaseResponse<bool>::fromJson(reply, [](const ordered_json&) -> bool { throw Refused(); }),
        Refused);
}

// All three members are written even when empty: a missing payload becomes null, without a call to
// the writer, and an unset message an empty string. Non-ASCII text stays as it is, because dump
// does not escape it by default.
TEST(BaseResponseTest, ToJsonWritesAllThreeMembersInOrder) {
    BaseResponse<Profile> empty;
    empty.status = 500;
    empty.message = u"系统错误"_s;
    int calls = 0;
    EXPECT_EQ(empty
                  .toJson([&calls](const Profile& p) {
                      ++calls;
                      return writeProfile(p);
                  })
                  .dump(),
              R"({"data":null,"status":500,"message":"系统错误"})");
    EXPECT_EQ(calls, 0);

    BaseResponse<Profile> full;
    full.data = Profile{7, "kim"};
    full.status = 200;
    const ordered_json written = full.toJson(writeProfile);
    EXPECT_EQ(written.dump(), R"({"data":{"id":7,"name":"kim"},"status":200,"message":""})");

    // Going through the dumped text, not the tree in memory, makes this a round trip over what
    // would really be sent.
    const auto back =
        BaseResponse<Profile>::fromJson(ordered_json::parse(written.dump()), readProfile);
    ASSERT_TRUE(back.data.has_value());
    EXPECT_EQ(back.data->name, "kim");
    EXPECT_EQ(back.status, 200);
    EXPECT_FALSE(back.isNotOk());
}

// A new code has to be added in three places: the table, this list at the same position, and the
// count below.
TEST(ErrorEnumTest, TableHoldsTheServerCodesInOrder) {
    const std::vector<std::int64_t> expected = {
        200,   400,   404,   406,   500,   10000, 10001, 10002, 10003, 10004, 11000,
        11001, 11002, 20000, 20001, 20002, 20003, 20004, 20005, 20006, 20007, 20008,
        20009, 20010, 20011, 20012, 20013, 20014, 20015, 20016, 20017, 20018, 20019,
        20020, 20021, 20022, 20023, 30000, 40000, 40001, 40002,
    };
    std::vector<std::int64_t> actual;
    for (const ErrorEnum& entry : ErrorEnum::values()) {
        actual.push_back(entry.status());
        // Codes are unique, so every entry is also what a lookup of its code finds.
        EXPECT_EQ(ErrorEnum::of(entry.status()), entry);
    }
    EXPECT_EQ(actual.size(), 41u);
    EXPECT_EQ(actual, expected);
}

// Covers a selection of the table. The full-width comma, exclamation mark, full stop and tilde are
// mostly written as escapes, so that they cannot be confused with their ASCII lookalikes;
// replacing one by its ASCII form in the table would fail here.
TEST(ErrorEnumTest, TextsAreExactIncludingFullWidthPunctuation) {
    const struct {
        std::int64_t status;
        QString msg;
    } cases[] = {
        {200, u"success"_s},
        {400, u"错误请求\uFF0C参数错误\uFF01"_s},
        {500, u"系统错误"_s},
        {20002, u"用户token过期\uFF01"_s},
        {20008, u"密码长度大于或等于8\uFF0C小于64\uFF01"_s},
        {20012,
         u"用户密码不是强密码\uFF0C强密码必须包含数字\uFF0C大小写字母以及特殊字符组成"
         u"\uFF0C长度不小于8个字符\u3002"_s},
        {20021, u"Old password is incorrect"_s},
        {20023, u"Too many password change failures"_s},
        {40000, u"矿产被人抢走了\uFF5E\uFF0C不要气馁\uFF0C可以再试一下\uFF5E"_s},
        {40002, u"矿机已经售出\uFF0C请购买其他矿机\uFF5E"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const auto entry = ErrorEnum::of(c.status);
        // Ends the test before the lines below would dereference an empty result.
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->msg(), c.msg);
    }
}

// Codes 20005 and 20001 share one text, so a text does not identify its code, and the lookup must
// return the entry asked for.
TEST(ErrorEnumTest, LookupFindsSharedTextsAndNothingForUnknownCodes) {
    const auto wrongCredentials = ErrorEnum::of(20005);
    ASSERT_TRUE(wrongCredentials.has_value());
    EXPECT_EQ(wrongCredentials->status(), 20005);
    EXPECT_EQ(wrongCredentials->msg(), ErrorEnum::of(20001)->msg());

    // 20024 lies just past the last code of its block and 201 just after 200, so a lookup by range
    // or nearest code would fail here, as would one that ignores the sign of -200.
    for (const std::int64_t unknown :
         {std::int64_t{20024}, std::int64_t{0}, std::int64_t{201}, std::int64_t{-200},
          std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(ErrorEnum::of(unknown).has_value());
    }
}

TEST(ErrorEnumTest, ToStringNamesStatusAndMessage) {
    EXPECT_EQ(ErrorEnum::of(404)->toString(), u"ErrorEnum(status: 404, msg: 数据不存在！)"_s);
    EXPECT_EQ(ErrorEnum::of(20021)->toString(),
              "ErrorEnum(status: 20021, msg: Old password is incorrect)");
}

}  // namespace
