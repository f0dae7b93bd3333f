/*
 * Checks how SecurityPageModel runs analyses of the stored vault and what it shows while they run,
 * fail or overlap. A test stores a vault, runs analyzeSecurity to its end or lets refreshIfNeeded
 * start it in the background, and then reads the report, the loading flag and the last problem.
 * The changed signal tells that the model's state moved on. Time comes from a fixture member, so
 * waits of seconds are made by assignment.
 */
#include "page_models/security_page_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>

#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/app/stored_vault.h"
#include "support/wait.h"
#include "utils/clock.h"

using app::SecurityAnalysis;
using app::SecurityPageModel;
using testsupport::runTask;
using testsupport::storeVault;
using namespace std::chrono_literals;

namespace {

class SecurityPageModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        // The source reads the member on each call, so assigning to now moves the app's clock at
        // once.
        app::Clock::setSource([this] { return now; });
    }
    // The model is destroyed before queued work is drained, and both happen while the stores still
    // exist. The clock source refers to this fixture, so it must be removed before the fixture
    // goes away.
    void TearDown() override {
        model.reset();
        testsupport::drainPendingWork();
        app::Clock::setSource({});
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    // Lets a background analysis started by the model run to its end.
    void settle() {
        // Signals sent before this point are not counted, so call it directly after the refresh
        // that starts the analysis. The wait is bounded, so a missing signal cannot hang the test.
        QSignalSpy changed(model.get(), &SecurityPageModel::changed);
        testsupport::waitFor([&] { return changed.count() > 0; }, 2000);
    }

    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'800'000'000)};
    // Made anew for each test, so each starts with a model that has not analysed anything.
    std::unique_ptr<SecurityPageModel> model = std::make_unique<SecurityPageModel>();
};

TEST_F(SecurityPageModelTest, AForegroundAnalysisLoadsABackgroundOneKeepsTheNumbers) {
    EXPECT_TRUE(model->isLoading()) << "a new state is loading";
    EXPECT_EQ(model->report().counts.total, 0);
    // "abc" is the weak one of the two passwords, which gives 1 weak of 2.
    storeVault({{"Mail", {{"a", "abc"}, {"b", "Str0ng!Passw0rd#1"}}}});

    QSignalSpy changed(model.get(), &SecurityPageModel::changed);
    runTask(model->analyzeSecurity());
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->report().counts.total, 2);
    EXPECT_EQ(model->report().counts.weak, 1);
    EXPECT_EQ(model->lastAnalysis(), now);

    // In the background nothing announces a load; the old numbers stand until the new ones.
    storeVault({{"Mail", {{"a", "Str0ng!Passw0rd#2"}, {"b", "Str0ng!Passw0rd#1"}}}});
    changed.clear();
    bool loadingSeen = false;
    // Looks at the flag on each signal, because a short loading state in between would be gone by
    // the time the analysis has ended.
    QObject::connect(model.get(), &SecurityPageModel::changed,
                     [&] { loadingSeen = loadingSeen || model->isLoading(); });
    // Held without being run to its end, so the old report can be checked while the new analysis
    // is still under way.
    auto running = model->analyzeSecurity(true);
    EXPECT_EQ(model->report().counts.weak, 1) << "still the previous results";
    runTask(std::move(running));
    EXPECT_FALSE(loadingSeen);
    EXPECT_EQ(model->report().counts.weak, 0);
    EXPECT_EQ(model->report().score, 100);
}

TEST_F(SecurityPageModelTest, SelectingTheTabAnalysesAgainOnlyAfterTwoWholeSeconds) {
    storeVault({{"Mail", {{"a", "abc"}}}});
    runTask(model->analyzeSecurity());
    const auto first = now;
    // One more entry than the first analysis saw, so a total of 2 proves that a later one has read
    // the vault again.
    storeVault({{"Mail", {{"a", "abc"}, {"b", "def"}}}});

    const struct {
        std::chrono::milliseconds since;  // after the first analysis started
        bool starts;
    } cases[] = {
        {0ms, false},
        {1000ms, false},
        {1999ms, false},  // one whole second
        {2000ms, true},
    };
    // The cases run in rising order on one model. The refused ones must leave the starting point
    // alone; if they moved it, the call at 2000 ms would be refused as well. 1999 ms counts as 1
    // whole second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since.count());
        now = first + c.since;
        EXPECT_EQ(model->refreshIfNeeded(), c.starts);
    }
    settle();
    EXPECT_EQ(model->report().counts.total, 2) << "the refresh saw the new vault";
    // The recorded time is that of the clock when the refresh began.
    EXPECT_EQ(model->lastAnalysis(), first + 2000ms);
    EXPECT_FALSE(model->refreshIfNeeded()) << "counted from the refresh just started";

    // A clock set back does not freeze the page on old numbers until it catches up.
    now = first - 1h;
    EXPECT_TRUE(model->refreshIfNeeded());
    settle();
}

TEST_F(SecurityPageModelTest, NothingToAnalyseKeepsThePreviousResults) {
    // No vault stored: the loading ends, nothing is shown but the zeros of a fresh state.
    runTask(model->analyzeSecurity());
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->lastProblem(), SecurityAnalysis::Status::kNoVault);
    EXPECT_EQ(model->report().counts.total, 0);

    storeVault({{"Mail", {{"a", "abc"}}}});
    runTask(model->analyzeSecurity());
    ASSERT_EQ(model->report().counts.total, 1);

    // From here on the analyses fail. The total of 1 from the good run must survive each failure,
    // while lastProblem names the newest cause.
    prefs.setString("vault_categories", "not a vault");
    runTask(model->analyzeSecurity());
    EXPECT_EQ(model->lastProblem(), SecurityAnalysis::Status::kUnreadable);
    EXPECT_EQ(model->report().counts.total, 1);

    // Stored before the secure storage starts to fail. Its 2 entries would show as a total of 2 if
    // the analysis went through without the key.
    storeVault({{"Mail", {{"a", "abc"}, {"b", "abcd"}}}});
    secure.values.clear();
    secure.failWith = "unavailable";
    runTask(model->analyzeSecurity());
    EXPECT_EQ(model->lastProblem(), SecurityAnalysis::Status::kKeyUnavailable);
    EXPECT_FALSE(model->lastProblemText().isEmpty());
    EXPECT_EQ(model->report().counts.total, 1) << "no key, no new numbers";
    EXPECT_FALSE(model->isLoading());
}

TEST_F(SecurityPageModelTest, OverlappingAnalysesShowTheLatest) {
    storeVault({{"Mail", {{"a", "abc"}}}});
    // Begun on a vault of 1 entry and not yet run to its end when the vault and the second
    // analysis replace it.
    auto older = model->analyzeSecurity();
    storeVault({{"Mail", {{"a", "abc"}, {"b", "abc"}, {"c", "abc"}}}});
    auto newer = model->analyzeSecurity(true);
    runTask(std::move(newer));
    EXPECT_EQ(model->report().counts.total, 3);
    // Its total of 1 must not replace the 3 already shown, whichever of the two ends last.
    runTask(std::move(older));
    EXPECT_EQ(model->report().counts.total, 3) << "the overtaken scan changes nothing";
    // The overtaken analysis was the foreground one that shows loading, so the flag has to be
    // cleared although its result is dropped.
    EXPECT_FALSE(model->isLoading());
}

TEST_F(SecurityPageModelTest, AtMostTenAttentionCardsEvenWithMoreFindings) {
    testsupport::StoredLayout layout{{"Mail", {}}};
    // Each password gets its own number, so these 14 are weak without also being reused.
    for (int i = 0; i < 14; ++i) {
        layout[0].second.push_back({"weak " + std::to_string(i), "abc" + std::to_string(i)});
    }
    // Reused and old findings too: the ten cards are all weak ones.
    layout[0].second.push_back({"old", "Str0ng!Passw0rd#1", "2020-01-01T00:00:00.000"});
    layout[0].second.push_back({"twin", "Str0ng!Passw0rd#1"});
    storeVault(layout);
    runTask(model->analyzeSecurity());
    const auto shown = model->shownAttention();
    ASSERT_EQ(shown.size(), 10u);
    for (const auto& issue : shown) {
        EXPECT_EQ(issue.type, "weak") << issue.title;
    }
    // The limit of ten applies to what is shown; the report itself keeps the longer list.
    EXPECT_GT(model->report().attention.size(), 10u);
}

// A large vault's lists of every finding of a kind are tens of thousands of records: the model
// lets go of their memory too, not only of their records.
TEST_F(SecurityPageModelTest, TheListsOfEveryFindingOfAKindKeepNoMemory) {
    storeVault({{"Mail",
                 {{"weak", "abc"},
                  {"old", "Str0ng!Passw0rd#1", "2020-01-01T00:00:00.000"},
                  {"twin", "Str0ng!Passw0rd#1"}}}});
    runTask(model->analyzeSecurity());
    const app::SecurityReport& report = model->report();
    // Findings of every kind were made.
    ASSERT_EQ(report.counts.weak, 1);
    ASSERT_GE(report.counts.old, 1);
    ASSERT_EQ(report.counts.reused, 2);
    // Capacity is checked instead of size because clearing a vector empties it but keeps its
    // memory. The counts above are stored separately and stay right without the lists.
    EXPECT_EQ(report.weakIssues.capacity(), 0u);
    EXPECT_EQ(report.reusedIssues.capacity(), 0u);
    EXPECT_EQ(report.oldIssues.capacity(), 0u);
    EXPECT_FALSE(report.attention.empty()) << "the attention list stays";
}

}  // namespace
