// The profile tab's state and operations, without widgets. A signed-in user's page shows the
// cached view of the last successful load at once, then asks the account server for the user
// record after the first frame and again each time the tab is selected, at most once in two
// seconds; every successful fetch rewrites the two caches where their text changed. Anyone else
// sees the guest card; a record that has expired counts as not signed in (and stays stored).
// The server's "not signed in" status (20000) removes the record and shows the guest card, and
// the page follows the record when it changes elsewhere.
//
// Nothing is shown to the user for a failed load or fetch: the page keeps what it shows and
// one line goes to the log.
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

#include "models/account.h"
#include "models/vo/profile/page_view_vo.h"
#include "models/vo/profile/user_info_po.h"

namespace app {

struct ProfileDeviceRow {
    QString name;
    // None for a cached time that does not read as a date-time.
    std::optional<QDateTime> lastActive;
    bool isCurrent = false;
    std::optional<QString> deviceUuid;

    bool operator==(const ProfileDeviceRow&) const = default;
};

class ProfilePageModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::microseconds kRefreshInterval{2'000'000};
    static constexpr std::int64_t kNotSignedInStatus = 20000;
    // The server's record has no creation date: the page starts from this one.
    static QDateTime initialMemberSince();
    static constexpr int kInitialLastActivitySecondsAgo = 9000;

    explicit ProfilePageModel(QObject* parent = nullptr);

    bool signedIn() const { return signedIn_; }
    const QString& displayName() const { return displayName_; }
    // Empty: the page shows profileNoEmail.
    const QString& email() const { return email_; }
    const QDateTime& memberSince() const { return memberSince_; }
    qint64 totalPasswords() const { return totalPasswords_; }
    qint64 totalCategories() const { return totalCategories_; }
    const QDateTime& lastActivity() const { return lastActivity_; }
    double storageUsed() const { return storageUsed_; }
    const std::vector<ProfileDeviceRow>& devices() const { return devices_; }
    // Requests to the account server for the user record, for tests of the guard.
    int fetchCount() const { return fetches_; }

    // The first load: the sign-in check, the two caches, this machine first among the devices,
    // the fetch, this machine again.
    QCoro::Task<> loadUserData();
    // Tab 6 selected: a fetch when signed in and two seconds have passed since the last one.
    QCoro::Task<> refreshUserDataFromServer();

    // The copy of a cached or freshly built view into the state.
    void applyPageViewVO(const PageViewVO& view, const QString& email);
    // The view the caches keep, from the state, the usage figures of the vault and `devices`.
    QCoro::Task<PageViewVO> buildPageViewVO(Account account, std::vector<DeviceCardVO> devices);

signals:
    void changed();

private:
    QCoro::Task<> fetchUserInfoFromServer(Account account);
    // The sign-in record changed elsewhere: the guest card or the signed-in view to match.
    QCoro::Task<> followSignInRecord();
    QCoro::Task<> refreshCurrentDeviceCard();
    void loadCachedUserInfo(const Account& account);

    bool signedIn_ = false;
    QString displayName_;
    QString email_;
    QDateTime memberSince_;
    qint64 totalPasswords_ = 0;
    qint64 totalCategories_ = 0;
    QDateTime lastActivity_;
    double storageUsed_ = 0;
    std::vector<ProfileDeviceRow> devices_;
    std::optional<std::chrono::nanoseconds> lastRefresh_;
    int fetches_ = 0;
};

}  // namespace app
