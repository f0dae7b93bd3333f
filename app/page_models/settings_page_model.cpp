/*
 * Keeps the settings record in a queue object held by shared pointer, so that saves can finish
 * after the model is destroyed. A switch changes the current record, emits changed() and goes
 * through saveSettings() to SaveInTurn(), which lets one save run at a time and writes the record
 * it finds when its turn comes. The loads gather their results in locals and touch the model only
 * after checking that it still exists. The static helpers at the end turn times and locales into
 * display text and use no state of the model.
 */
#include "page_models/settings_page_model.h"

#include <QPointer>
#include <deque>
#include <exception>
#include <optional>

#include "config/platform_profile.h"
#include "l10n/app_localizations.h"
#include "services/account_store.h"
#include "services/crash_report_service.h"
#include "services/device_info_service.h"
#include "services/package_info.h"
#include "services/preference_store.h"
#include "services/settings_store.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/one_shot.h"

namespace app {

// Shared with the saves under way, which may outlive the page.
struct SettingsPageModel::SaveQueue {
    // What settings() hands out. A switch replaces it before its save has run, so it can be ahead
    // of `stored`.
    SettingsVO current = SettingsVO::defaults();
    // The record as loaded or last written: what the store holds, as far as the page knows.
    SettingsVO stored = SettingsVO::defaults();
    // True from the start of a save until one ends with nobody waiting. It stays true while the
    // turn passes from one save to the next.
    bool busy = false;
    // One entry for each suspended save, oldest first.
    std::deque<OneShot<bool>> waiting;
};

namespace {

// None when the record reached the store, else the store's error.
QCoro::Task<std::optional<QString>> SaveInTurn(std::shared_ptr<SettingsPageModel::SaveQueue> queue);

}  // namespace

// The queue is made here, so saves_ is set before a load or a switch can use it. The connection
// has the model as its context and ends with it.
SettingsPageModel::SettingsPageModel(QObject* parent)
    : QObject(parent), saves_(std::make_shared<SaveQueue>()) {
    // The sections that need a sign-in show or hide as the record changes (the record shown
    // stays, and its saves go under the key of the moment as ever).
    connect(&AccountStore::events(), &AccountEvents::changed, this,
            [this] { startDetached(followSignInRecord(), QStringLiteral("Settings sign-in")); });
}

QCoro::Task<> SettingsPageModel::followSignInRecord() {
    QPointer<SettingsPageModel> self(this);
    bool signedIn = false;
    try {
        signedIn = co_await AccountStore::isLoggedIn();
    } catch (...) {
        // Unreadable counts as signed out, as at loading.
    }
    // The model is tested first because signedIn_ is its member. An unchanged answer ends here
    // without a redraw.
    if (!self || signedIn == signedIn_) {
        co_return;
    }
    signedIn_ = signedIn;
    emit changed();
}

SettingsPageModel::~SettingsPageModel() = default;

// A reference into the shared record, not a snapshot: after the next switch it reads the new
// values, so copy it to keep the old ones.
const SettingsVO& SettingsPageModel::settings() const {
    return saves_->current;
}

qint64 SettingsPageModel::nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(Clock::now().time_since_epoch()).count();
}

// Both reads share one try block. If the sign-in read throws, the settings are not read and both
// keep their starting values; if only the settings read throws, the sign-in answer already
// obtained is still used.
QCoro::Task<> SettingsPageModel::loadSettings() {
    QPointer<SettingsPageModel> self(this);
    bool signedIn = false;
    SettingsVO settings = SettingsVO::defaults();
    try {
        signedIn = co_await AccountStore::isLoggedIn();
        settings = co_await SettingsStore::loadCurrent();
    } catch (...) {
        // The defaults, then; the next switch writes them with its change.
    }
    if (!self) {
        co_return;
    }
    signedIn_ = signedIn;
    saves_->current = settings;
    // Both copies start equal, so if the first save fails the page returns to what was loaded
    // here.
    saves_->stored = settings;
    emit changed();
}

QCoro::Task<> SettingsPageModel::loadAppVersion() {
    QPointer<SettingsPageModel> self(this);
    QString version;
    try {
        version = (co_await PackageInfo::read()).version;
    } catch (...) {
        co_return;  // the version stays empty
    }
    if (self) {
        appVersion_ = version;
        emit changed();
    }
}

QCoro::Task<> SettingsPageModel::loadDeviceInfo() {
    QPointer<SettingsPageModel> self(this);
    DeviceCardVO card;
    try {
        card = co_await DeviceInfoService::getCurrentDeviceCard();
    } catch (...) {
        // A failed read still yields a card, built from the platform name and the local time, so
        // device_ is filled either way.
        card = DeviceCardVO{QString::fromLatin1(platform::kUpperName), Clock::localIsoTimestamp(),
                            true, std::nullopt};
    }
    if (self) {
        device_ = std::move(card);
        emit changed();
    }
}

// Replaces the whole record, so `next` has to be built from settings() as it is at that moment; a
// copy taken earlier would undo the switches moved since.
void SettingsPageModel::apply(const SettingsVO& next) {
    saves_->current = next;
    emit changed();
    startDetached(saveSettings(), QStringLiteral("Settings save"));
}

void SettingsPageModel::setAutoSync(bool on) {
    const SettingsVO& now = settings();
    apply(now.copyWith({}, now.syncAndBackup.copyWith(on)));
    // Turning it on starts two saves: the one in apply(), then this one with the time, which waits
    // its turn if the first is still running.
    if (on) {
        startDetached(updateLastSynced(), QStringLiteral("Settings last synced"));
    }
}

QCoro::Task<> SettingsPageModel::updateLastSynced() {
    const SettingsVO& now = settings();
    saves_->current =
        now.copyWith({}, now.syncAndBackup.copyWith({}, {}, Clock::localIsoTimestamp()));
    emit changed();
    co_await saveSettings();
}

// The save gets its own share of the queue, so it completes even if the model goes meanwhile; only
// the signals are left out then. By the time of changed(), SaveInTurn() has already put the stored
// record back.
QCoro::Task<bool> SettingsPageModel::saveSettings() {
    QPointer<SettingsPageModel> self(this);
    const std::optional<QString> error = co_await SaveInTurn(saves_);
    if (error && self) {
        emit changed();
        emit saveFailed(*error);
    }
    co_return !error;
}

namespace {

// Takes the queue and no model pointer, so nothing here depends on the page. With A running, B and
// C each append a turn and suspend; A's end wakes B, and B's end wakes C.
QCoro::Task<std::optional<QString>> SaveInTurn(
    std::shared_ptr<SettingsPageModel::SaveQueue> queue) {
    if (queue->busy) {
        OneShot<bool> turn;
        queue->waiting.push_back(turn);
        co_await turn;
    }
    // Matters for a save that did not wait; one that was woken finds it already true.
    queue->busy = true;
    std::optional<QString> error;
    try {
        PreferenceStore& store = PreferenceStore::instance();
        // The record as it stands now, so changes made while earlier saves ran are in it.
        const SettingsVO record = queue->current;
        // Made from the copy before the wait for the key. A switch moved during that wait changes
        // `current` but not this text, and its own save writes it later.
        const QString text = record.toStoredText();
        const QString key = co_await SettingsStore::currentKey();
        store.setString(key, text);
        // Reached only when neither the key nor the write threw, so `stored` never runs ahead of
        // the store.
        queue->stored = record;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (error) {
        // A switch that shows a value the store does not hold would lie about it (an Auto-Lock
        // shown off that is on after a restart): the page shows the stored record again.
        logLine(QStringLiteral("[Settings] save failed: ") + *error);
        // Saves still waiting write this restored record when their turn comes.
        queue->current = queue->stored;
    }
    // With a save waiting, `busy` is left true, so a save started before the woken one runs queues
    // up behind it. The turn is taken off the queue before it is finished, because the woken save
    // may look at the queue itself.
    if (queue->waiting.empty()) {
        queue->busy = false;
    } else {
        OneShot<bool> next = queue->waiting.front();
        queue->waiting.pop_front();
        next.finish(true);
    }
    co_return error;
}

}  // namespace

// After the save this touches no member of the model, so the page may be gone by then.
QCoro::Task<> SettingsPageModel::setAnalyticsEnabled(bool enabled) {
    const SettingsVO& now = settings();
    saves_->current = now.copyWith({}, {}, {}, now.privacy.copyWith({}, {}, enabled));
    emit changed();
    if (co_await saveSettings()) {
        co_await CrashReportService::instance().setEnabled(enabled);
    }
}

// Each unit is divided from the full microseconds. 90 seconds gives 1 minute and no suffix;
// 7,200,000,000 gives 120 minutes, which is past the minute limit, so 2 hours with "s". A negative
// time gives minutes below 1 and so reads as just now. Days have no upper limit.
QString SettingsPageModel::relativeTime(qint64 micros, const AppLocalizations& texts) {
    const auto suffix = [](qint64 count) { return count >= 2 ? QStringLiteral("s") : QString(); };
    const qint64 minutes = micros / 60'000'000LL;
    if (minutes < 1) {
        return texts.settingsJustNow();
    }
    if (minutes < 60) {
        return texts.settingsMinuteAgo(int(minutes), suffix(minutes));
    }
    const qint64 hours = micros / 3'600'000'000LL;
    if (hours < 24) {
        return texts.settingsHourAgo(int(hours), suffix(hours));
    }
    const qint64 days = micros / 86'400'000'000LL;
    return texts.settingsDaysAgo(int(days), suffix(days));
}

// A date later than nowMicros gives a negative difference, which relativeTime() shows as just now.
QString SettingsPageModel::lastSyncedText(const QString& date, qint64 nowMicros,
                                          const AppLocalizations& texts) {
    const std::optional<DateTimeText> parsed =
        date.isEmpty() ? std::nullopt : DateTimeText::parse(date);
    if (!parsed) {
        return texts.settingsNever();
    }
    return relativeTime(nowMicros - parsed->epochMicros, texts);
}

// Unlike lastSyncedText(), a missing or unreadable date gives no text at all, so the caller has to
// handle none.
std::optional<QString> SettingsPageModel::deviceLastActiveText(const DeviceCardVO& card,
                                                               qint64 nowMicros,
                                                               const AppLocalizations& texts) {
    if (!card.lastActivityDate) {
        return std::nullopt;
    }
    const std::optional<DateTimeText> parsed = DateTimeText::parse(*card.lastActivityDate);
    if (!parsed) {
        return std::nullopt;
    }
    return texts.profileLastActive(relativeTime(nowMicros - parsed->epochMicros, texts));
}

// zh_Hant_HK and zh_Hant_TW share language and script and differ only by country. The script is
// compared as it stands, without a canonical form.
bool SettingsPageModel::isLocaleMatch(const AppLocale& a, const AppLocale& b) {
    return canonicalLanguageCode(a.language) == canonicalLanguageCode(b.language) &&
           a.script == b.script &&
           canonicalCountryCode(a.country) == canonicalCountryCode(b.country);
}

// Compares the exact text form, not isLocaleMatch(): "en" finds its row, but English with a
// country added finds none and gets the badge "EN".
QString SettingsPageModel::languageName(const AppLocale& locale, const AppLocalizations& texts) {
    using Name = QString (AppLocalizations::*)() const;
    // Holds member pointers, not strings, so the names come from the `texts` of each call and
    // follow its language.
    static const std::pair<const char*, Name> kNames[] = {
        {"ar", &AppLocalizations::settingsLanguageNameAr},
        {"de", &AppLocalizations::settingsLanguageNameDe},
        {"en", &AppLocalizations::settingsLanguageNameEn},
        {"es", &AppLocalizations::settingsLanguageNameEs},
        {"fr", &AppLocalizations::settingsLanguageNameFr},
        {"it", &AppLocalizations::settingsLanguageNameIt},
        {"ja", &AppLocalizations::settingsLanguageNameJa},
        {"ko", &AppLocalizations::settingsLanguageNameKo},
        {"nl", &AppLocalizations::settingsLanguageNameNl},
        {"pt", &AppLocalizations::settingsLanguageNamePt},
        {"zh", &AppLocalizations::settingsLanguageNameZh},
        {"zh_Hant_HK", &AppLocalizations::settingsLanguageNameZhHantHk},
        {"zh_Hant_TW", &AppLocalizations::settingsLanguageNameZhHantTw},
    };
    const QString text = locale.toString();
    for (const auto& [form, name] : kNames) {
        if (text == QLatin1String(form)) {
            return (texts.*name)();
        }
    }
    return languageBadge(locale);
}

// The first match wins. Index 0 is a valid answer, so test the optional itself.
std::optional<size_t> SettingsPageModel::supportedIndexOf(const AppLocale& current) {
    const std::vector<AppLocale>& supported = supportedAppLocales();
    for (size_t i = 0; i < supported.size(); ++i) {
        if (isLocaleMatch(supported[i], current)) {
            return i;
        }
    }
    return std::nullopt;
}

QString SettingsPageModel::languageBadge(const AppLocale& locale) {
    return canonicalLanguageCode(locale.language).toUpper();
}

}  // namespace app
