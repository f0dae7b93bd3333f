/*
 * Builds crash reports as JSON events and posts them over HTTPS to the service named by a DSN. The
 * constructor parses the DSN once, and its parts then give both the upload URL and the credentials
 * in the request. An event starts in makeEvent; makeCrashEvent builds on that result with the
 * crash's own time, stack and loaded images. The caller hands the finished event to capture, which
 * lets the beforeSend hook change or drop it, wraps it with envelope and waits for the reply or
 * the timeout. A failed upload comes back as false, not as an exception.
 */
#include "services/sentry_client.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "config/app_version.h"
#include "utils/clock.h"
#include "utils/one_shot.h"
#include "utils/scheduler.h"

namespace app {

using nlohmann::ordered_json;

std::optional<SentryDsn> SentryDsn::parse(const QString& text) {
    // StrictMode rejects malformed text that Qt's tolerant mode would repair, so a mistyped DSN
    // fails here and not at the first upload.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme();
    const bool local = scheme == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
    if (scheme != QLatin1String("https") && !local) {
        return std::nullopt;
    }
    QString path = url.path();
    // The last segment is the project and whatever precedes it is kept as a prefix: "/relay/42"
    // gives path "/relay" and project "42", while "/42" gives an empty path. A trailing slash
    // leaves the project empty, which then fails the numeric check.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return std::nullopt;
    }
    SentryDsn dsn;
    dsn.projectId = path.mid(slash + 1);
    dsn.path = path.left(slash);
    bool numeric = false;
    dsn.projectId.toLongLong(&numeric);
    if (!numeric) {
        return std::nullopt;
    }
    dsn.scheme = scheme;
    dsn.publicKey = url.userName();
    dsn.host = url.host();
    // This is -1 when the DSN names no port; setPort(-1) later leaves it out again, so the
    // scheme's default applies.
    dsn.port = url.port();
    return dsn;
}

// With path "/relay" and project "42" the result ends in "/relay/api/42/envelope/". The key is not
// part of this URL; capture sends it in a header.
QUrl SentryDsn::envelopeUrl() const {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    url.setPath(path + QStringLiteral("/api/") + projectId + QStringLiteral("/envelope/"));
    return url;
}

// Rebuilt from the parsed fields, not from the original text: parse does not keep a password, so
// none can reach the envelope header.
QString SentryDsn::publicText() const {
    QUrl url;
    url.setScheme(scheme);
    url.setUserName(publicKey);
    url.setHost(host);
    url.setPort(port);
    url.setPath(path + QLatin1Char('/') + projectId);
    return url.toString();
}

// Throws std::invalid_argument for a DSN that parse refuses, so every constructed client has a
// usable dsn_ and the other methods need not check it.
SentryClient::SentryClient(SentryOptions options) : options_(std::move(options)) {
    std::optional<SentryDsn> dsn = SentryDsn::parse(options_.dsn);
    if (!dsn) {
        throw std::invalid_argument("the crash-report DSN is not one this client accepts");
    }
    dsn_ = std::move(*dsn);
}

ordered_json SentryClient::makeEvent(const QString& type, const QString& value) const {
    ordered_json event = ordered_json::object();
    // Id128 gives 32 hex digits without braces or dashes.
    event["event_id"] = QUuid::createUuid().toString(QUuid::Id128).toStdString();
    event["timestamp"] = QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Qt::UTC)
                             .toString(Qt::ISODateWithMs)
                             .toStdString();
    event["platform"] = "native";
    event["level"] = "error";
    event["logger"] = "brantholm";
    event["release"] = options_.release.toStdString();
    if (options_.distribution) {
        event["dist"] = options_.distribution->toStdString();
    }
    event["environment"] = options_.environment.toStdString();
    event["sdk"] = {{"name", kClientName}, {"version", version::kVersionName}};
    ordered_json exception = ordered_json::object();
    exception["type"] = type.toStdString();
    exception["value"] = value.toStdString();
    exception["mechanism"] = {{"type", "generic"}, {"handled", false}};
    // "values" must stay an array even with its single exception, because makeCrashEvent reaches
    // into values[0].
    event["exception"] = {{"values", ordered_json::array({exception})}};
    return event;
}

namespace {

std::string hexAddress(uint64_t address) {
    return "0x" + QString::number(address, 16).toStdString();
}

}  // namespace

// Uses the first 16 bytes of the build ID, padding a shorter one with zeros. Bytes 00 01 02 ... 0f
// become 03020100-0504-0706-0809-0a0b0c0d0e0f: the first three fields are reversed, the last eight
// bytes keep their order.
QString SentryClient::elfDebugId(const QByteArray& buildId) {
    QByteArray bytes = buildId.left(16);
    bytes.append(QByteArray(16 - bytes.size(), '\0'));
    // The GUID's first three fields are little-endian numbers.
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    const QByteArray hex = bytes.toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                               hex.mid(16, 4) + '-' + hex.mid(20, 12));
}

ordered_json SentryClient::makeCrashEvent(const QString& type, const QString& value,
                                          ordered_json mechanism, int64_t timeMs,
                                          const SentryStack& stack) const {
    ordered_json event = makeEvent(type, value);
    // The report may be built long after the crash, so the time set by makeEvent is replaced with
    // the caller's.
    event["timestamp"] =
        QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    event["level"] = "fatal";
    event["exception"]["values"][0]["mechanism"] = std::move(mechanism);
    // Without addresses the event carries neither a stacktrace nor the image list, even if images
    // were supplied.
    if (stack.addresses.empty()) {
        return event;
    }
    // The service lists frames caller first, the crashing one last.
    ordered_json frames = ordered_json::array();
    for (auto at = stack.addresses.rbegin(); at != stack.addresses.rend(); ++at) {
        ordered_json frame = ordered_json::object();
        frame["instruction_addr"] = hexAddress(*at);
        for (const SentryImage& image : stack.images) {
            // The first comparison must come first: the subtraction is unsigned and would wrap for
            // an address below the image. The end is inclusive, so an image at 0x1000 of size
            // 0x200 still takes 0x1200. The first match in list order wins.
            if (*at >= image.address && *at - image.address <= image.size) {
                frame["package"] = image.codeFile.toStdString();
                break;
            }
        }
        frames.push_back(std::move(frame));
    }
    event["exception"]["values"][0]["stacktrace"] = {{"frames", std::move(frames)}};
    ordered_json images = ordered_json::array();
    for (const SentryImage& image : stack.images) {
        ordered_json entry = ordered_json::object();
        entry["type"] = "elf";
        entry["code_file"] = image.codeFile.toStdString();
        if (!image.buildId.isEmpty()) {
            // The code ID keeps the whole build ID in its original byte order, unlike the debug ID
            // derived from it.
            entry["code_id"] = image.buildId.toHex().toStdString();
            entry["debug_id"] = elfDebugId(image.buildId).toStdString();
        }
        entry["image_addr"] = hexAddress(image.address);
        entry["image_size"] = image.size;
        images.push_back(std::move(entry));
    }
    event["debug_meta"] = {{"images", std::move(images)}};
    return event;
}

// Three lines: envelope header, item header, event. dump() without indentation escapes line breaks
// inside strings, so the body stays on one line. The length counts the bytes of that same
// serialized text, so the body must not be serialized again or altered afterwards.
QByteArray SentryClient::envelope(const ordered_json& event) const {
    const std::string body = event.dump();
    ordered_json header = ordered_json::object();
    header["event_id"] = event.value("event_id", std::string());
    header["dsn"] = dsn_.publicText().toStdString();
    header["sent_at"] = QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Qt::UTC)
                            .toString(Qt::ISODateWithMs)
                            .toStdString();
    ordered_json item = ordered_json::object();
    item["type"] = "event";
    item["length"] = body.size();
    item["content_type"] = "application/json";
    const std::string text = header.dump() + "\n" + item.dump() + "\n" + body + "\n";
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Gives true only for a 2xx answer; a dropped event, a timeout and any exception all give false.
// Members are read only before the wait, and the event is taken by value so that the coroutine
// owns it.
QCoro::Task<bool> SentryClient::capture(ordered_json event) {
    try {
        if (options_.beforeSend) {
            // The event is moved into the hook, so only what the hook returns may be used from
            // here on.
            std::optional<ordered_json> kept = options_.beforeSend(std::move(event));
            if (!kept) {
                co_return false;
            }
            event = std::move(*kept);
        }
        QNetworkRequest request(dsn_.envelopeUrl());
        request.setRawHeader("Content-Type", "application/x-sentry-envelope");
        request.setRawHeader("X-Sentry-Auth",
                             QStringLiteral("Sentry sentry_version=7, sentry_client=%1/%2, "
                                            "sentry_key=%3")
                                 .arg(QString::fromLatin1(kClientName),
                                      QString::fromLatin1(version::kVersionName), dsn_.publicKey)
                                 .toUtf8());
        // Redirects are not followed, so the event and key go only to the configured host; a 302
        // counts as a failure.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // The manager owns the reply and must live until the status has been read.
        auto manager = std::make_unique<QNetworkAccessManager>();
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = manager->post(request, envelope(event));
        OneShot<bool> race;
        QObject::connect(reply, &QNetworkReply::finished, reply, [race] { race.finish(true); });
        const std::unique_ptr<Scheduler::Pending> timer =
            Scheduler::instance().startOneShot(kTimeout, [race] { race.finish(false); });
        const bool finished = co_await race;
        if (!finished) {
            // abort() emits finished, so the reply's handler runs once more here, after the
            // outcome was already taken as false.
            reply->abort();
            co_return false;
        }
        // When no HTTP response arrived the attribute is unset and converts to 0, so network
        // errors need no check of their own.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        co_return status >= 200 && status < 300;
    } catch (...) {
        co_return false;
    }
}

}  // namespace app
