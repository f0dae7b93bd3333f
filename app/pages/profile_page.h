// The profile tab of the account edition. A signed-in user sees the header, the user card, the
// account details, the usage statistics of this vault, this machine and other devices, the
// danger zone and a logout button; anyone else the header and a guest card that leads to the
// sign-in page. The cached view shows at once; the user record is asked for after the first
// frame and again each time the tab is selected (at most once in two seconds). Wider than 768
// pixels the page draws the sidebar and a help button at its trailing bottom corner, in a strip
// under the scrolling cards (never over them).
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <vector>

#include "page_models/profile_page_model.h"
#include "pages/shell_page.h"

class QFrame;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace app {

class BadgeHeader;

class ProfilePage : public ShellPage {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 1200;
    static constexpr int kWideContentWidth = 1400;
    // Below this width of the page's own area (beside the sidebar) the cards stand one above
    // the other also in the wide layout.
    static constexpr int kTwoColumnWidth = 760;

    // `registerRefresh` receives the refresh once, now; the shell runs it when tab 6 is chosen.
    ProfilePage(TabSwitch onItemTapped, TabSelectedHook registerRefresh, QWidget* parent = nullptr);

    ProfilePageModel* model() const { return model_; }

    // For tests and the end-to-end driver.
    QWidget* guestCard() const { return guestCard_; }
    QWidget* signedInBlock() const { return signedIn_; }
    QLabel* avatar() const { return avatar_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* emailLabel() const { return email_; }
    QLabel* memberSinceLabel() const { return memberSince_; }
    QLabel* lastActivityLabel() const { return lastActivity_; }
    QLabel* storageLabel() const { return storage_; }
    QProgressBar* storageBar() const { return storageBar_; }
    QFrame* devicesCard() const { return devicesCard_; }
    QPushButton* deleteAllButton() const { return deleteAll_; }
    QPushButton* deleteAccountButton() const { return deleteAccount_; }
    QPushButton* logoutButton() const { return logout_; }
    QPushButton* registerButton() const { return register_; }
    QToolButton* helpButton() const { return help_; }

    void showHelpDialog();
    void openSignIn();

protected:
    void wideLayoutChanged(bool wide) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void arrange();
    void refresh();
    void retranslate();
    void rebuildDevices();
    void placeHelpButton();
    static QCoro::Task<> confirmDanger(QPointer<ProfilePage> page, bool account);
    static QCoro::Task<> load(QPointer<ProfilePage> page, bool first);

    ProfilePageModel* model_;
    bool translated_ = false;
    std::optional<bool> arrangedWide_;
    bool arrangedColumns_ = false;
    std::vector<ProfileDeviceRow> shownDevices_;
    // The devices card's rows as they stand now, one per shown device, with the labels their
    // texts go into (null where the row has none). Rows replaced by a rebuild are not among
    // them, though they live until the event loop deletes them.
    struct DeviceEntry {
        QLabel* badge = nullptr;
        QLabel* lastActive = nullptr;
        QLabel* id = nullptr;
        QToolButton* copy = nullptr;
    };
    std::vector<DeviceEntry> deviceEntries_;

    BadgeHeader* header_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QWidget* guestCard_ = nullptr;
    QWidget* signedIn_ = nullptr;
    QGridLayout* grid_ = nullptr;

    QFrame* userCard_ = nullptr;
    QLabel* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* email_ = nullptr;

    QFrame* detailsCard_ = nullptr;
    QLabel* detailsTitle_ = nullptr;
    QLabel* emailCaption_ = nullptr;
    QLabel* detailsEmail_ = nullptr;
    QLabel* memberSinceCaption_ = nullptr;
    QLabel* memberSince_ = nullptr;

    QFrame* usageCard_ = nullptr;
    QLabel* usageTitle_ = nullptr;
    QLabel* usageSubtitle_ = nullptr;
    QLabel* passwordsCaption_ = nullptr;
    QLabel* passwords_ = nullptr;
    QLabel* categoriesCaption_ = nullptr;
    QLabel* categories_ = nullptr;
    QLabel* lastActivityCaption_ = nullptr;
    QLabel* lastActivity_ = nullptr;
    QLabel* storageCaption_ = nullptr;
    QLabel* storage_ = nullptr;
    QProgressBar* storageBar_ = nullptr;

    QFrame* devicesCard_ = nullptr;
    QLabel* devicesTitle_ = nullptr;
    QLabel* devicesSubtitle_ = nullptr;
    QVBoxLayout* deviceRows_ = nullptr;

    QFrame* dangerCard_ = nullptr;
    QLabel* dangerTitle_ = nullptr;
    QLabel* dangerWarning_ = nullptr;
    QPushButton* deleteAll_ = nullptr;
    QPushButton* deleteAccount_ = nullptr;
    QPushButton* logout_ = nullptr;

    QLabel* guestTitle_ = nullptr;
    QLabel* guestMessage_ = nullptr;
    QLabel* guestSync_ = nullptr;
    QLabel* guestDevices_ = nullptr;
    QPushButton* register_ = nullptr;

    QToolButton* help_ = nullptr;
    QWidget* helpStrip_ = nullptr;
};

}  // namespace app
