// Where the plugin keeps its secrets, behind an interface so the channel's rules can be checked
// with a store in memory.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace secure_storage {

struct StoreResult {
    enum class Status {
        kOk,
        kNotFound,     // nothing is stored under the key
        kUnavailable,  // no secret service answers
        kFailed,       // the store answered with an error
        kLocked,       // the value is in a locked keyring that was not unlocked
    };
    Status status = Status::kOk;
    std::optional<std::string> value;  // what a successful read found
    std::string message;               // why, for kUnavailable, kFailed and kLocked; never a value

    bool operator==(const StoreResult&) const = default;

    static StoreResult Ok(std::optional<std::string> value = std::nullopt) {
        return {Status::kOk, std::move(value), {}};
    }
    static StoreResult NotFound() { return {Status::kNotFound, std::nullopt, {}}; }
    static StoreResult Unavailable(std::string message) {
        return {Status::kUnavailable, std::nullopt, std::move(message)};
    }
    static StoreResult Failed(std::string message) {
        return {Status::kFailed, std::nullopt, std::move(message)};
    }
    static StoreResult Locked(std::string message) {
        return {Status::kLocked, std::nullopt, std::move(message)};
    }
};

using StoreCallback = std::function<void(StoreResult result)>;

class SecureStorageBackend {
public:
    virtual ~SecureStorageBackend() = default;
    // Each operation calls `done` exactly once, on the UI thread, possibly before it returns.
    // `done` may outlive the backend.
    virtual void Read(const std::string& key, StoreCallback done) = 0;
    virtual void Write(const std::string& key, const std::string& value, StoreCallback done) = 0;
    virtual void Delete(const std::string& key, StoreCallback done) = 0;
};

}  // namespace secure_storage
