/*
 * Fetches a small JSON schema and turns it into an update offer or nothing. check() vets the host,
 * sends one request and races the reply against a deadline. Only a complete answer with status 200
 * and within the size limit reaches the parser and then offerFor, which picks the platform's entry
 * and compares versions. A failed request gives the same empty result as an up-to-date program, so
 * callers cannot tell the two apart.
 */
#include "services/app_update_service.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/app_version.h"
#include "config/installation_settings.h"
#include "config/platform_profile.h"
#include "utils/one_shot.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// The value written out as text; null counts as absent.
std::optional<QString> textForm(const Json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    // Numbers keep their JSON spelling, so a version written as the number 2.5 reads as "2.5".
    return QString::fromStdString(value.dump());
}

// A missing key and an explicit null give the same empty result, so callers cover both with one
// value_or.
std::optional<QString> member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    return textForm(*it);
}

// Cuts at the first plus, then at the first dash: "1.4.0-beta+7" becomes "1.4.0" and gives 1, 4,
// 0. A piece that is not a number counts as 0, so "1.x.3" gives 1, 0, 3. Empty text gives an empty
// list.
std::vector<qlonglong> versionNumbers(const QString& version) {
    QString core = version.section(QLatin1Char('+'), 0, 0);
    core = core.section(QLatin1Char('-'), 0, 0).trimmed();
    std::vector<qlonglong> numbers;
    if (core.isEmpty()) {
        return numbers;
    }
    for (const QString& piece : core.split(QLatin1Char('.'))) {
        bool ok = false;
        const qlonglong number = piece.toLongLong(&ok);
        numbers.push_back(ok ? number : 0);
    }
    return numbers;
}

bool isAllowedWebHost(const AppUpdateService::Endpoint& endpoint) {
    const QUrl& host = endpoint.webHost;
    if (!host.isValid() || host.isRelative() || host.host().isEmpty()) {
        return false;
    }
    if (host.scheme() == QLatin1String("https")) {
        return true;
    }
    return endpoint.allowLoopbackHttp && host.scheme() == QLatin1String("http") &&
           QHostAddress(host.host()).isLoopback();
}

bool& CheckDisabled() {
    static bool disabled = false;
    return disabled;
}

}  // namespace

void AppUpdateService::setCheckDisabledForTesting(bool disabled) {
    CheckDisabled() = disabled;
}

QCoro::Task<std::optional<AppUpdateOffer>> AppUpdateService::check() {
    return check(Endpoint{QUrl(InstallationSettings::current().webHost), kDeadline, false});
}

QCoro::Task<std::optional<AppUpdateOffer>> AppUpdateService::check(Endpoint endpoint) {
    // Decided before a request exists, so a disabled check or a refused host causes no network
    // traffic.
    if (CheckDisabled() || !isAllowedWebHost(endpoint)) {
        co_return std::nullopt;
    }

    // The schema path starts with a slash, so it replaces any path of the web host instead of
    // being appended to it.
    QNetworkRequest request(endpoint.webHost.resolved(QUrl(QString::fromLatin1(kSchemaPath))));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Cache-Control", "no-cache");
    // A redirect is a status other than 200, so it is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    // The manager is the reply's parent: when it goes at a normal return, the reply goes with it.
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager->get(request);
    // Looks at the announced length and at the bytes already buffered, because a reply may
    // announce no length. Nothing is read before the end, so bytesAvailable is the whole body so
    // far. Exactly 65536 bytes still pass.
    const auto tooLarge = [reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return reply->bytesAvailable() > kMaxSchemaSize ||
               (length.isValid() && length.toLongLong() > kMaxSchemaSize);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        if (tooLarge()) {
            // Aborting makes the reply finish with an error, which ends the race at once and gives
            // no offer below.
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] {
        if (tooLarge()) {
            reply->abort();
        }
    });

    // Whichever comes first: the whole answer, or the deadline.
    OneShot<bool> race;
    QObject::connect(reply, &QNetworkReply::finished, reply, [race] { race.finish(true); });
    auto expire = [race] { race.finish(false); };
    if (endpoint.startDeadline) {
        endpoint.startDeadline(endpoint.deadline, expire);
    } else {
        // With the manager as context object, the timer is dropped when an early answer lets the
        // manager go.
        QTimer::singleShot(endpoint.deadline, manager.get(), expire);
    }
    const bool finished = co_await race;
    if (!finished) {
        // The request goes on; its answer is ignored, and the manager goes once it ends.
        QNetworkAccessManager* lingering = manager.release();
        // The size checks stay connected to the reply, so the ignored download is still cut off at
        // the limit.
        QObject::connect(reply, &QNetworkReply::finished, lingering, &QObject::deleteLater);
        co_return std::nullopt;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without a status gives 0 here and is refused like any other status than 200.
    if (reply->error() != QNetworkReply::NoError || status != 200 || tooLarge()) {
        co_return std::nullopt;
    }
    const QByteArray body = reply->readAll();
    if (body.size() > kMaxSchemaSize) {
        co_return std::nullopt;
    }
    try {
        const Json schema = Json::parse(body.constData(), body.constData() + body.size());
        co_return offerFor(QString::fromLatin1(version::kVersionName), currentPlatformName(),
                           schema);
    } catch (...) {
        co_return std::nullopt;
    }
}

// The first entry with the platform's name decides alone: if its address is unusable or its
// version not newer, later duplicates are not tried. Only the entry's name is lowercased, so
// platformName must already be lowercase. An entry without a version takes the schema's top-level
// one: running 1.2.0 with a top-level 1.3.0 offers 1.3.0.
std::optional<AppUpdateOffer> AppUpdateService::offerFor(const QString& runningVersion,
                                                         const QString& platformName,
                                                         const nlohmann::ordered_json& schema) {
    if (!schema.is_object()) {
        return std::nullopt;
    }
    const std::optional<QString> fallback = member(schema, "version");
    const auto platforms = schema.find("platforms");
    if (platforms == schema.end() || !platforms->is_array()) {
        return std::nullopt;
    }
    for (const Json& entry : *platforms) {
        if (!entry.is_object()) {
            continue;
        }
        if (member(entry, "name").value_or(QString()).toLower() != platformName) {
            continue;
        }
        const QString url = member(entry, "url").value_or(QString()).trimmed();
        if (url.isEmpty() || !isOpenableAddress(url)) {
            return std::nullopt;
        }
        QString version = member(entry, "version").value_or(QString()).trimmed();
        if (version.isEmpty()) {
            version = fallback.value_or(QString()).trimmed();
        }
        if (version.isEmpty() || !isVersionLower(runningVersion, version)) {
            return std::nullopt;
        }
        return AppUpdateOffer{version, url};
    }
    return std::nullopt;
}

// The first differing position decides, by number and not by text: 1.9 is lower than 1.10 because
// 9 is less than 10. 1.2 equals 1.2.0, and equal versions answer false, so the running version is
// never offered to itself.
bool AppUpdateService::isVersionLower(const QString& a, const QString& b) {
    const std::vector<qlonglong> left = versionNumbers(a);
    const std::vector<qlonglong> right = versionNumbers(b);
    const size_t length = std::max(left.size(), right.size());
    for (size_t i = 0; i < length; ++i) {
        const qlonglong x = i < left.size() ? left[i] : 0;
        const qlonglong y = i < right.size() ? right[i] : 0;
        if (x != y) {
            return x < y;
        }
    }
    return false;
}

QString AppUpdateService::currentPlatformName() {
    return QString::fromLatin1(platform::kLowerName);
}

bool AppUpdateService::isOpenableAddress(const QString& url) {
    // Strict mode rejects malformed text that the default mode would repair, so the text passed on
    // is the one that was checked.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.isRelative() && parsed.scheme() == QLatin1String("https") &&
           !parsed.host().isEmpty();
}

}  // namespace app
