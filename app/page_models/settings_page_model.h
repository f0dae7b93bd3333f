// The settings tab's state and operations, without widgets: the stored settings record with its
// ordered saves, the crash-report switch, the version and device card, and the relative times.
//
// Contract, for the settings page:
// - A switch replaces its field at once (changed() is emitted) and starts a save without
//   waiting. Saves reach the store one after the other, in the order they were started, each
//   writing the whole record as it stands when its turn comes, under the key of whoever is
//   signed in at that moment; so the store ends with the record last shown. A failed save puts
//   the record back as it was last stored (changed() is emitted, the switch goes back) and
//   says why (saveFailed).
// - The crash-report switch saves first and calls the crash-report service only when that save
//   went through, because the service reads the stored flag.
// - Loads that complete after the model is gone change nothing.
// - Whether the sections that need a sign-in show follows the sign-in record as it changes.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "models/vo/profile/device_card_vo.h"
#include "models/vo/settings/settings_vo.h"
#include "utils/app_locale.h"

namespace app {

class AppLocalizations;

class SettingsPageModel : public QObject {
    Q_OBJECT
public:
    explicit SettingsPageModel(QObject* parent = nullptr);
    ~SettingsPageModel() override;

    bool signedIn() const { return signedIn_; }
    const SettingsVO& settings() const;
    const QString& appVersion() const { return appVersion_; }
    const std::optional<DeviceCardVO>& device() const { return device_; }

    // The three loads the page starts when it is made.
    QCoro::Task<> loadSettings();
    QCoro::Task<> loadAppVersion();
    QCoro::Task<> loadDeviceInfo();

    // A settings switch: the new record, then its save (not awaited).
    void apply(const SettingsVO& next);
    // Auto sync also records the time when it is turned on.
    void setAutoSync(bool on);
    // Sets the last-synced time to now and saves.
    QCoro::Task<> updateLastSynced();
    // True when the record reached the store; otherwise the record shown is the stored one
    // again, and saveFailed says so.
    QCoro::Task<bool> saveSettings();
    // The crash-report switch.
    QCoro::Task<> setAnalyticsEnabled(bool enabled);

    // How long ago `micros` microseconds is, in whole units cut toward zero: under a minute
    // (and any time ahead) settingsJustNow, then minutes, hours, days.
    static QString relativeTime(qint64 micros, const AppLocalizations& texts);
    // The last-synced text: settingsNever for an empty or unreadable date.
    static QString lastSyncedText(const QString& date, qint64 nowMicros,
                                  const AppLocalizations& texts);
    // The device card's last activity; none when its date is absent or unreadable.
    static std::optional<QString> deviceLastActiveText(const DeviceCardVO& card, qint64 nowMicros,
                                                       const AppLocalizations& texts);
    static qint64 nowMicros();

    // --- the language section ---
    // The same locale: canonical language, script and canonical country all equal (absent
    // parts equal only absent ones).
    static bool isLocaleMatch(const AppLocale& a, const AppLocale& b);
    // The fixed display name of one of the 13 locales (by its text form); any other locale
    // gives its canonical language code in capitals.
    static QString languageName(const AppLocale& locale, const AppLocalizations& texts);
    // The index among the supported locales of the one that is `current`; none when none is.
    static std::optional<size_t> supportedIndexOf(const AppLocale& current);
    // The badge: the canonical language code in capitals ("ZH" for all three Chinese).
    static QString languageBadge(const AppLocale& locale);

    // The record and the saves waiting for their turn; shared with the saves under way.
    struct SaveQueue;

signals:
    void changed();
    // A save did not reach the store; `error` is the store's own words.
    void saveFailed(const QString& error);

private:
    QCoro::Task<> followSignInRecord();

    std::shared_ptr<SaveQueue> saves_;
    bool signedIn_ = false;
    QString appVersion_;
    std::optional<DeviceCardVO> device_;
};

}  // namespace app
