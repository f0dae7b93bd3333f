#include "secure_storage/secure_storage_handler.h"

#include <string>
#include <utility>

#include "channels/secure_storage.h"

namespace secure_storage {

namespace channel = channels::secure_storage;

namespace {

const std::string* TextEntry(const engine::EncodableMap& map, const char* name) {
    auto it = map.find(engine::EncodableValue(name));
    return it == map.end() ? nullptr : it->second.getIf<std::string>();
}

// The backend answers through a copyable callback; the result is shared by it so that the
// answer can be sent from whichever callback runs.
StoreCallback Answer(std::unique_ptr<engine::MethodResult> result) {
    std::shared_ptr<engine::MethodResult> shared = std::move(result);
    return [shared](StoreResult outcome) {
        switch (outcome.status) {
            case StoreResult::Status::kOk:
                if (outcome.value) {
                    shared->Success(engine::EncodableValue(std::move(*outcome.value)));
                } else {
                    shared->Success();
                }
                return;
            case StoreResult::Status::kNotFound:
                // Reading or deleting a key that holds nothing is not a failure.
                shared->Success();
                return;
            case StoreResult::Status::kUnavailable:
                shared->Error(channel::kErrorUnavailable, outcome.message);
                return;
            case StoreResult::Status::kFailed:
                shared->Error(channel::kErrorStoreFailed, outcome.message);
                return;
            case StoreResult::Status::kLocked:
                shared->Error(channel::kErrorLocked, outcome.message);
                return;
        }
        shared->Error(channel::kErrorStoreFailed, "The secure store gave an unknown answer");
    };
}

}  // namespace

void HandleSecureStorageCall(const engine::MethodCall& call,
                             std::unique_ptr<engine::MethodResult> result,
                             SecureStorageBackend& backend) {
    const bool read = call.method == channel::kRead;
    const bool write = call.method == channel::kWrite;
    const bool remove = call.method == channel::kDelete;
    if (!read && !write && !remove) {
        result->NotImplemented();
        return;
    }
    const auto* arguments = call.arguments.getIf<engine::EncodableMap>();
    const std::string* key = arguments ? TextEntry(*arguments, channel::kKey) : nullptr;
    const std::string* value = arguments ? TextEntry(*arguments, channel::kValue) : nullptr;
    if (!key || (write && !value)) {
        result->Error(channel::kErrorBadArguments,
                      write ? "write needs the texts \"key\" and \"value\""
                            : call.method + " needs the text \"key\"");
        return;
    }
    if (read) {
        backend.Read(*key, Answer(std::move(result)));
    } else if (write) {
        backend.Write(*key, *value, Answer(std::move(result)));
    } else {
        backend.Delete(*key, Answer(std::move(result)));
    }
}

void InstallSecureStorageChannel(engine::BinaryMessenger* messenger,
                                 std::shared_ptr<SecureStorageBackend> backend) {
    // The handler is installed on the messenger itself rather than through a MethodChannel
    // object: a channel removes its handler when destroyed, so it would have to outlive the
    // messenger's handler table, and the registrar offers the plugin nothing to keep it in.
    // This way the messenger owns the handler and, with it, the backend; both go with it.
    messenger->SetMessageHandler(
        channel::kName, [backend = std::move(backend)](const uint8_t* data, size_t size,
                                                       engine::BinaryReply reply) {
            auto result = std::make_unique<engine::MethodResult>(std::move(reply));
            auto call = engine::StandardMethodCodec::DecodeMethodCall(data, size);
            if (!call) {
                result->NotImplemented();
                return;
            }
            HandleSecureStorageCall(*call, std::move(result), *backend);
        });
}

}  // namespace secure_storage
