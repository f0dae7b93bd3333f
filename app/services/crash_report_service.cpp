/*
 * Runs crash reporting for the process: it decides from the stored setting and the configured
 * destination whether to send, owns the client, and passes on the crash an earlier run left
 * behind. start() settles enabled_ and client_ first and then calls takeCrashRecord(), which
 * depends on both. Later reports go through capture(), and the client calls back into
 * prepareEvent(), which reads enabled_ from the shared instance. Switching off keeps the client,
 * so switching on again reuses it.
 */
#include "services/crash_report_service.h"

#include <QStringList>

#include "config/app_config.h"
#include "models/vo/settings/settings_storage.h"
#include "models/vo/settings/settings_vo.h"
#include "services/account_store.h"
#include "services/crash_record.h"
#include "services/crash_report_policy.h"
#include "services/package_info.h"
#include "services/preference_store.h"
#include "services/sentry_client.h"
#include "services/settings_store.h"
#include "utils/detached_task.h"

namespace app {

namespace {

// Hands out the pointer itself by reference, so that instance() can fill it and resetForTesting()
// can empty it.
CrashReportService*& Instance() {
    static CrashReportService* service = nullptr;
    return service;
}

// Kept outside the service object, so the path can be set before instance() has created one.
QString& RecordPath() {
    static QString path;
    return path;
}

// Both parameters are taken by value because the task runs detached: its frame has to own the
// client and the record after takeCrashRecord() has returned.
QCoro::Task<> SendCrash(std::shared_ptr<SentryClient> client, CrashRecord record) {
    nlohmann::ordered_json mechanism = {{"type", "terminate"}, {"handled", false}};
    if (record.kind == CrashRecord::Kind::Signal) {
        mechanism = {
            {"type", "signalhandler"},
            {"handled", false},
            {"meta",
             {{"signal", {{"number", record.signal}, {"name", record.type.toStdString()}}}}}};
    }
    // The record's modules and offsets as the service takes them: addresses and images.
    SentryStack stack;
    for (const CrashRecord::Module& module : record.modules) {
        stack.images.push_back({module.name, module.buildId, module.address, module.size});
    }
    // A frame in a module at 0x7000 with offset 0x120 gives the address 0x7120. With module -1 the
    // offset is already the address. Any other index must lie within record.modules.
    for (const CrashRecord::Frame& frame : record.frames) {
        stack.addresses.push_back(
            frame.module < 0 ? frame.offset : record.modules[frame.module].address + frame.offset);
    }
    co_await client->capture(client->makeCrashEvent(record.type, record.value, std::move(mechanism),
                                                    record.timeMs, stack));
}

}  // namespace

CrashReportService& CrashReportService::instance() {
    CrashReportService*& service = Instance();
    if (!service) {
        service = new CrashReportService();
    }
    return *service;
}

void CrashReportService::resetForTesting() {
    delete Instance();
    Instance() = nullptr;
    CrashRecorder::disarm();
}

void CrashReportService::setCrashRecordPath(QString path) {
    RecordPath() = std::move(path);
}

QString CrashReportService::crashRecordPath() {
    return RecordPath();
}

void CrashReportService::takeCrashRecord() {
    if (enabled_) {
        CrashRecorder::arm(RecordPath());
    } else {
        CrashRecorder::disarm();
    }
    // Taken in both states, since reading is also what removes the file; the record is simply
    // dropped when there is no enabled client to send it.
    std::optional<CrashRecord> record = CrashRecorder::take(RecordPath());
    if (record && enabled_ && client_) {
        startDetached(SendCrash(client_, std::move(*record)), QStringLiteral("Crash report"));
    }
}

const SentryOptions* CrashReportService::options() const {
    return client_ ? &client_->options() : nullptr;
}

QString CrashReportService::releaseName(const std::optional<QString>& version,
                                        const std::optional<QString>& build) {
    // Both parts are needed: version 1.2 with build 34 ends in "@1.2+34", but a version without a
    // build gives the bare name.
    if (!version || !build) {
        return QStringLiteral("korvane");
    }
    return QStringLiteral("korvane@") + *version + QLatin1Char('+') + *build;
}

QCoro::Task<bool> CrashReportService::loadAnalyticsEnabled() {
    try {
        const SettingsVO settings = co_await SettingsStore::loadCurrent();
        co_return settings.privacy.analyticsEnabled;
    } catch (...) {
        co_return SettingsVO::defaults().privacy.analyticsEnabled;
    }
}

QCoro::Task<> CrashReportService::start() {
    const bool flag = co_await loadAnalyticsEnabled();
    // A refusal leaves client_ and initialized_ as they are, so a later start() takes the second
    // branch and builds no second client.
    if (!CrashReportPolicy::shouldEnable(flag, AppConfig::sentryDsn())) {
        enabled_ = false;
    } else if (initialized_) {
        enabled_ = true;
    } else {
        try {
            co_await initializeClient();
            // initializeClient() can return without a client and without throwing, so success is
            // read from client_.
            initialized_ = client_ != nullptr;
            enabled_ = initialized_;
        } catch (...) {
            client_.reset();
            initialized_ = false;
            enabled_ = false;
        }
    }
    takeCrashRecord();
}

QCoro::Task<> CrashReportService::initializeClient() {
    const std::optional<QString> dsn = AppConfig::sentryDsn();
    if (!dsn) {
        co_return;
    }
    std::optional<QString> version;
    std::optional<QString> build;
    try {
        const PackageInfo package = co_await PackageInfo::read();
        version = package.version;
        build = package.buildNumber;
    } catch (...) {
        // The release is then the bare name, without a distribution.
    }
    SentryOptions options;
    options.dsn = *dsn;
    options.release = releaseName(version, build);
    options.distribution = build;
    options.environment = AppConfig::feature().value_or(QStringLiteral("unknown"));
    // A static function, so the client holds no pointer to this service. An event that arrives
    // after a reset reaches a fresh instance, whose enabled_ is false, and is dropped.
    options.beforeSend = &CrashReportService::prepareEvent;
    client_ = std::make_shared<SentryClient>(std::move(options));
}

QCoro::Task<> CrashReportService::setEnabled(bool value) {
    if (value) {
        co_await start();
    } else {
        enabled_ = false;
        CrashRecorder::disarm();
    }
}

QCoro::Task<bool> CrashReportService::capture(QString type, QString value) {
    // The client stays alive for this report even if the service is reset meanwhile.
    const std::shared_ptr<SentryClient> client = client_;
    if (!client) {
        co_return false;
    }
    // enabled_ is not tested here; the beforeSend hook, prepareEvent(), does that.
    co_return co_await client->capture(client->makeEvent(type, value));
}

std::optional<nlohmann::ordered_json> CrashReportService::prepareEvent(
    nlohmann::ordered_json event) {
    if (!instance().enabled()) {
        return std::nullopt;
    }
    return scrubEvent(std::move(event));
}

nlohmann::ordered_json CrashReportService::scrubEvent(nlohmann::ordered_json event) {
    CrashReportPolicy::scrubEvent(event);
    return event;
}

QCoro::Task<> CrashReportService::migrateLegacyDefaultOn() {
    try {
        PreferenceStore& store = PreferenceStore::instance();
        // Without this marker every start would switch reports back on for a user who has turned
        // them off.
        if (store.getBool(QString::fromLatin1(kMigrationKey)).value_or(false)) {
            co_return;
        }
        QStringList keys{QString::fromLatin1(SettingsStorage::kAnonymousKey)};
        try {
            const std::optional<Account> account = co_await AccountStore::load();
            // The signed-in account's record is added only if its key differs from the anonymous
            // one, so no record is handled twice.
            if (const std::optional<QString> key = SettingsStorage::userKey(account);
                key && !keys.contains(*key)) {
                keys.append(*key);
            }
        } catch (...) {
            // Only the anonymous record, then.
        }
        bool failed = false;
        for (const QString& key : keys) {
            try {
                const std::optional<QString> text = store.getString(key);
                if (!text) {
                    continue;
                }
                SettingsVO settings;
                try {
                    settings =
                        SettingsVO::fromJson(nlohmann::ordered_json::parse(text->toStdString()));
                } catch (...) {
                    continue;  // unreadable: left as it is, and no failure
                }
                if (settings.privacy.analyticsEnabled) {
                    continue;
                }
                settings = settings.copyWith({}, {}, {}, settings.privacy.copyWith({}, {}, true));
                store.setString(key, settings.toStoredText());
            } catch (...) {
                // One failing record does not stop the other, but it keeps the marker unset. The
                // next start then repeats the loop, where records already switched on are passed
                // over.
                failed = true;
            }
        }
        if (!failed) {
            store.setBool(QString::fromLatin1(kMigrationKey), true);
        }
    } catch (...) {
        // The marker stays unset; the next start tries again.
    }
}

}  // namespace app
