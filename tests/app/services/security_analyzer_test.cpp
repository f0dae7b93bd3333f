/*
 * Checks how vault entries are rated as weak, medium or strong, reused and old, and how the counts
 * become a score, a label and a sentence of advice. The first tests pass a vault straight to the
 * scan with a toy decryption and a fixed current time, so results do not depend on keys or on the
 * day they run. The later ones go through an analyzer with in-memory stores and real encryption.
 * They cover how often the key is read, what happens when vault or key cannot be had, and scans or
 * writes that overlap.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "l10n/l10n.h"
#include "services/encryption_service.h"
#include "services/security_analyzer.h"
#include "services/vault_repository.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "utils/clock.h"
#include "utils/status_colors.h"

using app::PasswordIssue;
using app::SecurityAnalysis;
using app::SecurityAnalyzer;
using app::SecurityCounts;
using app::SecurityReport;
using app::VaultCategory;
using app::VaultData;
using app::VaultEntry;
using testsupport::runTask;
using namespace std::chrono_literals;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// 2026-06-01T12:00:00Z.
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year(2026) / 6 / 1} + 12h;

// Takes just the fields given, so a test can tell an absent password or time from an empty one.
VaultEntry Entry(Fields fields) {
    VaultEntry entry;
    entry.fields = std::move(fields);
    return entry;
}

// Test tokens: "enc:" and the plaintext; any other token does not decrypt.
app::SecretBuffer FakeDecrypt(const std::string& token) {
    // rfind with position 0 looks at the start alone, so this asks whether the token begins with
    // "enc:".
    if (token.rfind("enc:", 0) != 0) {
        // This exception is how a token made elsewhere shows itself; the scan must count the entry
        // and go on.
        throw app::CryptoError("Decryption failed: not ours");
    }
    return app::SecureBytes::fromUtf8(QString::fromStdString(token.substr(4)));
}

// Ages are measured against kNow, never against the real clock.
SecurityReport Scan(const VaultData& vault) {
    return SecurityAnalyzer::scan(vault, FakeDecrypt, kNow);
}

std::vector<std::string> Titles(const std::vector<PasswordIssue>& issues) {
    std::vector<std::string> titles;
    for (const PasswordIssue& issue : issues) {
        titles.push_back(issue.title);
    }
    return titles;
}

// Rated strong, so a test about age or counts gets no weak finding from it. Two entries with it in
// one vault would count as reused.
const std::string kStrong = "enc:Str0ng!Passw0rd";

// Four of the six entries are weak: an empty password, a missing one, an unreadable one and the
// short abc12. abcdefgh1 is medium and the last is strong.
TEST(SecurityAnalyzerTest, EveryEntryIsWeakMediumOrStrong) {
    VaultData vault;
    // "NoPassword" carries a category field saying "Elsewhere", yet its issue must name "Email",
    // the category that contains it.
    vault.categories.push_back(
        {"Email",
         {Entry({{"title", "Empty"}, {"password", ""}, {"updatedTime", "2020-01-01T00:00:00Z"}}),
          Entry({{"title", "NoPassword"}, {"category", "Elsewhere"}}),
          Entry({{"title", "Foreign"}, {"password", "garbled"}, {"updatedTime", "x"}})}});
    // A missing title is reported as "Untitled". The second entry's title is empty, but as a
    // medium password it appears in no issue here.
    vault.categories.push_back(
        {"Work",
         {Entry({{"password", "enc:abc12"}}), Entry({{"title", ""}, {"password", "enc:abcdefgh1"}}),
          Entry({{"title", "Strong"}, {"password", kStrong}})}});

    const SecurityReport report = Scan(vault);
    EXPECT_EQ(report.counts, (SecurityCounts{.total = 6, .weak = 4, .medium = 1, .strong = 1}));
    // Without a readable password: 90 days, never old, in no reuse group, whatever the time.
    const std::vector<PasswordIssue> weak = {
        {"Empty", "weak", 90, "Email", "2020-01-01T00:00:00Z"},
        {"NoPassword", "weak", 90, "Email", std::nullopt},
        {"Foreign", "weak", 90, "Email", "x"},
        {"Untitled", "weak", 90, "Work", std::nullopt},
    };
    EXPECT_EQ(report.weakIssues, weak);
    // Counts "Foreign" alone: an empty or missing password is weak, but nothing failed to decrypt.
    EXPECT_EQ(report.undecryptable, 1);
    EXPECT_TRUE(report.reusedIssues.empty());
    EXPECT_TRUE(report.oldIssues.empty());
    // Three readable entries of 90 days each, divided by all six.
    EXPECT_EQ(report.averageAge, 45);
}

// An age is the number of whole days up to kNow, and 90 when the time is missing or malformed.
// From 2 March 12:00 to 1 June 12:00 is 91 days, so many cases vary that one instant and expect 91
// if it was read.
TEST(SecurityAnalyzerTest, DaysSinceTheLastChange) {
    const struct {
        std::optional<std::string> updatedTime;
        // A change one microsecond later leaves the 91st day incomplete and gives 90, while
        // .0000009 is below a microsecond and is cut off. A time 36 hours ahead gives -1, since
        // the fraction is dropped toward zero.
        int days;
    } cases[] = {
        {std::nullopt, 90},
        {"", 90},
        {"yesterday", 90},
        {"2026-02-30T12:00:00Z", 90},
        {"2026-03-02T25:00:00Z", 90},
        {"2026-03-02T12:00:00Zjunk", 90},
        {"2026-03-02T12:00:00.Z", 90},
        {"2026-03-02T12:00:00Z", 91},
        {"2026-03-02T12:00:00.000001Z", 90},
        {"2026-03-02T12:00:00.0000009Z", 91},
        {"2026-03-02T14:00:00+02:00", 91},
        {"2026-03-02T10:30:00-0130", 91},
        {"2026-03-02 12:00:00z", 91},
        {"20260302T120000Z", 91},
        {"2026-03-02T12:00Z", 91},
        {"2026-05-31T12:00:00Z", 1},
        {"2026-06-03T00:00:00Z", -1},
        {app::Clock::localIsoTimestamp(kNow - 200 * 24h).toStdString(), 200},
        {app::Clock::localIsoTimestamp(kNow - 91 * 24h + 1us).toStdString(), 90},
    };
    for (const auto& c : cases) {
        Fields fields = {{"title", "T"}, {"password", kStrong}};
        // The field is left out when there is no value, which keeps the absent case apart from the
        // empty text.
        if (c.updatedTime) {
            fields.emplace_back("updatedTime", *c.updatedTime);
        }
        VaultData vault;
        vault.categories.push_back({"C", {Entry(fields)}});
        const SecurityReport report = Scan(vault);
        const std::string label = c.updatedTime.value_or("(absent)");
        // With one readable entry in the vault, the average is that entry's own age.
        EXPECT_EQ(report.averageAge, c.days) << label;
        // Old begins at 91 days; an entry of exactly 90, which is also the age assumed without a
        // time, is not reported.
        if (c.days > 90) {
            ASSERT_EQ(report.oldIssues.size(), 1u) << label;
            EXPECT_EQ(report.oldIssues[0], (PasswordIssue{"T", "old", c.days, "C", c.updatedTime}));
        } else {
            EXPECT_TRUE(report.oldIssues.empty()) << label;
        }
    }

    // A date alone is local midnight: a year back is old whatever the zone.
    VaultData vault;
    vault.categories.push_back(
        {"C", {Entry({{"password", kStrong}, {"updatedTime", "2025-06-01"}})}});
    // From midnight UTC it is 365 days and 12 hours. At UTC+14 midnight falls 14 hours earlier,
    // which gives 366 days, and at UTC-12 it falls 12 hours later, which gives exactly 365.
    EXPECT_GE(Scan(vault).averageAge, 365);
    EXPECT_LE(Scan(vault).averageAge, 366);
}

// Entries are grouped by decrypted password across categories. The shared one has three entries,
// the other one two and "abc" two, which makes 7.
TEST(SecurityAnalyzerTest, ReusedPasswordsAreGroupedInFirstSeenOrder) {
    VaultData vault;
    vault.categories.push_back({"A",
                                {Entry({{"title", "a1"}, {"password", "enc:Shared#Pass1"}}),
                                 Entry({{"title", "b1"}, {"password", "enc:Other#Pass22"}}),
                                 Entry({{"title", "a2"}, {"password", "enc:Shared#Pass1"}}),
                                 Entry({{"title", "weak1"}, {"password", "enc:abc"}}),
                                 Entry({{"title", "empty1"}, {"password", ""}}),
                                 Entry({{"title", "bad1"}, {"password", "bad"}})}});
    vault.categories.push_back({"B",
                                {Entry({{"title", "b2"}, {"password", "enc:Other#Pass22"}}),
                                 Entry({{"title", "weak2"}, {"password", "enc:abc"}}),
                                 Entry({{"title", "empty2"}, {"password", ""}}),
                                 Entry({{"title", "bad2"}, {"password", "bad"}}),
                                 Entry({{"title", "unique"}, {"password", "enc:Unique#Pass3"}}),
                                 Entry({{"title", "a3"}, {"password", "enc:Shared#Pass1"}})}});

    const SecurityReport report = Scan(vault);
    EXPECT_EQ(report.counts.reused, 7) << "three entries with one password count three";
    // Groups come in the order their first entry was met, and entries in vault order within a
    // group, so a3 from category B stands before b1. The empty and the unreadable pairs form no
    // group, although their stored texts are equal.
    EXPECT_EQ(Titles(report.reusedIssues),
              (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2", "weak1", "weak2"}));
    // An issue names the category of its own entry, B, and not that of the group's first entry.
    EXPECT_EQ(report.reusedIssues[4], (PasswordIssue{"b2", "reused", 90, "B", std::nullopt}));
    // Two entries with "abc", two empty ones and two unreadable ones.
    EXPECT_EQ(report.counts.weak, 6) << "weak passwords take part in reuse as well";
}

// Twelve entries of each kind, two more than the ten that the list takes of reused and of old
// ones.
TEST(SecurityAnalyzerTest, AttentionListTakesAllWeakThenTenReusedThenTenOld) {
    VaultData vault;
    VaultCategory old{"Old", {}}, reused{"Reused", {}}, weak{"Weak", {}};
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        // Each old entry has its own password and is exactly 100 days old, so it is found as old
        // and nothing else.
        old.entries.push_back(Entry({{"title", "old" + n},
                                     {"password", "enc:Unique#Pass-" + n},
                                     {"updatedTime", "2026-02-21T12:00:00Z"}}));
        // i / 2 gives the passwords 0, 0, 1, 1 and so on: six pairs, twelve reused entries, dated
        // a day back so that none is old.
        reused.entries.push_back(Entry({{"title", "reused" + n},
                                        {"password", "enc:Pair#Pass-" + std::to_string(i / 2)},
                                        {"updatedTime", "2026-05-31T12:00:00Z"}}));
        // Empty passwords are weak but take no part in reuse, so the three kinds do not overlap.
        weak.entries.push_back(Entry({{"title", "weak" + n}, {"password", ""}}));
    }
    // Stored old first: the list is still ordered weak, reused, old.
    vault.categories = {old, reused, weak};

    const SecurityReport report = Scan(vault);
    EXPECT_EQ(report.counts,
              (SecurityCounts{
                  .total = 36, .weak = 12, .medium = 0, .strong = 24, .reused = 12, .old = 12}));
    // 12 weak, 10 reused and 10 old make 32 issues, which puts the first reused one at index 12
    // and the first old one at 22.
    std::vector<PasswordIssue> expected = report.weakIssues;
    expected.insert(expected.end(), report.reusedIssues.begin(), report.reusedIssues.begin() + 10);
    expected.insert(expected.end(), report.oldIssues.begin(), report.oldIssues.begin() + 10);
    EXPECT_EQ(report.attention, expected);
    EXPECT_EQ(report.attention[12].title, "reused0");
    EXPECT_EQ(report.attention[22],
              (PasswordIssue{"old0", "old", 100, "Old", std::string("2026-02-21T12:00:00Z")}));
    // 12 weak entries reach the limit of 30 points, 12 reused ones cost 2 each, and 24 strong out
    // of 36 earn 1 back, which makes 47.
    EXPECT_EQ(report.score, 100 - 30 - 24 + 1);
}

// The rows work out with 4 points off per weak entry up to 30, 2 per reused up to 25 and 1 per old
// up to 10, the last just when nothing is weak or reused. Twice the strong share, rounded, is
// added and the sum stops at 100. For 21 entries with 8 weak and 13 reused: 100 - 30 - 25 = 45. An
// empty vault scores 0.
TEST(SecurityAnalyzerTest, ScoreFromTheCounts) {
    const struct {
        SecurityCounts counts;
        int score;
    } cases[] = {
        {{.total = 0}, 0},
        {{.total = 10, .strong = 10}, 100},
        {{.total = 4, .weak = 1, .strong = 3}, 98},
        {{.total = 4, .weak = 1, .medium = 2, .strong = 1}, 97},  // a quarter rounds up to 1
        {{.total = 5, .weak = 1, .medium = 3, .strong = 1}, 96},  // a fifth gives nothing
        {{.total = 21, .weak = 8, .medium = 13, .reused = 13}, 45},
        {{.total = 30, .weak = 30}, 70},
        {{.total = 20, .strong = 20, .reused = 20, .old = 20}, 77},  // old waits for reuse
        {{.total = 15, .strong = 15, .old = 15}, 92},
        {{.total = 20, .medium = 20, .old = 4}, 96},
        {{.total = 2, .weak = 1, .strong = 1, .old = 1}, 97},  // old waits for weak
        {{.total = 100, .weak = 100, .reused = 100}, 45},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecurityAnalyzer::calculateSecurityScore(c.counts), c.score)
            << c.counts.total << " " << c.counts.weak << " " << c.counts.reused;
    }
}

TEST(SecurityAnalyzerTest, LabelAndColourBands) {
    // Labels come from the translations, so the language is fixed to compare them with English
    // text.
    const auto en = app::lookupAppLocalizations(app::AppLocale{"en", "", ""});
    const struct {
        // Each band is tested at both ends: 80, 60 and 40 are the lowest scores of their labels.
        // Fair and Poor share one colour, so there are four labels but three colours.
        int score;
        const char* label;
        uint32_t colour;
    } cases[] = {
        {100, "Excellent", app::status_colors::kGreen},
        {80, "Excellent", app::status_colors::kGreen},
        {79, "Good", app::status_colors::kOrange},
        {60, "Good", app::status_colors::kOrange},
        {59, "Fair", app::status_colors::kRed},
        {40, "Fair", app::status_colors::kRed},
        {39, "Poor", app::status_colors::kRed},
        {0, "Poor", app::status_colors::kRed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecurityAnalyzer::getSecurityScoreLabel(c.score, *en), c.label) << c.score;
        EXPECT_EQ(SecurityAnalyzer::getSecurityScoreColor(c.score), c.colour) << c.score;
    }
}

TEST(SecurityAnalyzerTest, RecommendationSentence) {
    const auto en = app::lookupAppLocalizations(app::AppLocale{"en", "", ""});
    // Weak and reused entries shape the sentence, while old ones do not: nine old strong passwords
    // still read as secure. The weak part gives its number and changes between singular and
    // plural; the reuse part names none.
    const struct {
        SecurityCounts counts;
        const char* text;
    } cases[] = {
        {{.total = 0}, "Your passwords are secure! Keep up the good work."},
        {{.total = 9, .strong = 9, .old = 9}, "Your passwords are secure! Keep up the good work."},
        {{.total = 1, .weak = 1}, "Update 1 weak password"},
        {{.total = 2, .weak = 2}, "Update 2 weak passwords"},
        {{.total = 3, .strong = 3, .reused = 3},
         "avoid reusing passwords across multiple accounts"},
        {{.total = 5, .weak = 1, .strong = 4, .reused = 2},
         "Update 1 weak password and avoid reusing passwords across multiple accounts"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecurityAnalyzer::getRecommendationText(c.counts, *en), c.text);
    }
}

// Puts the analyzer on top of in-memory stores and real tokens, so reading the vault and fetching
// the key are part of what is tested.
class SecurityAnalyzerStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
    }
    void TearDown() override {
        app::PreferenceStore::setInstance(nullptr);
        app::SecureStorage::setInstance(nullptr);
    }
    // Encrypts with the vault key of the installed secure storage, the same one the scan later
    // decrypts with.
    std::string token(const QString& text) {
        return runTask(app::EncryptionService::encryptPassword(text)).toStdString();
    }
    // Goes through the preference store like any other write, so it adds to the write counter.
    void store(const VaultData& vault) {
        prefs.setString("vault_categories", QString::fromStdString(vault.encode()));
    }
    // "one" and "two" hold the same password under separate tokens, so they are reused. "foreign"
    // has that text too, but under another key, so it is weak and stays out of the group. "none"
    // is weak because it is empty. That makes 2 weak, 2 strong and 2 reused.
    VaultData sample() {
        VaultData vault;
        vault.categories.push_back(
            {"A",
             {Entry({{"title", "one"}, {"password", token("Str0ng!Passw0rd")}}),
              Entry({{"title", "two"}, {"password", token("Str0ng!Passw0rd")}}),
              Entry({{"title", "foreign"},
                     {"password",
                      app::EncryptionService::encryptWithKey("Str0ng!Passw0rd", "another key")
                          .toStdString()}}),
              Entry({{"title", "none"}, {"password", ""}})}});
        return vault;
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    SecurityAnalyzer analyzer;
};

TEST_F(SecurityAnalyzerStoreTest, OneKeyReadForTheWholeScan) {
    store(sample());
    // Reset after sample(), whose encryption is not part of the scan being counted.
    secure.reads = 0;
    prefs.resetWriteCount();
    const SecurityAnalysis analysis = runTask(analyzer.analyzeSecurity());
    ASSERT_EQ(analysis.status, SecurityAnalysis::Status::kDone);
    EXPECT_EQ(secure.reads, 1);
    const SecurityReport& report = *analysis.report;
    EXPECT_EQ(report.counts, (SecurityCounts{.total = 4, .weak = 2, .strong = 2, .reused = 2}));
    EXPECT_EQ(report.undecryptable, 1) << "another installation's token is a weak finding";
    // Two weak entries cost 8, two reused ones 4, and a strong share of one half earns 1.
    EXPECT_EQ(report.score, 100 - 8 - 4 + 1);

    // An empty vault right after one with entries; no password, so no key read.
    store(VaultData{{{"A", {}}, {"B", {Entry({{"title", "x"}})}}}});
    const SecurityAnalysis empty = runTask(analyzer.analyzeSecurity());
    ASSERT_EQ(empty.status, SecurityAnalysis::Status::kDone);
    EXPECT_EQ(secure.reads, 1);
    EXPECT_EQ(empty.report->counts.total, 1);
    store(VaultData{});
    const SecurityReport none = *runTask(analyzer.analyzeSecurity()).report;
    EXPECT_EQ(none.counts, SecurityCounts{});
    EXPECT_EQ(none.score, 0);
    // Without entries there is nothing to divide by, and the average is defined as 0.
    EXPECT_EQ(none.averageAge, 0);
    EXPECT_TRUE(none.attention.empty());
    EXPECT_EQ(prefs.writeCount(), 2) << "only this test's own writes: the scan writes nothing";
}

// Each of these outcomes has a status of its own, and the damaged vaults and the missing key are
// checked to give no report that could pass for a result.
TEST_F(SecurityAnalyzerStoreTest, NothingToShowKeepsThePreviousResults) {
    // Has to run before anything is stored: an absent vault is told apart from one that cannot be
    // read.
    EXPECT_EQ(runTask(analyzer.analyzeSecurity()).status, SecurityAnalysis::Status::kNoVault);
    // Broken JSON, a list at the top, a category that is an object and a title that is a number.
    for (const char* damaged : {"not json", "[]", R"({"A":{}})", R"({"A":[{"title":5}]})"}) {
        prefs.setString("vault_categories", damaged);
        const SecurityAnalysis analysis = runTask(analyzer.analyzeSecurity());
        EXPECT_EQ(analysis.status, SecurityAnalysis::Status::kUnreadable) << damaged;
        EXPECT_FALSE(analysis.report) << damaged;
    }
    store(sample());
    prefs.failReads(true);
    // The stored vault is good here, but a failing read must not be taken for a missing vault.
    EXPECT_EQ(runTask(analyzer.analyzeSecurity()).status, SecurityAnalysis::Status::kUnreadable);
    // Reading works again, so the key is the one thing left that can fail below.
    prefs.failReads(false);
    // Every password judged weak because the key did not come would be a false alarm.
    secure.failWith = "unavailable";
    const SecurityAnalysis noKey = runTask(analyzer.analyzeSecurity());
    EXPECT_EQ(noKey.status, SecurityAnalysis::Status::kKeyUnavailable);
    EXPECT_FALSE(noKey.report);
    EXPECT_FALSE(noKey.error.isEmpty());
}

TEST_F(SecurityAnalyzerStoreTest, OnlyTheLatestOfOverlappingScansIsShown) {
    store(sample());
    // Held by pointer so that it can be destroyed in the middle of its scan.
    auto analyzerThatGoes = std::make_unique<SecurityAnalyzer>();
    SecurityAnalysis first, second, orphan;
    // The closure is kept in a variable because the coroutine uses its captures after suspending,
    // so it has to live until the task ends.
    auto overlapping = [&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is called, so all three scans are under way before
        // the first co_await below.
        auto a = analyzer.analyzeSecurity();  // each waits for the key
        auto b = analyzer.analyzeSecurity();
        auto c = analyzerThatGoes->analyzeSecurity();
        // Destroyed while its scan is still waiting, so that scan must finish without using the
        // analyzer.
        analyzerThatGoes.reset();
        first = co_await a;
        second = co_await b;
        orphan = co_await c;
    };
    runTask(overlapping());
    // The second call on the same analyzer makes the first one outdated; the scan on the other
    // analyzer does not count against either.
    EXPECT_EQ(first.status, SecurityAnalysis::Status::kSuperseded);
    EXPECT_FALSE(first.report);
    ASSERT_EQ(second.status, SecurityAnalysis::Status::kDone);
    EXPECT_EQ(second.report->counts.total, 4);
    EXPECT_EQ(orphan.status, SecurityAnalysis::Status::kDone) << "its analyzer went meanwhile";
}

// The vault is saved while the scan waits for its key, so a scan that kept to the text it read at
// the start would report entries that are gone.
TEST_F(SecurityAnalyzerStoreTest, AWriteWhileTheKeyIsReadIsScannedToo) {
    store(sample());
    VaultData newer = sample();
    // Drops "none", the last of the four entries, so the total tells which vault was scanned.
    newer.categories[0].entries.pop_back();
    SecurityAnalysis analysis;
    auto scanning = [&]() -> QCoro::Task<> {
        auto task = analyzer.analyzeSecurity();  // waits for the key
        // EXPECT and not ASSERT, because ASSERT leaves with a plain return, which a coroutine does
        // not allow.
        EXPECT_TRUE(app::VaultRepository::instance().save(newer).ok());
        analysis = co_await task;
    };
    // The two sample() calls encrypt passwords, so counting key reads starts after them.
    secure.reads = 0;
    runTask(scanning());
    ASSERT_EQ(analysis.status, SecurityAnalysis::Status::kDone);
    EXPECT_EQ(analysis.report->counts.total, 3);
    // Taking in the newer vault must not fetch the key a second time.
    EXPECT_EQ(secure.reads, 1);
}

}  // namespace
