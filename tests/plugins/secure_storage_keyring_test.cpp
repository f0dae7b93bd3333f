// QtKeychain against a real Secret Service, through the channel as the module uses it.
//
// The keyring cases need the private keyring of scripts/desktop-session and skip without it, so
// that running the program by hand never touches a developer's own keyring. The cases without a
// secret service are run by ctest in sessions that have none.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QUuid>
#include <memory>
#include <optional>
#include <string>

#include "channels/secure_storage.h"
#include "engine/method_channel.h"
#include "secure_storage/keychain_backend.h"
#include "secure_storage/secure_storage_handler.h"
#include "support/wait.h"

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;
namespace channel = channels::secure_storage;

namespace {

// The keyring may take its time (the first write creates the collection); a call that takes
// longer than this counts as a hang.
constexpr int kCallLimitMs = 30000;

// The module's side of the channel, served by the keychain under `service`, delivering through
// the Qt event loop as the engine does.
class KeychainChannel {
public:
    explicit KeychainChannel(const QString& service)
        : hub_([](std::function<void()> task) {
              QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                        Qt::QueuedConnection);
          }),
          module_(&hub_.module(), channel::kName) {
        secure_storage::InstallSecureStorageChannel(
            &hub_.platform(), std::make_shared<secure_storage::KeychainBackend>(service));
    }

    // The answer, or nullopt when none came within the limit.
    std::optional<MethodResponse> call(const char* method, const EncodableMap& args) {
        auto response = std::make_shared<std::optional<MethodResponse>>();
        module_.InvokeMethod(method, EncodableValue(args),
                             [response](const MethodResponse& r) { *response = r; });
        testsupport::waitFor([&] { return response->has_value(); }, kCallLimitMs);
        return *response;
    }
    std::optional<MethodResponse> read(const std::string& key) {
        return call(channel::kRead, {{channel::kKey, key}});
    }
    std::optional<MethodResponse> write(const std::string& key, const std::string& value) {
        return call(channel::kWrite, {{channel::kKey, key}, {channel::kValue, value}});
    }
    std::optional<MethodResponse> remove(const std::string& key) {
        return call(channel::kDelete, {{channel::kKey, key}});
    }

private:
    engine::MessageHub hub_;
    engine::MethodChannel module_;
};

std::string Unique(const char* prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Files under `folder` whose bytes contain `text`.
QStringList FilesContaining(const QString& folder, const std::string& text) {
    QStringList found;
    if (folder.isEmpty()) {
        return found;
    }
    const QByteArray needle = QByteArray::fromStdString(text);
    // Regular files only: opening a pipe to read it would wait for ever.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
            found << file.fileName();
        }
    }
    return found;
}

class SecureStorageKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyringDir_ = qEnvironmentVariable("DESKTOP_SESSION_KEYRING_DIR");
        if (keyringDir_.isEmpty()) {
            GTEST_SKIP() << "needs the private keyring of scripts/desktop-session";
        }
    }
    QString keyringDir_;
};

TEST_F(SecureStorageKeyringTest, StoresOverwritesAndDeletesWithoutAPlainCopy) {
    KeychainChannel store(secure_storage::SecureStorageServiceNameFromEnvironment());
    const std::string key = Unique("key-");
    const std::string first = Unique("first-secret-");
    const std::string second = Unique("second-secret-");

    EXPECT_EQ(store.read(key), MethodResponse::Success()) << "a missing key is no error";
    EXPECT_EQ(store.write(key, first), MethodResponse::Success());
    EXPECT_EQ(store.read(key), MethodResponse::Success(first));
    EXPECT_EQ(store.write(key, second), MethodResponse::Success());
    EXPECT_EQ(store.read(key), MethodResponse::Success(second));

    // The keyring keeps the value encrypted, and nothing else kept it in a file of its own
    // (ctest gives the test a home and data folders of its own to look through).
    EXPECT_FALSE(QDir(keyringDir_).entryList(QDir::Files).isEmpty()) << "the keyring's file";
    for (const QString& folder :
         {keyringDir_, QDir::homePath(), qEnvironmentVariable("XDG_DATA_HOME"),
          qEnvironmentVariable("XDG_CONFIG_HOME")}) {
        for (const auto& value : {first, second}) {
            EXPECT_EQ(FilesContaining(folder, value), QStringList()) << folder.toStdString();
        }
    }

    EXPECT_EQ(store.remove(key), MethodResponse::Success());
    EXPECT_EQ(store.read(key), MethodResponse::Success());
    EXPECT_EQ(store.remove(key), MethodResponse::Success()) << "deleting twice is no error";
}

TEST_F(SecureStorageKeyringTest, SeparateDataFoldersKeepSeparateKeys) {
    const QString base = QDir::tempPath() + "/" + QString::fromStdString(Unique("install-"));
    KeychainChannel one(secure_storage::SecureStorageServiceName(base + "/one", "/"));
    KeychainChannel two(secure_storage::SecureStorageServiceName(base + "/two", "/"));
    const std::string key = "vault_key";

    EXPECT_EQ(one.write(key, "secret of one"), MethodResponse::Success());
    EXPECT_EQ(two.read(key), MethodResponse::Success()) << "the other installation sees nothing";
    EXPECT_EQ(two.write(key, "secret of two"), MethodResponse::Success());
    EXPECT_EQ(one.read(key), MethodResponse::Success("secret of one"));
    EXPECT_EQ(two.read(key), MethodResponse::Success("secret of two"));

    EXPECT_EQ(one.remove(key), MethodResponse::Success());
    EXPECT_EQ(two.read(key), MethodResponse::Success("secret of two"));
    EXPECT_EQ(two.remove(key), MethodResponse::Success());
}

// Run by ctest where no secret service answers: without a session bus, on a bus that cannot
// start one, and where the event loop cannot carry the keyring's answers.
TEST(SecureStorageUnavailableTest, SaysSoPromptly) {
    KeychainChannel store(secure_storage::SecureStorageServiceNameFromEnvironment());
    const std::string key = Unique("key-");
    const EncodableMap calls[] = {
        {{channel::kKey, key}},
        {{channel::kKey, key}, {channel::kValue, "secret"}},
        {{channel::kKey, key}},
    };
    const char* methods[] = {channel::kRead, channel::kWrite, channel::kDelete};
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        auto response = store.call(methods[i], calls[i]);
        ASSERT_TRUE(response) << methods[i] << " had no answer within " << kCallLimitMs << " ms";
        EXPECT_EQ(response->errorCode, channel::kErrorUnavailable) << methods[i];
        ASSERT_TRUE(response->errorMessage);
        EXPECT_NE(response->errorMessage->find("secret service"), std::string::npos)
            << *response->errorMessage;
        std::printf("%s answered \"%s\" after %lld ms\n", methods[i],
                    response->errorMessage->c_str(), static_cast<long long>(clock.elapsed()));
    }
}

}  // namespace
