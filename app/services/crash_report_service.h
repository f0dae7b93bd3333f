// Crash reports: errors that nothing handled go to the Sentry service through our own client,
// while the user allows it (the settings record's privacy.analyticsEnabled, on by default) and
// a destination (the DSN setting) is configured. Every event passes prepareEvent, which drops it
// while reports are off and otherwise takes personal data out of it (CrashReportPolicy).
//
// Contract:
// - start reads the stored flag; with reports allowed it initialises the client once per
//   process (release "korvane@<version>+<build>", distribution the build, environment the
//   edition or "unknown") and enables sending. Nothing here throws or logs what it reports.
// - setEnabled(false) only stops sending; setEnabled(true) runs start again, which reads the
//   flag the settings page has just stored.
// - Crashes of the process itself (fatal signals, std::terminate) are recorded in a file while
//   reports are enabled (CrashRecorder, at the place setCrashRecordPath names; none by default,
//   so nothing is armed). Every start takes the record left by an earlier run: while enabled it
//   becomes a "fatal" event that passes prepareEvent and is sent in the background; the record
//   is removed in every case, also while reports are off, so no crash is reported twice.
// - migrateLegacyDefaultOn switches the stored flag on once per installation, for the anonymous
//   record and the signed-in account's; records that are absent or unreadable are left alone.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace app {

class SentryClient;
struct SentryOptions;

class CrashReportService {
public:
    static constexpr const char* kMigrationKey = "analytics_default_on_migrated_v1";

    static CrashReportService& instance();

    bool initialized() const { return initialized_; }
    bool enabled() const { return enabled_; }
    // The client's configuration once it is initialised.
    const SentryOptions* options() const;

    QCoro::Task<> start();
    QCoro::Task<> setEnabled(bool value);

    // Hands an error that nothing handled to the client (only while enabled); completes when
    // the report was sent or dropped.
    QCoro::Task<bool> capture(QString type, QString value);

    static QCoro::Task<> migrateLegacyDefaultOn();
    static QCoro::Task<bool> loadAnalyticsEnabled();
    // The event to send, or none while reports are off.
    static std::optional<nlohmann::ordered_json> prepareEvent(nlohmann::ordered_json event);
    static nlohmann::ordered_json scrubEvent(nlohmann::ordered_json event);

    // The release text for a version and build; "korvane" without them.
    static QString releaseName(const std::optional<QString>& version,
                               const std::optional<QString>& build);

    // Where crashes are recorded; "" (the default) records none.
    static void setCrashRecordPath(QString path);
    static QString crashRecordPath();

    // Back to the state of a new process, for tests.
    static void resetForTesting();

private:
    CrashReportService() = default;
    QCoro::Task<> initializeClient();
    // Arms or disarms the recorder as `enabled_` says and reports an earlier run's crash.
    void takeCrashRecord();

    bool initialized_ = false;
    bool enabled_ = false;
    std::shared_ptr<SentryClient> client_;
};

}  // namespace app
