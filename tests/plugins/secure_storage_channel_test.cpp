// The secure storage channel's rules, over a real hub and codec, with the store in memory.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/secure_storage.h"
#include "engine/method_channel.h"
#include "secure_storage/keychain_backend.h"
#include "secure_storage/secure_storage_handler.h"
#include "secure_storage/secure_storage_plugin.h"
#include "secure_storage/unlock_prompts.h"
#include "support/manual_poster.h"

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;
using secure_storage::StoreCallback;
using secure_storage::StoreResult;
using secure_storage::UnlockPrompts;
using Status = secure_storage::StoreResult::Status;
namespace channel = channels::secure_storage;

namespace {

// A store in memory. With `held` set it keeps the answers until the test releases them; with
// `failure` set every operation answers that instead.
class MemoryBackend : public secure_storage::SecureStorageBackend {
public:
    // Holds what the store contains. A test may fill it directly, which does not count as an
    // operation.
    std::map<std::string, std::string> entries;
    // Looked at when an answer is given, not when the operation is called, so a held operation
    // takes the value set at its release.
    std::optional<StoreResult> failure;
    bool held = false;
    // Filled only while `held` is set, in the order of the calls. Each closure captures this
    // backend, so it has to outlive them.
    std::vector<std::function<void()>> pending;
    // Counts the calls that reached the store, also those that are held or answered with
    // `failure`.
    int operations = 0;

    void Read(const std::string& key, StoreCallback done) override {
        // The key is copied into the closure: a held operation runs after Read has returned, when
        // the caller's string may be gone.
        Answer(std::move(done), [this, key] {
            auto it = entries.find(key);
            // An absent key and an empty text are different answers: the first is NotFound, the
            // second is Ok with "".
            return it == entries.end() ? StoreResult::NotFound() : StoreResult::Ok(it->second);
        });
    }
    void Write(const std::string& key, const std::string& value, StoreCallback done) override {
        Answer(std::move(done), [this, key, value] {
            entries[key] = value;
            return StoreResult::Ok();
        });
    }
    void Delete(const std::string& key, StoreCallback done) override {
        Answer(std::move(done), [this, key] {
            // erase returns the number of entries removed, which for a map is 1 or 0, so a missing
            // key becomes NotFound.
            return entries.erase(key) ? StoreResult::Ok() : StoreResult::NotFound();
        });
    }
    void releaseAll() {
        // The list is moved out before it is run: an answer may start another operation, and while
        // `held` is set that one appends to `pending`, which must not be the vector being walked.
        // Such new operations wait for the next release.
        auto answers = std::move(pending);
        pending.clear();
        for (auto& answer : answers) {
            answer();
        }
    }

private:
    // Every operation passes through here, so counting, holding and failing work alike for all
    // three. The operation is handed over as a function and has not touched `entries` yet.
    void Answer(StoreCallback done, std::function<StoreResult()> operation) {
        ++operations;
        auto run = [this, done = std::move(done), operation = std::move(operation)] {
            // Only one side of the choice is evaluated. With `failure` set the operation is never
            // run, so a failed write or delete leaves `entries` as they were.
            done(failure ? *failure : operation());
        };
        if (held) {
            pending.push_back(std::move(run));
        } else {
            run();
        }
    }
};

// Puts both ends of the channel on one hub: the handler under test on the platform side, a method
// channel playing the module on the other. Messages wait in `queue_` until a test runs it, so each
// test decides when delivery happens.
class SecureStorageChannelTest : public ::testing::Test {
protected:
    SecureStorageChannelTest()
        : hub_(std::make_unique<engine::MessageHub>(queue_.poster())),
          backend_(std::make_shared<MemoryBackend>()) {
        secure_storage::InstallSecureStorageChannel(&hub_->platform(), backend_);
        module_ = std::make_unique<engine::MethodChannel>(&hub_->module(), channel::kName);
    }

    // Sends one call from the module's side and delivers everything; nullopt if no answer came.
    std::optional<MethodResponse> call(const std::string& method, const EncodableValue& args) {
        // The callback refers to this local, so call() is meant for a store that answers at once.
        // A test that holds answers has to invoke the method itself, with a variable that lives
        // until the release.
        std::optional<MethodResponse> response;
        module_->InvokeMethod(method, args, [&](const MethodResponse& r) { response = r; });
        queue_.runAll();
        return response;
    }
    std::optional<MethodResponse> read(const std::string& key) {
        return call(channel::kRead, EncodableMap{{channel::kKey, key}});
    }
    std::optional<MethodResponse> write(const std::string& key, const std::string& value) {
        return call(channel::kWrite, EncodableMap{{channel::kKey, key}, {channel::kValue, value}});
    }
    std::optional<MethodResponse> remove(const std::string& key) {
        return call(channel::kDelete, EncodableMap{{channel::kKey, key}});
    }

    // Members are destroyed in reverse order, so the queue, declared first, outlives the hub that
    // posts to it, and `module_` goes before the hub it was built on. The constructor relies on
    // the same order, since the hub takes its poster from the queue.
    testsupport::ManualPoster queue_;
    std::unique_ptr<engine::MessageHub> hub_;
    // Shared with the installed handler. The test's own reference keeps the store and its held
    // answers alive when the hub is destroyed first.
    std::shared_ptr<MemoryBackend> backend_;
    std::unique_ptr<engine::MethodChannel> module_;
};

TEST_F(SecureStorageChannelTest, KeepsOverwritesAndDeletesValues) {
    // The store answers NotFound here, and the channel has to turn that into a success without a
    // value, for a read and for a delete alike.
    EXPECT_EQ(read("vault"), MethodResponse::Success()) << "nothing stored reads as null";
    EXPECT_EQ(remove("vault"), MethodResponse::Success()) << "deleting nothing is no failure";

    EXPECT_EQ(write("vault", "first"), MethodResponse::Success());
    EXPECT_EQ(write("other", ""), MethodResponse::Success());
    EXPECT_EQ(read("vault"), MethodResponse::Success("first"));
    // Text outside ASCII shows that the value passes the codec in both directions without losing
    // or changing bytes.
    EXPECT_EQ(write("vault", "second \xC3\xA9\xE2\x82\xAC"), MethodResponse::Success());
    EXPECT_EQ(read("vault"), MethodResponse::Success("second \xC3\xA9\xE2\x82\xAC"));
    EXPECT_EQ(read("other"), MethodResponse::Success("")) << "an empty value is not nothing";

    EXPECT_EQ(remove("vault"), MethodResponse::Success());
    EXPECT_EQ(read("vault"), MethodResponse::Success());
    // Deleting one key must leave the others alone, including one whose value is empty.
    EXPECT_EQ(read("other"), MethodResponse::Success(""));
}

// The cases go from arguments that are no map, through a missing or differently spelled key name,
// to entries that are null, a number or bytes instead of text. A write needs both texts, so either
// one missing is enough to reject it.
TEST_F(SecureStorageChannelTest, RejectsCallsWithoutTheirTexts) {
    const EncodableValue key(channel::kKey);
    const EncodableValue value(channel::kValue);
    struct Case {
        const char* method;
        EncodableValue args;
    } cases[] = {
        {channel::kRead, EncodableValue()},
        {channel::kRead, EncodableValue("vault")},
        {channel::kRead, EncodableValue(engine::EncodableList{EncodableValue("vault")})},
        {channel::kRead, EncodableMap{}},
        {channel::kRead, EncodableMap{{key, EncodableValue()}}},
        {channel::kRead, EncodableMap{{key, int32_t{7}}}},
        {channel::kRead, EncodableMap{{EncodableValue("Key"), "vault"}}},
        {channel::kDelete, EncodableMap{{value, "vault"}}},
        {channel::kDelete, EncodableMap{{key, std::vector<uint8_t>{'v'}}}},
        {channel::kWrite, EncodableMap{{key, "vault"}}},
        {channel::kWrite, EncodableMap{{key, "vault"}, {value, EncodableValue()}}},
        {channel::kWrite, EncodableMap{{key, "vault"}, {value, std::vector<uint8_t>{'s'}}}},
        {channel::kWrite, EncodableMap{{value, "secret"}}},
    };
    for (const auto& c : cases) {
        auto response = call(c.method, c.args);
        // A bad call must be answered with an error rather than dropped, since the module would
        // otherwise wait for its result.
        ASSERT_TRUE(response) << c.method;
        EXPECT_EQ(response->kind, MethodResponse::Kind::kError) << c.method;
        EXPECT_EQ(response->errorCode, channel::kErrorBadArguments) << c.method;
    }
    EXPECT_EQ(backend_->operations, 0) << "a rejected call never reaches the store";
}

// The key is valid in every call, so only the method name can be the reason. Names are compared
// exactly: a capital letter, a longer name, an empty one and a trailing space all fail to match.
TEST_F(SecureStorageChannelTest, UnknownMethodsAreNotImplemented) {
    for (const char* method : {"Read", "readAll", "", "write "}) {
        EXPECT_EQ(call(method, EncodableMap{{channel::kKey, "vault"}}),
                  MethodResponse::NotImplemented())
            << method;
    }
    EXPECT_EQ(backend_->operations, 0);
}

TEST_F(SecureStorageChannelTest, StoreFailuresBecomeTheirErrors) {
    struct Case {
        StoreResult failure;
        const char* code;
    } cases[] = {
        {StoreResult::Unavailable("No secret service is available"), channel::kErrorUnavailable},
        {StoreResult::Failed("The collection is locked"), channel::kErrorStoreFailed},
        {StoreResult::Locked("The keyring is locked and was not unlocked"), channel::kErrorLocked},
    };
    for (const auto& c : cases) {
        backend_->entries["vault"] = "kept";
        backend_->failure = c.failure;
        // The three calls are made while the list is built, one after the other and before the
        // loop body runs, so all of them meet the same failure.
        for (auto response : {read("vault"), write("vault", "new"), remove("vault")}) {
            // The store's message is passed on unchanged and the error details stay null. Only the
            // code is translated, from the result's status.
            EXPECT_EQ(response, MethodResponse::Error(c.code, c.failure.message, EncodableValue()))
                << c.code;
        }
        // The failure has to be cleared before reading, or this read would get it too and say
        // nothing about what is stored.
        backend_->failure.reset();
        EXPECT_EQ(read("vault"), MethodResponse::Success("kept"))
            << "a failed write or delete changes nothing";
    }
}

TEST_F(SecureStorageChannelTest, AnswersWhenTheStoreDoesAndNotAfterTheHubIsGone) {
    backend_->held = true;
    std::optional<MethodResponse> first;
    module_->InvokeMethod(channel::kWrite,
                          EncodableMap{{channel::kKey, "vault"}, {channel::kValue, "v"}},
                          [&](const MethodResponse& r) { first = r; });
    // This delivers the call as far as the store, which keeps its answer. An answer at this point
    // would have been made up by the handler.
    queue_.runAll();
    EXPECT_FALSE(first) << "no answer before the store has answered";
    backend_->releaseAll();
    queue_.runAll();
    EXPECT_EQ(first, MethodResponse::Success());

    // The store may answer after the program has torn its channels down.
    std::optional<MethodResponse> late;
    module_->InvokeMethod(channel::kRead, EncodableMap{{channel::kKey, "vault"}},
                          [&](const MethodResponse& r) { late = r; });
    queue_.runAll();
    // Makes sure that the second call did reach the store. Without a held answer, the missing
    // response at the end would prove nothing.
    ASSERT_EQ(backend_->pending.size(), 1u);
    // The module's channel goes first because it was built on the hub. `backend_` survives both
    // and still holds a callback into the handler's code.
    module_.reset();
    hub_.reset();
    backend_->releaseAll();
    // Runs whatever the late answer may have posted, so that a delivery after the teardown would
    // show here.
    queue_.runAll();
    EXPECT_FALSE(late);
}

// A registrar over a hub, as the engine hands one to each plugin.
class HubRegistrar : public engine::PluginRegistrar {
public:
    explicit HubRegistrar(engine::BinaryMessenger* messenger) : messenger_(messenger) {}
    const std::string& pluginName() const override { return name_; }
    // The messenger is borrowed and may be null, which the registration test uses.
    engine::BinaryMessenger* messenger() override { return messenger_; }
    QWidget* window() override { return nullptr; }
    // There is no window to watch, so delegates are dropped and each gets the same id, 0.
    int AddTopLevelWindowEventDelegate(engine::TopLevelWindowEventDelegate) override { return 0; }
    void RemoveTopLevelWindowEventDelegate(int) override {}

private:
    std::string name_ = "secure_storage";
    engine::BinaryMessenger* messenger_;
};

TEST(SecureStoragePluginTest, RegistrationServesTheChannel) {
    testsupport::ManualPoster queue;
    engine::MessageHub hub(queue.poster());
    HubRegistrar registrar(&hub.platform());
    SecureStoragePluginRegister(&registrar);

    // A call the plugin rejects by itself shows that its handler is there, without a keyring.
    engine::MethodChannel module(&hub.module(), channel::kName);
    std::optional<MethodResponse> response;
    // Null arguments are rejected before the store is asked, so the outcome is the same with or
    // without a keyring on the machine.
    module.InvokeMethod(channel::kRead, EncodableValue(),
                        [&](const MethodResponse& r) { response = r; });
    queue.runAll();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->errorCode, channel::kErrorBadArguments);

    // Without a messenger, or without a registrar at all, registering has to return quietly. There
    // is nothing to compare: the test passes by getting to its end.
    HubRegistrar withoutMessenger(nullptr);
    SecureStoragePluginRegister(&withoutMessenger);
    SecureStoragePluginRegister(nullptr);
}

// An empty data folder gives the bare name; otherwise the absolute, cleaned path follows a colon.
// "/srv/one/" and "/srv//one/./data/../" both end as "/srv/one", so two spellings of a folder find
// the same keys. The working directory matters only for a relative path, as with "../data", which
// starts from its parent. The root keeps its slash.
TEST(SecureStorageServiceNameTest, FollowsTheDataFolder) {
    struct Case {
        const char* dataHome;
        const char* workingDirectory;
        const char* expected;
    } cases[] = {
        {"", "/home/ada", "Brantholm"},
        {"/home/ada/.local/share", "/tmp", "Brantholm:/home/ada/.local/share"},
        {"/srv/one/", "/tmp", "Brantholm:/srv/one"},
        {"/srv//one/./data/../", "/tmp", "Brantholm:/srv/one"},
        {"/", "/tmp", "Brantholm:/"},
        {"relative/data", "/home/ada", "Brantholm:/home/ada/relative/data"},
        {"../data", "/home/ada/work", "Brantholm:/home/ada/data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secure_storage::SecureStorageServiceName(c.dataHome, c.workingDirectory),
                  QString(c.expected))
            << c.dataHome;
    }
}

}  // namespace

// A keyring that asks with a prompt of its own for every operation while it is locked, as the
// Secret Service does, and reads a dismissed prompt as "not found", as libsecret does.
class PromptingKeyring {
public:
    bool locked = true;
    std::map<std::string, std::string> values;
    // Counts all prompts ever shown, whereas `showing` holds only those still waiting for an
    // answer.
    int prompts = 0;
    // The prompts showing, each answered with true (the password typed) or false (dismissed).
    std::vector<std::function<void(bool)>> showing;

    UnlockPrompts::LockQuery lockQuery() {
        // Answers at once, with the state at the moment of the question rather than when the query
        // was made.
        return [this](std::function<void(bool)> answer) { answer(locked); };
    }
    UnlockPrompts::Job read(const std::string& key) {
        return [this, key](StoreCallback done) {
            // Looks at `locked` when it is called, after the prompt has been answered. A value
            // that exists but is still locked therefore comes back as NotFound, which
            // UnlockPrompts has to tell apart from a key that is really absent.
            auto answer = [this, key, done] {
                auto it = values.find(key);
                done(locked || it == values.end() ? StoreResult::NotFound()
                                                  : StoreResult::Ok(it->second));
            };
            if (!locked) {
                answer();
                return;
            }
            ++prompts;
            showing.push_back([this, answer](bool unlock) {
                // The password opens the keyring (true and not true is false), while a dismissal
                // leaves the state as it was.
                locked = locked && !unlock;
                answer();
            });
        };
    }
    void answerPrompt(bool unlock) {
        // A second prompt here would mean that a read was started without waiting for the first
        // one.
        ASSERT_EQ(showing.size(), 1u) << "one prompt at a time";
        // The prompt is taken out and the list cleared before it is answered. Answering may start
        // the next waiting read, and a prompt added by that read would be lost if the list were
        // cleared afterwards.
        auto prompt = std::move(showing.front());
        showing.clear();
        prompt(unlock);
    }
};

class UnlockPromptsTest : public ::testing::Test {
protected:
    // The answer of a read, once it came.
    std::shared_ptr<std::optional<StoreResult>> read(const std::string& key) {
        // The answer may come long after this returns, so the callback shares ownership of the
        // place it writes to.
        auto answer = std::make_shared<std::optional<StoreResult>>();
        prompts_.Run(keyring_.lockQuery(), keyring_.read(key),
                     [answer](StoreResult result) { *answer = std::move(result); });
        return answer;
    }
    // A read without an answer is recorded as a failure and reported as kFailed, so the test goes
    // on without looking into an empty optional.
    static Status statusOf(const std::shared_ptr<std::optional<StoreResult>>& answer) {
        EXPECT_TRUE(answer->has_value()) << "answered";
        return answer->has_value() ? (*answer)->status : Status::kFailed;
    }
    // What the program's window receives, through the application as every event does.
    void deliver(QEvent&& event) { QCoreApplication::sendEvent(&window_, &event); }

    PromptingKeyring keyring_;
    UnlockPrompts prompts_;
    // `prompts_` is never handed this object, so it can learn of the events sent here only through
    // the application.
    QObject window_;
};

TEST_F(UnlockPromptsTest, AnOpenKeyringIsNeverAsked) {
    keyring_.locked = false;
    keyring_.values["vault_aes_key"] = "key";
    EXPECT_EQ(**read("vault_aes_key"), StoreResult::Ok("key"));
    // With the keyring open, NotFound is the truth and must not be turned into kLocked.
    EXPECT_EQ(statusOf(read("absent")), Status::kNotFound) << "nothing stored stays nothing";
    EXPECT_EQ(keyring_.prompts, 0);
}

TEST_F(UnlockPromptsTest, ADismissedPromptIsLockedAndAsksAgainOnlyAfterTheUserActs) {
    keyring_.values["vault_aes_key"] = "key";
    keyring_.values["app_lock_password"] = "123456";

    // A start reads two keys: one prompt, the second read waits for it.
    auto key = read("vault_aes_key");
    auto pin = read("app_lock_password");
    // Both reads found the keyring locked, but only the first reached it. The second is parked in
    // `prompts_`.
    EXPECT_EQ(keyring_.prompts, 1);
    EXPECT_FALSE(pin->has_value()) << "waits for the prompt that is showing";
    keyring_.answerPrompt(false);
    // The keyring itself answered NotFound. The parked read gets the same result without a prompt
    // of its own.
    EXPECT_EQ(statusOf(key), Status::kLocked) << "a dismissed prompt is not \"not found\"";
    EXPECT_EQ(statusOf(pin), Status::kLocked);
    EXPECT_FALSE((*key)->message.empty());

    // What the program reads by itself meanwhile (its window gets the focus back, a timer runs)
    // asks nothing: it is answered at once.
    deliver(QEvent(QEvent::FocusIn));
    deliver(QEvent(QEvent::WindowActivate));
    // A move with no button pressed is not an act of the user either.
    deliver(QMouseEvent(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                        Qt::NoModifier));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(statusOf(read("app_lock_password")), Status::kLocked);
    }
    EXPECT_EQ(keyring_.prompts, 1);
    EXPECT_FALSE(prompts_.mayAsk());

    // A click asks once more, whatever it leads to; dismissed again, nothing more is asked.
    deliver(QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier));
    EXPECT_TRUE(prompts_.mayAsk());
    // The first read uses up the permission the click gave, and the second joins its prompt, so
    // the count goes from 1 to 2 and not to 3.
    auto copy = read("vault_aes_key");
    auto again = read("vault_aes_key");
    keyring_.answerPrompt(false);
    EXPECT_EQ(statusOf(copy), Status::kLocked);
    EXPECT_EQ(statusOf(again), Status::kLocked);
    EXPECT_EQ(keyring_.prompts, 2);

    // A key asks again; unlocked, every read waiting for the prompt gets its value.
    deliver(QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    auto unlocked = read("vault_aes_key");
    auto waiting = read("app_lock_password");
    keyring_.answerPrompt(true);
    EXPECT_EQ(**unlocked, StoreResult::Ok("key"));
    // After the unlock the parked read is really carried out: it returns its own value, not the
    // first read's result.
    EXPECT_EQ(**waiting, StoreResult::Ok("123456"));
    // Now the keyring is open, so an absent key is plainly not found and the count stays at 3.
    EXPECT_EQ(statusOf(read("absent")), Status::kNotFound);
    EXPECT_EQ(keyring_.prompts, 3);
}
