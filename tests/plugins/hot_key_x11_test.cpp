// The hot-key plugin on a real X display: Ctrl+Alt+P held by another program is refused as
// taken (not as any failure), and is given to this program once the other one has let it go.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProcess>
#include <memory>
#include <optional>
#include <string>

#include "channels/hot_key.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"
#include "hot_key/hot_key_plugin.h"
#include "support/wait.h"

namespace {

namespace hk = channels::hot_key;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

// The least a plugin needs in order to register: a name and the messenger to answer on. It offers
// no window and drops event delegates, so the plugin has to work without either. The messenger is
// borrowed and must outlive this object.
class Registrar : public engine::PluginRegistrar {
public:
    explicit Registrar(engine::BinaryMessenger* messenger) : messenger_(messenger) {}
    const std::string& pluginName() const override { return name_; }
    engine::BinaryMessenger* messenger() override { return messenger_; }
    QWidget* window() override { return nullptr; }
    int AddTopLevelWindowEventDelegate(engine::TopLevelWindowEventDelegate) override { return 0; }
    void RemoveTopLevelWindowEventDelegate(int) override {}

private:
    std::string name_ = "hot_key";
    engine::BinaryMessenger* messenger_;
};

TEST(HotKeyX11Test, AKeyHeldByAnotherProgramIsTakenUntilItLetsItGo) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "run in scripts/desktop-session";
    // Tasks are queued on the application's event loop instead of running inside the caller, so
    // replies arrive only while that loop is being run, as waitFor does below.
    engine::MessageHub hub([](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    });
    Registrar registrar(&hub.platform());
    HotKeyPluginRegister(&registrar);
    engine::MethodChannel module(&hub.module(), hk::kName);
    const auto call = [&](const char* method, EncodableValue args) {
        // The reply callback shares ownership of the slot, so a reply that comes after the wait
        // has given up still writes to live memory. With no reply the result is empty, which the
        // callers assert on.
        auto response = std::make_shared<std::optional<MethodResponse>>();
        module.InvokeMethod(method, std::move(args),
                            [response](const MethodResponse& r) { *response = r; });
        testsupport::waitFor([&] { return response->has_value(); });
        return *response;
    };
    const EncodableValue ctrlAltP(
        EncodableMap{{EncodableValue(hk::kIdentifier), EncodableValue("quick-search")},
                     {EncodableValue(hk::kKey), EncodableValue(hk::kKeyP)},
                     {EncodableValue(hk::kModifiers),
                      EncodableValue(EncodableList{EncodableValue(hk::kModifierControl),
                                                   EncodableValue(hk::kModifierAlt)})},
                     {EncodableValue(hk::kScope), EncodableValue(hk::kScopeSystem)}});

    QProcess holder;
    holder.start(QStringLiteral("python3"), {QStringLiteral(HOLD_HOT_KEY)});
    // The helper prints "holding" when it has the key. Registering before that would race it and
    // could succeed.
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_TRUE(holder.readAllStandardOutput().contains("holding"));

    const std::optional<MethodResponse> taken = call(hk::kRegister, ctrlAltP);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->kind, MethodResponse::Kind::kError);
    EXPECT_EQ(taken->errorCode, hk::kErrorKeyTaken);

    holder.terminate();
    // Wait for the process to be gone, not just told to stop: until then the key may still be held
    // and the retry would be refused.
    ASSERT_TRUE(holder.waitForFinished(5000));
    // The same arguments and identifier are used again, so a refused registration must leave
    // nothing behind that blocks a later one.
    const std::optional<MethodResponse> again = call(hk::kRegister, ctrlAltP);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, MethodResponse::Kind::kSuccess) << again->errorCode;
    call(hk::kUnregisterAll, EncodableValue());
}

}  // namespace
