/*
 * Loads a signed-in user's profile in two stages, the local caches and then the account server,
 * and follows the sign-in record when it changes. Both stages end in applyPageViewVO(), which
 * copies a view into the members the page reads. A fetch builds its new view partly from those
 * same members, so dates that came from the cache can flow back into it. Coroutines that use
 * members after a wait check a QPointer first, because the model may be destroyed meanwhile.
 */
#include "page_models/profile_page_model.h"

#include <QPointer>

#include "models/error_enum.h"
#include "services/account_service.h"
#include "services/account_store.h"
#include "services/device_info_service.h"
#include "services/profile_service.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/user_utils.h"

namespace app {

namespace {

QDateTime Now() {
    return QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Qt::LocalTime);
}

// A missing text and one that does not parse both give none; a caller that must tell them apart
// looks at the text first.
std::optional<QDateTime> Parsed(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::optional<DateTimeText> at = DateTimeText::parse(*text);
    return at ? std::optional<QDateTime>(at->toLocalDateTime()) : std::nullopt;
}

}  // namespace

QDateTime ProfilePageModel::initialMemberSince() {
    // Stands until a view with a readable creation date is applied. buildPageViewVO() writes the
    // current value out, so this date can end up in the cached view as well.
    return QDateTime(QDate(2025, 10, 31), QTime(0, 0), Qt::LocalTime);
}

ProfilePageModel::ProfilePageModel(QObject* parent)
    : QObject(parent),
      memberSince_(initialMemberSince()),
      lastActivity_(Now().addSecs(-kInitialLastActivitySecondsAgo)) {
    // With this as context the connection ends with the model. The coroutine runs detached because
    // a signal handler cannot wait for it.
    connect(&AccountStore::events(), &AccountEvents::changed, this,
            [this] { startDetached(followSignInRecord(), QStringLiteral("Profile sign-in")); });
}

QCoro::Task<> ProfilePageModel::followSignInRecord() {
    QPointer<ProfilePageModel> self(this);
    const bool loggedIn = co_await AccountStore::isLoggedIn();
    // When the signed-in state is the same as before, nothing is reloaded, even though the record
    // itself changed.
    if (!self || loggedIn == signedIn_) {
        co_return;
    }
    if (loggedIn) {
        // A sign-in while this page showed the guest card: the signed-in view, loaded afresh.
        co_await loadUserData();
        co_return;
    }
    signedIn_ = false;
    emit changed();
}

QCoro::Task<> ProfilePageModel::loadUserData() {
    QPointer<ProfilePageModel> self(this);
    const std::optional<Account> account = co_await AccountStore::load();
    // Asked separately from the load, because an expired record is still stored: an account can be
    // present while the user counts as signed out.
    const bool loggedIn = co_await AccountStore::isLoggedIn();
    if (!self) {
        co_return;
    }
    signedIn_ = loggedIn;
    // Emitted before the caches are read, so that the change of state does not wait for the device
    // query or the server.
    emit changed();
    if (!loggedIn || !account) {
        co_return;
    }
    loadCachedUserInfo(*account);
    if (const std::optional<PageViewVO> view = ProfileService::readPageView(*account)) {
        applyPageViewVO(*view, account->email());
    }
    // Must follow the cached view, since applyPageViewVO() replaces the whole device list and
    // would undo this row.
    co_await refreshCurrentDeviceCard();
    if (!self) {
        co_return;
    }
    co_await fetchUserInfoFromServer(*account);
    if (!self) {
        co_return;
    }
    // The fetch may have replaced the device list again; this puts the current machine first with
    // a fresh time, also after a failed fetch.
    co_await refreshCurrentDeviceCard();
}

void ProfilePageModel::loadCachedUserInfo(const Account& account) {
    const std::optional<UserInfoPO> cached = ProfileService::readUserInfo(account);
    // Without a cached name, or with an empty one, the name is derived from the e-mail address.
    displayName_ = (cached && !cached->name.isEmpty())
                       ? cached->name
                       : UserUtils::extractNameFromEmail(account.email());
    email_ = account.email();
    emit changed();
}

QCoro::Task<> ProfilePageModel::refreshCurrentDeviceCard() {
    QPointer<ProfilePageModel> self(this);
    try {
        const DeviceCardVO card = co_await DeviceInfoService::getCurrentDeviceCard();
        if (!self) {
            co_return;
        }
        // The current machine gets a new row at the front and old rows marked current are left
        // out, so it is not listed twice: A (current), B becomes A (now), B.
        std::vector<ProfileDeviceRow> rows;
        rows.push_back(ProfileDeviceRow{card.platform, Now(), true, card.deviceUuid});
        for (const ProfileDeviceRow& row : devices_) {
            if (!row.isCurrent) {
                rows.push_back(row);
            }
        }
        devices_ = std::move(rows);
        emit changed();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Failed to refresh current device card: ") +
                QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> ProfilePageModel::refreshUserDataFromServer() {
    if (!signedIn_) {
        co_return;
    }
    const std::chrono::nanoseconds now = Clock::monotonicNow();
    // The monotonic clock keeps the interval right when the system time is changed. A call 1.5
    // seconds after the last accepted one is refused, one after 2 seconds goes on.
    if (lastRefresh_ && now - *lastRefresh_ < kRefreshInterval) {
        co_return;
    }
    // Set before the first wait, so that a second call arriving while this one is still loading is
    // refused too.
    lastRefresh_ = now;
    QPointer<ProfilePageModel> self(this);
    const std::optional<Account> account = co_await AccountStore::load();
    const bool loggedIn = co_await AccountStore::isLoggedIn();
    if (!self || !loggedIn || !account) {
        co_return;
    }
    co_await fetchUserInfoFromServer(*account);
}

// The account is taken by value, so the coroutine keeps its own copy across the waits.
QCoro::Task<> ProfilePageModel::fetchUserInfoFromServer(Account account) {
    QPointer<ProfilePageModel> self(this);
    // Counted before the request, so failed requests are included.
    ++fetches_;
    try {
        const BaseResponse<UserInfoPO> reply =
            co_await AccountService::getUserInfo(account.accessToken());
        // A 200 without data is handled as a failure, which makes the dereference of the data
        // further down valid.
        if (reply.status != 200 || !reply.data) {
            if (reply.status == kNotSignedInStatus) {
                logLine(QStringLiteral("_fetchUserInfoFromServer user not logged in"));
                // The record is removed even when the page is gone; only the member and the signal
                // depend on self.
                co_await AccountStore::clear();
                if (self) {
                    signedIn_ = false;
                    emit self->changed();
                }
            } else if (const std::optional<ErrorEnum> entry = ErrorEnum::of(reply.status)) {
                logLine(QStringLiteral("_fetchUserInfoFromServer error fetching user info: ") +
                        entry->toString());
            } else {
                logLine(QStringLiteral("_fetchUserInfoFromServer unknown error: ") + reply.message);
            }
            co_return;
        }
        const UserInfoPO& user = *reply.data;
        // Written before self is checked, so a reply that arrives after the page has closed still
        // updates this cache.
        ProfileService::writeUserInfo(account, user);
        const DeviceCardVO current = co_await DeviceInfoService::getCurrentDeviceCard();
        // The view lists this machine alone; applying it replaces the device rows that came from
        // the cache.
        std::vector<DeviceCardVO> devices;
        devices.push_back(current);
        // Needed before buildPageViewVO(), which is a member function and reads the dates and
        // storage figure of this object.
        if (!self) {
            co_return;
        }
        const PageViewVO view = co_await buildPageViewVO(account, std::move(devices));
        ProfileService::writePageView(account, view);
        if (!self) {
            co_return;
        }
        // The members change only after the last wait, so a request that throws earlier leaves the
        // page with its old values.
        displayName_ =
            user.name.isEmpty() ? UserUtils::extractNameFromEmail(account.email()) : user.name;
        if (!account.email().isEmpty()) {
            email_ = account.email();
        }
        emit changed();
        applyPageViewVO(view, account.email());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("_fetchUserInfoFromServer error fetching user info: ") +
                QString::fromUtf8(e.what()));
    }
}

QCoro::Task<PageViewVO> ProfilePageModel::buildPageViewVO(Account account,
                                                          std::vector<DeviceCardVO> devices) {
    // Read before the wait: the page may be gone afterwards.
    const QString memberSince = DateTimeText::local(memberSince_).toText();
    const QString lastActivity = DateTimeText::local(lastActivity_).toText();
    const double storageUsed = storageUsed_;
    const UsageCardVO usage = co_await ProfileService::loadUsageFromPrefs();
    PageViewVO view;
    view.account.email = account.email();
    view.account.createDate = memberSince;
    view.usage.totalPasswords = usage.totalPasswords;
    view.usage.totalCategories = usage.totalCategories;
    view.usage.lastActivityDate = usage.lastActivityDate.value_or(lastActivity);
    // A usage of 0 counts as no figure: the value already shown is kept, so a page at 12.3 stays
    // there.
    view.usage.storageUsed = usage.storageUsed > 0 ? usage.storageUsed : storageUsed;
    view.connectedDevices = std::move(devices);
    co_return view;
}

void ProfilePageModel::applyPageViewVO(const PageViewVO& view, const QString& email) {
    // A date that is missing or does not parse leaves the present one standing, here and for the
    // last activity.
    if (const std::optional<QDateTime> created = Parsed(view.account.createDate)) {
        memberSince_ = *created;
    }
    if (const std::optional<QDateTime> last = Parsed(view.usage.lastActivityDate)) {
        lastActivity_ = *last;
    }
    std::vector<ProfileDeviceRow> rows;
    for (const DeviceCardVO& device : view.connectedDevices) {
        // An unset time is now; a set one that does not read stays unknown.
        std::optional<QDateTime> lastActive =
            device.lastActivityDate ? Parsed(device.lastActivityDate) : std::optional(Now());
        rows.push_back(
            ProfileDeviceRow{device.platform, lastActive, device.currentDevice, device.deviceUuid});
    }
    email_ = email;
    totalPasswords_ = view.usage.totalPasswords;
    totalCategories_ = view.usage.totalCategories;
    storageUsed_ = view.usage.storageUsed;
    // The rows are built aside and moved in, so changed() is emitted with the list and the figures
    // already matching.
    devices_ = std::move(rows);
    emit changed();
}

}  // namespace app
