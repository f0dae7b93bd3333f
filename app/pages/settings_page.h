// The settings tab: the stored settings as switches in section cards (which show depends on the
// edition and the sign-in state), the crash-report switch, the vault export and import, the
// language, this device and the about card with the privacy, terms and help dialogs. Each switch
// saves the whole record at once; selecting the tab only shows the page (it registers nothing).
// Wider than 768 pixels the page draws the sidebar and its header scrolls with the cards;
// narrower, the header stays above them.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <optional>

#include "pages/shell_page.h"

class QFrame;
class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace app {

class BadgeHeader;
class LanguageRow;
class SettingsPageModel;
class SwitchTile;

class SettingsPage : public ShellPage {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 1200;
    static constexpr int kWideContentWidth = 1400;
    // Below this width of the page's own area two cards do not stand side by side.
    static constexpr int kTwoColumnWidth = 760;

    SettingsPage(TabSwitch onItemTapped, TabSelectedHook registerTabSelected,
                 QWidget* parent = nullptr);

    SettingsPageModel* model() const { return model_; }

    // The operations behind the buttons, for the buttons and for tests.
    QCoro::Task<> exportVault();
    QCoro::Task<> importVault();
    void showTipsDialog();
    void showLanguageSelector();
    void syncNow();

    // For tests.
    SwitchTile* toggle(const QString& objectName) const;
    QFrame* section(const QString& objectName) const;
    QLabel* lastSyncedLabel() const { return lastSynced_; }
    QPushButton* syncNowButton() const { return syncNow_; }
    LanguageRow* languageRow() const { return languageRow_; }
    QFrame* deviceCard() const { return deviceCard_; }
    QFrame* hotkeyTakenNotice() const { return hotkeyTaken_; }
    QLabel* versionLabel() const { return version_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* importButton() const { return import_; }
    QToolButton* copyDeviceIdButton() const { return copyUuid_; }
    bool autoStartBusy() const { return autoStartBusy_; }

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
    QFrame* sectionCard(const QString& objectName, const QString& icon, QLabel** title,
                        QLabel** subtitle, QVBoxLayout** rows);
    SwitchTile* switchRow(QWidget* card, QVBoxLayout* rows, const QString& objectName);
    void showExportSuccess(const QString& path);
    QCoro::Task<bool> askPasscode(QString expected);
    // The launch-at-sign-in switch: one change at a time; the switch itself moves only when
    // the service reports the new state.
    void changeAutoStart(bool wanted);

    SettingsPageModel* model_;
    std::optional<bool> arrangedWide_;
    bool arrangedColumns_ = false;
    bool arrangedSync_ = false;
    bool busy_ = false;  // an export or import under way
    bool autoStartOn_ = false;
    bool autoStartBusy_ = false;

    BadgeHeader* header_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QGridLayout* grid_ = nullptr;

    struct Card {
        QFrame* frame = nullptr;
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
    };
    Card security_, sync_, notifications_, privacy_, analytics_, data_, language_, device_, about_;

    SwitchTile* twoFA_ = nullptr;
    SwitchTile* biometric_ = nullptr;
    SwitchTile* autoLock_ = nullptr;
    SwitchTile* autoStart_ = nullptr;
    SwitchTile* autoSync_ = nullptr;
    SwitchTile* wifiOnly_ = nullptr;
    QLabel* lastSyncedCaption_ = nullptr;
    QLabel* lastSynced_ = nullptr;
    QPushButton* syncNow_ = nullptr;
    SwitchTile* securityAlerts_ = nullptr;
    SwitchTile* expiryReminders_ = nullptr;
    SwitchTile* loginNotifications_ = nullptr;
    SwitchTile* hidePasswords_ = nullptr;
    SwitchTile* clearClipboard_ = nullptr;
    SwitchTile* analyticsToggle_ = nullptr;

    QFrame* hotkeyTaken_ = nullptr;  // while another program holds Ctrl+Alt+P
    QLabel* hotkeyTakenText_ = nullptr;

    QLabel* warning_ = nullptr;
    QPushButton* tips_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* export_ = nullptr;

    LanguageRow* languageRow_ = nullptr;

    QFrame* deviceCard_ = nullptr;
    QLabel* platform_ = nullptr;
    QLabel* lastActive_ = nullptr;
    QLabel* currentBadge_ = nullptr;
    QLabel* uuid_ = nullptr;
    QToolButton* copyUuid_ = nullptr;

    QLabel* appName_ = nullptr;
    QLabel* formerName_ = nullptr;
    QLabel* versionCaption_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* encryptionCaption_ = nullptr;
    QLabel* encryption_ = nullptr;
    QPushButton* privacyLink_ = nullptr;
    QPushButton* termsLink_ = nullptr;
    QPushButton* helpLink_ = nullptr;
    QBoxLayout* links_ = nullptr;
};

}  // namespace app
