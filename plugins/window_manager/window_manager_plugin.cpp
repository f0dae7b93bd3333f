/*
 * Answers method calls on the window manager channel and sends some of the top-level window's Qt
 * events back over it. One WindowManager object serves both directions: the registrar's delegate
 * feeds OnEvent, and the channel's message handler decodes each call and passes it to Handle. They
 * meet in the prevent-close flag, which Handle sets and OnEvent reads when the window is asked to
 * close.
 */
#include "window_manager/window_manager_plugin.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "channels/window_manager.h"
#include "engine/method_channel.h"

namespace {

namespace wm = channels::window_manager;
using engine::EncodableMap;
using engine::EncodableValue;

class WindowManager {
public:
    explicit WindowManager(engine::PluginRegistrar* registrar)
        : messenger_(registrar->messenger()), window_(registrar->window()) {
        // The lambda holds a bare this, so the object must stay alive for as long as the registrar
        // can deliver events.
        registrar->AddTopLevelWindowEventDelegate(
            [this](QWidget*, QEvent* event) { return OnEvent(event); });
    }

    void Handle(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        if (call.method == wm::kEnsureInitialized) {
            result->Success();
        } else if (call.method == wm::kSetPreventClose) {
            const auto* map = call.arguments.getIf<EncodableMap>();
            const auto it = map ? map->find(EncodableValue(wm::kIsPreventCloseArgument))
                                : EncodableMap::const_iterator();
            // Arguments that are not a map, a missing key and a value that is not a bool all give
            // null here, which turns prevention off and still answers success.
            const bool* value = (map && it != map->end()) ? it->second.getIf<bool>() : nullptr;
            preventClose_ = value && *value;
            result->Success();
        } else if (call.method == wm::kIsPreventClose) {
            result->Success(EncodableValue(preventClose_));
        } else if (call.method == wm::kDestroy) {
            // The window belongs to the program, which destroys it when its loop ends; taking
            // it from the screen is what the module needs before it ends the process.
            if (window_) {
                window_->hide();
            }
            result->Success();
        } else {
            result->NotImplemented();
        }
    }

private:
    std::optional<bool> OnEvent(QEvent* event) {
        switch (event->type()) {
            case QEvent::Close:
                // With the flag set, ignore() refuses the close and the module is told instead;
                // with it clear, nothing is sent and no verdict is returned.
                if (preventClose_) {
                    event->ignore();
                    Send(wm::kEventClose);
                    return true;
                }
                return std::nullopt;
            case QEvent::WindowActivate:
                Send(wm::kEventFocus);
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }

    void Send(const char* name) {
        engine::MethodChannel(messenger_, wm::kName)
            .InvokeMethod(wm::kOnEvent, EncodableValue(EncodableMap{{EncodableValue(wm::kEventName),
                                                                     EncodableValue(name)}}));
    }

    engine::BinaryMessenger* messenger_;
    // Becomes null when Qt destroys the widget, so a late destroy call skips hide() and still
    // succeeds.
    QPointer<QWidget> window_;
    bool preventClose_ = false;
};

}  // namespace

void WindowManagerPluginRegister(engine::PluginRegistrar* registrar) {
    if (!registrar || !registrar->messenger()) {
        return;
    }
    // Installed on the messenger itself, which then owns it; the registrar's delegates go with
    // the same engine.
    auto manager = std::make_shared<WindowManager>(registrar);
    registrar->messenger()->SetMessageHandler(
        wm::kName, [manager](const uint8_t* data, size_t size, engine::BinaryReply reply) {
            // The result takes the reply before decoding, so a message that cannot be decoded is
            // still answered.
            auto result = std::make_unique<engine::MethodResult>(std::move(reply));
            auto call = engine::StandardMethodCodec::DecodeMethodCall(data, size);
            if (!call) {
                result->NotImplemented();
                return;
            }
            manager->Handle(*call, std::move(result));
        });
}
