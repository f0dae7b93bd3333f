// The required-update check: the update schema on the product web host, and whether it names a
// newer version for this platform.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

// A required update: the version the schema names and where to download it.
struct AppUpdateOffer {
    QString version;
    QString url;  // trimmed, an absolute https address with a host

    bool operator==(const AppUpdateOffer&) const = default;
};

class AppUpdateService {
public:
    AppUpdateService() = delete;

    // Where the schema is asked for and how long the whole answer may take.
    struct Endpoint {
        QUrl webHost;
        std::chrono::milliseconds deadline = kDeadline;
        // For a local test server: plain http to a loopback host. Every other host needs https.
        bool allowLoopbackHttp = false;
        // Starts the deadline: `expire` is to run once `deadline` has passed. Empty: a timer of
        // the event loop. Tests run it in their own time.
        std::function<void(std::chrono::milliseconds deadline, std::function<void()> expire)>
            startDeadline = {};
    };

    // Against the installation's web host; an offer when this platform needs a newer version.
    // Never fails: every failure gives none.
    static QCoro::Task<std::optional<AppUpdateOffer>> check();
    static QCoro::Task<std::optional<AppUpdateOffer>> check(Endpoint endpoint);

    static std::optional<AppUpdateOffer> offerFor(const QString& runningVersion,
                                                  const QString& platformName,
                                                  const nlohmann::ordered_json& schema);

    // Compares the dotted numbers before any "+" or "-"; missing positions count as 0.
    static bool isVersionLower(const QString& a, const QString& b);

    static QString currentPlatformName();

    // Only an absolute https address with a host is ever offered or opened.
    static bool isOpenableAddress(const QString& url);

    // Tests that build screens around the gate turn the check off here; nothing in the
    // environment does, so no build of the program can be talked out of the check.
    static void setCheckDisabledForTesting(bool disabled);
    static constexpr const char* kSchemaPath = "/schema.json";
    static constexpr std::chrono::milliseconds kDeadline{10000};
    static constexpr qint64 kMaxSchemaSize = 64 * 1024;
};

}  // namespace app
