// What the plugin asks the desktop, behind an interface so the channel's rules can be checked
// with a desktop in memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace local_auth {

struct AuthAnswer {
    enum class Status {
        kOk,
        kNotAvailable,  // the desktop offers no such check
        kFailed,        // the check itself failed
        kTimedOut,      // no answer in time
    };
    Status status = Status::kOk;
    bool value = false;              // the yes or no of a successful question
    std::vector<std::string> kinds;  // enrolled kinds, for GetEnrolledBiometrics
    std::string message;             // why, for the failures; never a secret

    static AuthAnswer Yes(bool value) { return {Status::kOk, value, {}, {}}; }
    static AuthAnswer Kinds(std::vector<std::string> kinds) {
        return {Status::kOk, false, std::move(kinds), {}};
    }
    static AuthAnswer Fail(Status status, std::string message) {
        return {status, false, {}, std::move(message)};
    }
};

using AnswerCallback = std::function<void(AuthAnswer answer)>;

class LocalAuthBackend {
public:
    virtual ~LocalAuthBackend() = default;
    // Each calls `done` exactly once, on the UI thread, possibly before it returns; `done` may
    // outlive the backend.
    virtual void CanCheckBiometrics(AnswerCallback done) = 0;
    virtual void IsDeviceSupported(AnswerCallback done) = 0;
    virtual void GetEnrolledBiometrics(AnswerCallback done) = 0;
    // Asks the desktop to check the user with its own dialog; yes when they passed it, no when
    // they cancelled or failed it.
    virtual void Authenticate(const std::string& reason, AnswerCallback done) = 0;
};

}  // namespace local_auth
