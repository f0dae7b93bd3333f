/*
 * Reads, writes and deletes secrets by sending method calls over the engine's messenger and
 * waiting for the response. Each operation packs its arguments into a map, awaits the shared call
 * helper and turns any response other than success into a SecureStorageError. One process-wide
 * pointer decides which store callers get: an installed one, or the channel store created on first
 * need.
 */
#include "services/secure_storage.h"

#include "channels/secure_storage.h"
#include "services/app_binding.h"
#include "utils/channel_call.h"

namespace app {

namespace {

SecureStorage*& Installed() {
    static SecureStorage* storage = nullptr;
    return storage;
}

namespace ch = channels::secure_storage;

engine::EncodableValue KeyArguments(const QString& key) {
    engine::EncodableMap arguments;
    arguments.emplace(engine::EncodableValue(ch::kKey), key.toStdString());
    return arguments;
}

// A missing plugin gets the unavailable code, so callers test for it with unavailable() like any
// other such error; other codes pass through unchanged, which is what locked() relies on.
[[noreturn]] void ThrowFor(const engine::MethodResponse& response) {
    if (response.kind == engine::MethodResponse::Kind::kNotImplemented) {
        throw SecureStorageError(QString::fromLatin1(ch::kErrorUnavailable),
                                 QStringLiteral("The secure storage plugin is not available"));
    }
    throw SecureStorageError(
        QString::fromStdString(response.errorCode),
        QString::fromStdString(response.errorMessage.value_or("The secure storage failed")));
}

QCoro::Task<engine::MethodResponse> Call(const char* method, engine::EncodableValue args) {
    co_return co_await MethodCallAwaitable(AppBinding::messenger(), ch::kName, method,
                                           std::move(args));
}

}  // namespace

bool SecureStorageError::unavailable() const {
    return code_ == QLatin1String(ch::kErrorUnavailable);
}

bool SecureStorageError::locked() const {
    return code_ == QLatin1String(ch::kErrorLocked);
}

SecureStorage& SecureStorage::instance() {
    if (!Installed()) {
        static ChannelSecureStorage channelStorage;
        Installed() = &channelStorage;
    }
    return *Installed();
}

void SecureStorage::setInstance(SecureStorage* storage) {
    // Only the pointer is kept, so the installed store must outlive its use. Passing null makes
    // the next instance() call fall back to the channel store.
    Installed() = storage;
}

QCoro::Task<std::optional<QString>> ChannelSecureStorage::read(const QString& key) {
    // The key is a reference, which a coroutine frame does not copy; it is read only here, before
    // the first suspension, and must not be used after it.
    const auto response = co_await Call(ch::kRead, KeyArguments(key));
    if (response.kind != engine::MethodResponse::Kind::kSuccess) {
        ThrowFor(response);
    }
    // A null answer means the key is absent; an empty string is a stored value and is returned as
    // such.
    if (response.value.IsNull()) {
        co_return std::nullopt;
    }
    const auto* text = response.value.getIf<std::string>();
    if (!text) {
        throw SecureStorageError(QString::fromLatin1(ch::kErrorStoreFailed),
                                 QStringLiteral("The secure storage answered with no text"));
    }
    co_return QString::fromStdString(*text);
}

QCoro::Task<> ChannelSecureStorage::write(const QString& key, const QString& value) {
    // Built before the co_await: g++ 12 mishandles braced temporaries inside one.
    engine::EncodableMap arguments;
    arguments.emplace(engine::EncodableValue(ch::kKey), key.toStdString());
    arguments.emplace(engine::EncodableValue(ch::kValue), value.toStdString());
    const auto response = co_await Call(ch::kWrite, std::move(arguments));
    if (response.kind != engine::MethodResponse::Kind::kSuccess) {
        ThrowFor(response);
    }
}

QCoro::Task<> ChannelSecureStorage::remove(const QString& key) {
    const auto response = co_await Call(ch::kDelete, KeyArguments(key));
    if (response.kind != engine::MethodResponse::Kind::kSuccess) {
        ThrowFor(response);
    }
}

}  // namespace app
