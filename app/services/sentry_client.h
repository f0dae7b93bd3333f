// A small client of the Sentry service: it reads a DSN, makes the event JSON of an error, lets a
// hook edit or drop the event, and posts it in an envelope to the project's envelope endpoint.
//
// Contract:
// - A DSN is "<scheme>://<public key>[:<secret>]@<host>[:<port>]/[<path>/]<project id>"; only
//   https, or plain http to this machine, is accepted. The envelope goes to
//   "<scheme>://<host>[:<port>]/[<path>/]api/<project id>/envelope/" with the header
//   "X-Sentry-Auth" naming the public key; the secret part is never sent.
// - An event carries its id, time, level, platform, the release, distribution and environment
//   it was started with, this client's name and version, and the exception (type and text).
//   A crash's event also carries the crashed thread's stack as the exception's stack trace
//   (instruction addresses, caller first) and the modules it passes through as debug images
//   (ELF: build id as code id and debug id, load address, size, and the file name alone as
//   code file), so the service can symbolicate it with the modules' debug files. Nothing else
//   is collected: no host name, no environment variables, no argument list, no user, no memory
//   and no path.
// - Every event passes the before-send hook; none from the hook drops it. Requests follow no
//   redirect and give up after kTimeout.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace app {

struct SentryDsn {
    QString scheme;
    QString publicKey;
    QString host;
    int port = -1;
    QString path;  // "" or "/a/b" without a final "/"
    QString projectId;

    // None for anything that is not a DSN of the form above.
    static std::optional<SentryDsn> parse(const QString& text);
    QUrl envelopeUrl() const;
    // The DSN as the envelope header names it, without the secret.
    QString publicText() const;
};

// A module of a crashed process, as the event's debug image.
struct SentryImage {
    QString codeFile;  // the file name alone
    QByteArray buildId;
    uint64_t address = 0;
    uint64_t size = 0;
};

// The stack of a crashed thread: its instruction addresses, innermost first, and the modules
// they lie in.
struct SentryStack {
    std::vector<uint64_t> addresses;
    std::vector<SentryImage> images;
};

struct SentryOptions {
    QString dsn;
    QString release;
    std::optional<QString> distribution;
    QString environment;
    double replaysSessionSampleRate = 0.0;
    double replaysOnErrorSampleRate = 0.0;
    std::function<std::optional<nlohmann::ordered_json>(nlohmann::ordered_json event)> beforeSend;
};

class SentryClient {
public:
    static constexpr const char* kClientName = "brantholm.native";
    static constexpr std::chrono::milliseconds kTimeout{30000};

    // Throws std::invalid_argument for a DSN this client does not accept.
    explicit SentryClient(SentryOptions options);

    const SentryOptions& options() const { return options_; }

    // The event of an error that nothing handled.
    nlohmann::ordered_json makeEvent(const QString& type, const QString& value) const;
    // The event of a crash of an earlier run at `timeMs`: level "fatal", with the mechanism that
    // caught it ("signalhandler" with the signal's number and name, or "terminate") and, when
    // `stack` has addresses, the stack trace and the debug images.
    nlohmann::ordered_json makeCrashEvent(const QString& type, const QString& value,
                                          nlohmann::ordered_json mechanism, int64_t timeMs,
                                          const SentryStack& stack = {}) const;
    // The debug id the service gives an ELF module: its build id's first 16 bytes as a GUID
    // (the first three fields read little-endian), padded with zeros.
    static QString elfDebugId(const QByteArray& buildId);
    // The envelope that carries `event`.
    QByteArray envelope(const nlohmann::ordered_json& event) const;

    // Passes the event through the hook and posts it; true when the service took it. Never
    // throws.
    QCoro::Task<bool> capture(nlohmann::ordered_json event);

private:
    SentryOptions options_;
    SentryDsn dsn_;
};

}  // namespace app
