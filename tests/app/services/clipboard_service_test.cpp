/*
 * Checks how the clipboard service copies secrets and takes them away again after thirty seconds,
 * with virtual time and in-memory clipboards. A copy goes to the "clipboard_secure" channel first
 * and to the plain clipboard when that fails; the later clear sends a digest, so text that has
 * changed meanwhile stays. SetUp puts the fakes into process-wide slots, and TearDown lets pending
 * timers run out before it empties those slots. A typical test copies, advances the scheduler, and
 * then compares the recorded calls with the text left on each clipboard.
 */
#include "services/clipboard_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <map>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "services/app_binding.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

namespace {

using app::ClipboardService;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The fake channel uses this to decide whether its text is unchanged, and the tests use it for the
// digest they expect, so both sides follow one formula.
QString digestOf(const QString& text) {
    return app::SecureBytes::hashBase64(app::SecureBytes::fromUtf8(text));
}

// Lets the detached clear and the messenger's queued deliveries run.
void settle() {
    // A clear started by a timer is detached, so there is no task to wait for. Running the event
    // loop for 30 ms gives it and the queued channel messages time to finish.
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
}

// Timers in virtual time: advance() fires whatever falls due.
class FakeScheduler : public app::ClearScheduler {
public:
    // Shared by the scheduler's list and the Pending handle, so either can outlast the other. A
    // timer stops being live when it fires or when its handle is destroyed.
    struct Timer {
        milliseconds due;
        std::function<void()> fire;
        bool live = true;
    };
    class FakePending : public Pending {
    public:
        explicit FakePending(std::shared_ptr<Timer> timer) : timer_(std::move(timer)) {}
        // Destroying the handle is the cancellation. The timer stays in the list but advance()
        // passes over it.
        ~FakePending() override { timer_->live = false; }

    private:
        std::shared_ptr<Timer> timer_;
    };

    std::unique_ptr<Pending> startOneShot(milliseconds delay, std::function<void()> fire) override {
        // Stored as an absolute time: a copy made at 10 s with a delay of 30 s falls due at 40 s.
        auto timer = std::make_shared<Timer>(Timer{now + delay, std::move(fire)});
        timers.push_back(timer);
        return std::make_unique<FakePending>(timer);
    }
    void advance(milliseconds by) {
        const milliseconds until = now + by;
        // Visits timers in the order they were started, which is also the order they fall due
        // while all delays are equal. Callbacks run during this walk over the vector, so they must
        // not start new timers.
        for (auto& timer : timers) {
            if (timer->live && timer->due <= until) {
                // The clock stands at the timer's own due time while it fires, not at the end of
                // the step.
                now = timer->due;
                timer->live = false;
                timer->fire();
                // Waits for the work the callback set off, so a test can check the clipboards as
                // soon as advance() returns.
                settle();
            }
        }
        now = until;
    }
    // Absolute due times of what is still pending; cancelled and fired timers are left out.
    std::vector<milliseconds> liveDueTimes() const {
        std::vector<milliseconds> due;
        for (const auto& timer : timers) {
            if (timer->live)
                due.push_back(timer->due);
        }
        return due;
    }

    milliseconds now{0};
    std::vector<std::shared_ptr<Timer>> timers;
};

class FakePlainClipboard : public app::PlainClipboard {
public:
    std::optional<QString> text() override { return current; }
    void setText(const QString& text) override {
        // Throws before anything is stored, so a failed write leaves both the current text and the
        // history as they were.
        if (failWrites)
            throw app::ClipboardError("refused");
        current = text;
        written.push_back(text);
    }
    std::optional<QString> current;
    // Keeps each successful write in order, which makes an overwrite followed by an emptying
    // visible; current alone would show the last step.
    std::vector<QString> written;
    bool failWrites = false;
};

// The program's side of "clipboard_secure" in memory, with the same contract.
class FakeSecureClipboard {
public:
    explicit FakeSecureClipboard(engine::BinaryMessenger* platform)
        : channel_(platform, "clipboard_secure") {}

    void install() {
        channel_.SetMethodCallHandler(
            [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                const auto& args = call.arguments.get<engine::EncodableMap>();
                // Takes the value of the first argument whatever its key is, which suffices as
                // long as a call carries a single string. It is recorded before a scripted
                // failure, so failed calls count too.
                calls.emplace_back(call.method, args.begin()->second.get<std::string>());
                if (call.method == "copySecret") {
                    if (failCopy) {
                        result->Error("copy_failed", "Unable to write clipboard");
                        return;
                    }
                    text = QString::fromStdString(calls.back().second);
                } else if (call.method == "clearIfUnchanged") {
                    if (failClear) {
                        result->Error("whatever");
                        return;
                    }
                    // Removes the text only if its digest equals the one sent. A mismatch or an
                    // empty clipboard changes nothing.
                    if (text && digestOf(*text).toStdString() == calls.back().second) {
                        text.reset();
                    }
                }
                // Also reached when the digest did not match: leaving foreign text alone counts as
                // success.
                result->Success();
            });
    }

    std::optional<QString> text;
    std::vector<std::pair<std::string, std::string>> calls;
    bool failCopy = false;
    bool failClear = false;

private:
    engine::MethodChannel channel_;
};

class ClipboardServiceTest : public ::testing::Test {
public:
    void SetUp() override {
        app::SecureStorage::setInstance(&secure_);
        app::PreferenceStore::setInstance(&prefs_);
        app::AppBinding::setMessenger(&hub_.module());
        ClipboardService::setScheduler(&scheduler);
        ClipboardService::setPlainClipboard(&plain);
        native.install();
    }
    void TearDown() override {
        // Whatever a test left pending goes with the fakes.
        scheduler.advance(seconds(3600));
        // The slots are process-wide while the fakes die with the fixture, so each has to be
        // emptied here or it would point at a destroyed object.
        ClipboardService::setScheduler(nullptr);
        ClipboardService::setPlainClipboard(nullptr);
        app::AppBinding::setMessenger(nullptr);
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    void setAutoClear(bool on) {
        // A test that stores nothing gets the service's default, which the first test expects to
        // be "on".
        prefs_.setString("settings_vo_anonymous",
                         on ? R"({"privacy":{"autoClearClipboard":true}})"
                            : R"({"privacy":{"autoClearClipboard":false}})");
    }
    int clearCalls() const {
        int n = 0;
        for (const auto& call : native.calls)
            n += call.first == "clearIfUnchanged";
        return n;
    }

    // Messages are queued on the application's event loop, so handler and answer run only when
    // that loop does; settle() provides this after a timer.
    engine::MessageHub hub_{[](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }};
    testsupport::MemorySecureStorage secure_;
    testsupport::MemoryPreferenceStore prefs_;
    FakeScheduler scheduler;
    FakePlainClipboard plain;
    // Declared after hub_, since its channel is built on the hub's platform side.
    FakeSecureClipboard native{&hub_.platform()};
};

enum class Op { kSecret, kSecretForced, kPassword, kBytes };

// The text is taken by reference and read inside a coroutine, so the caller's string must live
// until the task has ended.
QCoro::Task<bool> run(Op op, const QString& text) {
    switch (op) {
        case Op::kSecret:
            co_return co_await ClipboardService::copySecret(text);
        case Op::kSecretForced:
            co_return co_await ClipboardService::copySecret(text, true);
        case Op::kPassword:
            co_return co_await ClipboardService::copyPassword(text);
        case Op::kBytes: {
            // The buffer is a local of this coroutine and so stays valid across the await below.
            app::SecretBuffer buffer = app::SecureBytes::fromUtf8(text);
            co_return co_await ClipboardService::copyPasswordBytes(buffer);
        }
    }
    co_return false;
}

TEST_F(ClipboardServiceTest, ClearsThirtySecondsLaterWhenForcedOrWhenTheSettingIsOn) {
    struct Case {
        const char* name;
        std::optional<bool> setting;  // nothing stored at all when empty
        Op op;
        // Also the expected return value of the copy, which tells whether a clear was scheduled. A
        // password or a forced secret clears whatever the setting says; the other two follow the
        // setting, and a missing one counts as on.
        bool clears;
    } cases[] = {
        {"secret, setting off", false, Op::kSecret, false},
        {"bytes, setting off", false, Op::kBytes, false},
        {"password, setting off", false, Op::kPassword, true},
        {"forced secret, setting off", false, Op::kSecretForced, true},
        {"secret, setting on", true, Op::kSecret, true},
        {"bytes, setting on", true, Op::kBytes, true},
        {"secret, nothing stored", std::nullopt, Op::kSecret, true},
        {"bytes, nothing stored", std::nullopt, Op::kBytes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        native.calls.clear();
        if (c.setting) {
            setAutoClear(*c.setting);
        } else {
            prefs_.clear();
        }
        // The case's name makes the text unique, so a leftover from the round before cannot pass
        // for it, and the umlauts send non-ASCII characters through the UTF-8 conversion.
        const QString text = QStringLiteral("pässwörd-%1").arg(c.name);
        EXPECT_EQ(testsupport::runTask(run(c.op, text)), c.clears);
        ASSERT_EQ(native.calls.size(), 1u);
        EXPECT_EQ(native.calls[0], std::make_pair(std::string("copySecret"), text.toStdString()));
        EXPECT_EQ(native.text, text);

        // One millisecond short of the limit, then the last one, so the thirty seconds are checked
        // exactly. The clock is not reset between cases; each step is relative.
        scheduler.advance(milliseconds(29999));
        EXPECT_EQ(native.text, text) << "not before 30 seconds";
        scheduler.advance(milliseconds(1));
        if (c.clears) {
            ASSERT_EQ(native.calls.size(), 2u);
            EXPECT_EQ(native.calls[1].first, "clearIfUnchanged");
            EXPECT_EQ(native.calls[1].second, digestOf(text).toStdString());
            // Base64 turns 32 bytes into 44 characters, so this fixes the size of the digest as
            // well.
            EXPECT_EQ(native.calls[1].second.size(), 44u);
            EXPECT_FALSE(native.text);
        } else {
            EXPECT_EQ(native.calls.size(), 1u);
            EXPECT_EQ(native.text, text);
        }
        EXPECT_TRUE(scheduler.liveDueTimes().empty());
        EXPECT_TRUE(plain.written.empty())
            << "the plain clipboard is only for when the channel fails";
    }
}

TEST_F(ClipboardServiceTest, OnlyTheLatestCopyIsClearedThirtySecondsAfterIt) {
    testsupport::runTask(ClipboardService::copyPassword("first"));
    scheduler.advance(seconds(10));
    testsupport::runTask(ClipboardService::copyPassword("second"));
    // The second copy was made at 10 s, so its clear is due at 10 + 30 = 40 s. The first one's,
    // due at 30 s, is no longer live.
    EXPECT_EQ(scheduler.liveDueTimes(), std::vector<milliseconds>{seconds(40)});
    // Moves to 39 s, past the first copy's due time and one second before the second's.
    scheduler.advance(seconds(29));
    EXPECT_EQ(clearCalls(), 0) << "the first copy's clear was dropped";
    scheduler.advance(seconds(1));
    EXPECT_EQ(native.calls.back(),
              std::make_pair(std::string("clearIfUnchanged"), digestOf("second").toStdString()));
    EXPECT_EQ(clearCalls(), 1);
    EXPECT_FALSE(native.text);

    // A later copy that schedules nothing still ends the earlier pending clear.
    testsupport::runTask(ClipboardService::copyPassword("third"));
    setAutoClear(false);
    EXPECT_FALSE(testsupport::runTask(ClipboardService::copySecret("fourth")));
    // The third copy was made at 40 s and would have been cleared at 70 s. Going on to 160 s shows
    // that its clear was cancelled and that the fourth copy has none.
    scheduler.advance(seconds(120));
    EXPECT_EQ(clearCalls(), 1);
    EXPECT_EQ(native.text, "fourth");
}

TEST_F(ClipboardServiceTest, TextCopiedElsewhereMeanwhileIsLeftAlone) {
    // Runs both routes. With failCopy set, the copy lands on the plain clipboard and the later
    // check happens there instead of in the channel.
    for (bool channel : {true, false}) {
        SCOPED_TRACE(channel ? "through the channel" : "plain clipboard");
        native.failCopy = !channel;
        testsupport::runTask(ClipboardService::copyPassword("secret"));
        native.text = "copied in another program";
        plain.current = "copied in another program";
        // Drops the write made by the copy itself, so whatever appears later would come from the
        // clear.
        plain.written.clear();
        scheduler.advance(seconds(30));
        EXPECT_EQ(native.text, "copied in another program");
        EXPECT_EQ(plain.current, "copied in another program");
        EXPECT_TRUE(plain.written.empty());
    }
}

TEST_F(ClipboardServiceTest, WithoutTheChannelThePlainClipboardIsOverwrittenThenEmptied) {
    struct Case {
        const char* name;
        // Three ways to lose the channel: it answers with an error, nobody listens, or there is no
        // messenger at all. The service has to take the same detour for each.
        std::function<void(ClipboardServiceTest&)> breakChannel;
    } cases[] = {
        {"copy_failed", [](ClipboardServiceTest& t) { t.native.failCopy = true; }},
        {"no handler",
         [](ClipboardServiceTest& t) {
             t.hub_.platform().SetMessageHandler("clipboard_secure", nullptr);
         }},
        {"no engine", [](ClipboardServiceTest&) { app::AppBinding::setMessenger(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plain = FakePlainClipboard();
        c.breakChannel(*this);
        EXPECT_TRUE(testsupport::runTask(ClipboardService::copyPassword("s3cret")));
        EXPECT_EQ(plain.written, std::vector<QString>{"s3cret"});
        scheduler.advance(seconds(30));
        // The copy itself, then 24 characters of other text over the secret, then the empty text.
        ASSERT_EQ(plain.written.size(), 3u);
        EXPECT_EQ(plain.written[1].size(), 24);
        EXPECT_NE(plain.written[1], "s3cret");
        EXPECT_EQ(plain.written[2], "");
        EXPECT_EQ(clearCalls(), 0) << "a text that went to the plain clipboard is cleared here";
        // Put back for the next case.
        native.failCopy = false;
        // The second case took the handler away, so it has to be registered again, not just
        // switched back to succeeding.
        native.install();
        app::AppBinding::setMessenger(&hub_.module());
    }
}

TEST_F(ClipboardServiceTest, AFailingConditionalClearFallsBackToThePlainClipboard) {
    testsupport::runTask(ClipboardService::copyPassword("s3cret"));
    native.failClear = true;
    plain.current = "s3cret";  // what the system clipboard shows the module
    scheduler.advance(seconds(30));
    // The copy went through the channel, so both writes belong to the fallback: the overwrite at
    // index 0 and the emptying at index 1.
    ASSERT_EQ(plain.written.size(), 2u);
    EXPECT_EQ(plain.written[1], "");
}

TEST_F(ClipboardServiceTest, AFailedCopyKeepsTheEarlierClearAndZeroesTheBuffer) {
    testsupport::runTask(ClipboardService::copyPassword("earlier"));
    scheduler.advance(seconds(20));

    // Both routes have to fail for the copy to throw; with one of them working it would succeed.
    native.failCopy = true;
    plain.failWrites = true;
    app::SecretBuffer buffer = app::SecureBytes::fromUtf8("later");
    EXPECT_THROW(testsupport::runTask(ClipboardService::copyPasswordBytes(buffer)),
                 app::ClipboardError);
    EXPECT_EQ(buffer.size(), 5u);
    // The buffer keeps its five bytes of length, and each of them is zero although the copy
    // failed.
    EXPECT_EQ(std::count(buffer.data(), buffer.data() + buffer.size(), 0), 5);
    // A forced copy would schedule a clear of its own. Since it fails, the pending one must stay
    // as it is.
    EXPECT_THROW(testsupport::runTask(ClipboardService::copySecret("later", true)),
                 app::ClipboardError);

    // The earlier secret is still on the clipboard, and still goes at its time.
    EXPECT_EQ(native.text, "earlier");
    // The earlier copy was made at 0 s and 20 s have passed, so this reaches its due time of 30 s.
    scheduler.advance(seconds(10));
    EXPECT_FALSE(native.text);

    // Malformed UTF-8 fails too, and zeroes the buffer as well.
    const uint8_t bad[] = {0xff, 0xfe, 0x41};
    // The bytes 0xff and 0xfe do not occur in UTF-8, so the conversion fails before any clipboard
    // is involved.
    app::SecretBuffer malformed(bad, sizeof bad);
    EXPECT_THROW(testsupport::runTask(ClipboardService::copyPasswordBytes(malformed)),
                 app::Utf8Error);
    EXPECT_EQ(std::count(malformed.data(), malformed.data() + 3, 0), 3);
}

TEST_F(ClipboardServiceTest, ClearIfOwnedRemovesAPendingSecretAtOnce) {
    testsupport::runTask(ClipboardService::clearIfOwned());
    EXPECT_TRUE(native.calls.empty()) << "nothing pending, nothing to do";

    testsupport::runTask(ClipboardService::copyPassword("s3cret"));
    testsupport::runTask(ClipboardService::clearIfOwned());
    EXPECT_FALSE(native.text);
    // The early clear takes the same conditional route as the timed one, so text copied elsewhere
    // would be spared here too.
    EXPECT_EQ(clearCalls(), 1);
    EXPECT_TRUE(scheduler.liveDueTimes().empty());
    // Goes well past the original due time to show that no second clear follows.
    scheduler.advance(seconds(60));
    EXPECT_EQ(clearCalls(), 1);
}

}  // namespace
