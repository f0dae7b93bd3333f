// The desktop's check of the user for module tests: an in-memory native handler of the local
// authentication channel on a hub of its own, installed as the module's messenger for the
// object's lifetime. The module's side runs its real channel code and codec.
//
//     testsupport::FakeLocalAuth auth;      // no biometrics, until told otherwise
//     auth.enrollFingerprint();             // a reader with an enrolled finger
//     auth.holdPrompts = true;              // "authenticate" waits for answerPrompt(...)
#pragma once

#include <QCoreApplication>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/local_auth.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "services/app_binding.h"

namespace testsupport {

class FakeLocalAuth {
public:
    bool canCheckBiometrics = false;
    bool deviceSupported = false;
    std::vector<std::string> enrolled;
    // The answer to "authenticate" when prompts are not held: true, false, or this error code.
    bool passes = true;
    std::optional<std::string> failWith;
    // When set, every method answers this error code.
    std::optional<std::string> everythingFails;
    bool holdPrompts = false;

    int prompts = 0;
    std::vector<std::string> reasons;
    bool lastBiometricOnly = true;
    bool lastSticky = false;

    FakeLocalAuth() {
        hub_.platform().SetMessageHandler(
            channels::local_auth::kName,
            [this](const uint8_t* data, size_t size, engine::BinaryReply reply) {
                auto result = std::make_unique<engine::MethodResult>(std::move(reply));
                auto call = engine::StandardMethodCodec::DecodeMethodCall(data, size);
                if (!call) {
                    result->NotImplemented();
                    return;
                }
                handle(*call, std::move(result));
            });
        app::AppBinding::setMessenger(&hub_.module());
    }
    ~FakeLocalAuth() {
        app::AppBinding::setMessenger(nullptr);
        hub_.platform().SetMessageHandler(channels::local_auth::kName, nullptr);
    }

    // Back to no biometrics and no prompts seen.
    void reset() {
        canCheckBiometrics = deviceSupported = false;
        enrolled.clear();
        passes = true;
        failWith.reset();
        everythingFails.reset();
        holdPrompts = false;
        prompts = 0;
        reasons.clear();
        held_.clear();
    }

    void enrollFingerprint() {
        canCheckBiometrics = true;
        deviceSupported = true;
        enrolled = {channels::local_auth::kKindFingerprint};
    }

    bool promptOpen() const { return !held_.empty(); }
    // Answers the oldest held prompt.
    void answerPrompt(bool passed) {
        if (held_.empty()) {
            return;
        }
        auto result = std::move(held_.front());
        held_.erase(held_.begin());
        result->Success(engine::EncodableValue(passed));
    }
    void failPrompt(const std::string& code) {
        if (held_.empty()) {
            return;
        }
        auto result = std::move(held_.front());
        held_.erase(held_.begin());
        result->Error(code, "injected failure");
    }

private:
    void handle(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        namespace ch = channels::local_auth;
        if (everythingFails) {
            result->Error(*everythingFails, "injected failure");
            return;
        }
        if (call.method == ch::kCanCheckBiometrics) {
            result->Success(engine::EncodableValue(canCheckBiometrics));
        } else if (call.method == ch::kIsDeviceSupported) {
            result->Success(engine::EncodableValue(deviceSupported));
        } else if (call.method == ch::kGetEnrolledBiometrics) {
            engine::EncodableList kinds;
            for (const std::string& kind : enrolled) {
                kinds.emplace_back(kind);
            }
            result->Success(engine::EncodableValue(kinds));
        } else if (call.method == ch::kAuthenticate) {
            ++prompts;
            const auto* args = call.arguments.getIf<engine::EncodableMap>();
            if (args) {
                auto text = [&](const char* key) -> const engine::EncodableValue* {
                    auto it = args->find(engine::EncodableValue(key));
                    return it == args->end() ? nullptr : &it->second;
                };
                if (const auto* reason = text(ch::kLocalizedReason)) {
                    if (const auto* s = reason->getIf<std::string>()) {
                        reasons.push_back(*s);
                    }
                }
                if (const auto* only = text(ch::kBiometricOnly)) {
                    lastBiometricOnly = only->getIf<bool>() && *only->getIf<bool>();
                }
                if (const auto* sticky = text(ch::kStickyAuth)) {
                    lastSticky = sticky->getIf<bool>() && *sticky->getIf<bool>();
                }
            }
            if (holdPrompts) {
                held_.push_back(std::move(result));
            } else if (failWith) {
                result->Error(*failWith, "injected failure");
            } else {
                result->Success(engine::EncodableValue(passes));
            }
        } else {
            result->NotImplemented();
        }
    }

    engine::MessageHub hub_{[](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }};
    std::vector<std::unique_ptr<engine::MethodResult>> held_;
};

}  // namespace testsupport
