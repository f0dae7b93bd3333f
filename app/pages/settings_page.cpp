/*
 * Builds the settings screen as a scrolling set of titled cards and keeps it in step with a model,
 * the launch-at-sign-in service and the desktop shell service. The widgets are created once with
 * empty texts; from then on refresh sets switches and visibility, arrange places the cards for the
 * current width, and retranslate writes the texts. A click on a switch goes to the model or the
 * service, and the resulting change signal comes back through refresh. Export, import and the
 * other waiting work run as detached coroutines that hold a guarded pointer to the page, because
 * it can be destroyed while they are suspended. Export and import share one busy flag, so only one
 * of them runs at a time.
 */
#include "pages/settings_page.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "l10n/app_localizations.h"
#include "main.h"
#include "page_models/settings_page_model.h"
#include "pages/logout_flow.h"
#include "services/auto_start_service.h"
#include "services/desktop_shell_service.h"
#include "services/vault_export_service.h"
#include "services/vault_import_service.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/bidi_text.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "widgets/delayed_progress.h"
#include "widgets/direction_edges.h"
#include "widgets/help_support_widget.h"
#include "widgets/import_passcode_dialog.h"
#include "widgets/language_selector.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/page_cards.h"
#include "widgets/privacy_policy_widget.h"
#include "widgets/sidebar_items.h"
#include "widgets/snack_bar.h"
#include "widgets/switch_tile.h"
#include "widgets/terms_of_service_widget.h"
#include "widgets/vault_file_dialogs.h"

namespace app {

namespace {

// Five seconds, for failed saves and for the export, file picker and import errors reported with
// it. The other messages keep the durations that SnackBar defines.
constexpr std::chrono::milliseconds kErrorDuration{5000};

// A label on the leading side and its value on the trailing side, also a value in digits or
// Latin letters ("AES-256") on a right-to-left page.
void InfoRow(QWidget* parent, QVBoxLayout* rows, QLabel** caption, QLabel** value) {
    // Both labels are created empty and handed back through the out pointers, so that the page can
    // keep them and retranslate can fill them whenever the language changes.
    const AppTheme& theme = AppTheme::lightTheme();
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // In line with the texts of the switch rows.
    row->setContentsMargins(6, 4, 6, 4);
    *caption = wrappingLabel(QString(), 14, parent, QFont::Normal, theme.onSurfaceVariant);
    *value = AppStyle::label(QString(), 14, parent, QFont::DemiBold);
    (*value)->setTextFormat(Qt::PlainText);
    keepToEdge(*value, Qt::AlignTrailing | Qt::AlignVCenter);
    (*value)->setWordWrap(true);
    // Equal stretch splits the row in two halves, so a long caption and a long value both wrap
    // inside their own half instead of one pushing the other out.
    row->addWidget(*caption, 1);
    row->addWidget(*value, 1);
    rows->addLayout(row);
}

// An amber notice inside a card: a warning sign and a text that wraps.
QFrame* Notice(QWidget* parent, const QString& objectName, QLabel** text) {
    const AppTheme& theme = AppTheme::lightTheme();
    auto* banner = new QFrame(parent);
    banner->setObjectName(objectName);
    // The selector needs the object name: QLabel derives from QFrame, so a plain "QFrame" rule
    // would also draw the background and the border around the icon and the text inside the
    // banner. The name set on the banner and the one put into the style sheet must therefore stay
    // the same.
    banner->setStyleSheet(QStringLiteral("QFrame#%1 { background: #FFF8E1; border: 1px solid "
                                         "#FFE082; border-radius: 10px; }")
                              .arg(objectName));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    // The icon has no stretch and sits at the top, so it stays beside the first line when the text
    // wraps over several lines, while the text takes the remaining width.
    row->addWidget(AppIcons::label(QStringLiteral("warning_amber"), theme.warning, 22, banner), 0,
                   Qt::AlignTop);
    *text = wrappingLabel(QString(), 13, banner, QFont::Normal, QColor(0x7A, 0x4F, 0x01));
    (*text)->setObjectName(objectName + QStringLiteral("Text"));
    row->addWidget(*text, 1);
    return banner;
}

// A button shows "&" as the mark of its keyboard shortcut; texts such as "Help & Support" mean
// the character itself.
QString ButtonText(QString text) {
    // Every ampersand is doubled, so "Help & Support" becomes "Help && Support" and is drawn with
    // a single one. Apply this once, when the text is set on a button; a label or an accessible
    // name would show both characters.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The link starts without a text; retranslate supplies it through ButtonText. The object name is
// what a lookup by name can rely on, since the visible text changes with the language.
QPushButton* LinkButton(QWidget* parent, const QString& objectName) {
    QPushButton* link = AppStyle::button(AppStyle::Button::Text, QString(), parent);
    link->setObjectName(objectName);
    return link;
}

}  // namespace

// The order of the steps matters. build comes first because refresh touches nearly every widget;
// the signals are connected before the loads start, so a change reported by a load that finishes
// at once is not missed; and the sign-in state is read before the first refresh, which copies it
// into its switch. The page is therefore complete with the model's present values before the
// loaded ones arrive.
SettingsPage::SettingsPage(TabSwitch onItemTapped, TabSelectedHook registerTabSelected,
                           QWidget* parent)
    : ShellPage(tabs::kSettings, std::move(onItemTapped), parent),
      model_(new SettingsPageModel(this)) {
    // Selecting the tab only shows the page: nothing to register.
    (void)registerTabSelected;
    setObjectName(QStringLiteral("SettingsPage"));
    setSidebarLogout([this]() { LogoutFlow::showLogoutDialog(this); });
    build();
    connect(model_, &SettingsPageModel::changed, this, &SettingsPage::refresh);
    connect(model_, &SettingsPageModel::saveFailed, this, [this](const QString& error) {
        SnackBar::show(this, l10n(this).settingsSaveFailed(error), kErrorDuration,
                       SnackBar::Kind::Error);
    });
    // Launch at sign-in as the service knows it, and every later change, also from the tray.
    AutoStartService& autoStart = AutoStartService::instance();
    // The state is copied into the page because changeAutoStart needs the value in force to put
    // the switch back after a click. The signal keeps the copy current, and refresh carries it to
    // the switch.
    autoStartOn_ = autoStart.enabled();
    connect(&autoStart, &AutoStartService::enabledChanged, this, [this](bool on) {
        autoStartOn_ = on;
        refresh();
    });
    // Ctrl+Alt+P held by another program is said here, and goes when the key is free again.
    connect(&DesktopShellService::instance(), &DesktopShellService::hotkeyTakenChanged, this,
            &SettingsPage::refresh);
    refresh();
    // The three loads run independently and nobody waits for them, so they may finish in any
    // order. Whatever is not there yet is simply not shown: without a device the device card is
    // hidden, and without a version its value is empty.
    startDetached(model_->loadSettings(), QStringLiteral("Settings load"));
    startDetached(model_->loadAppVersion(), QStringLiteral("Settings version"));
    startDetached(model_->loadDeviceInfo(), QStringLiteral("Settings device"));
}

// Makes one card: an icon beside title and subtitle, and below them an empty column for the
// caller's rows. Title, subtitle and rows are returned through out pointers; the widgets belong to
// the card and the card to column_. The card is not in the grid yet, which is left to arrange, so
// a new section must also be added to the lists there.
QFrame* SettingsPage::sectionCard(const QString& objectName, const QString& icon, QLabel** title,
                                  QLabel** subtitle, QVBoxLayout** rows) {
    const AppTheme& theme = AppTheme::lightTheme();
    QFrame* card = AppStyle::card(column_);
    card->setObjectName(objectName);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(12);
    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(AppIcons::label(icon, theme.seed, 24, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    *title = wrappingLabel(QString(), 17, card, QFont::Bold);
    *subtitle = wrappingLabel(QString(), 13, card, QFont::Normal, theme.onSurfaceVariant);
    texts->addWidget(*title);
    texts->addWidget(*subtitle);
    head->addLayout(texts, 1);
    column->addLayout(head);
    *rows = new QVBoxLayout();
    (*rows)->setSpacing(4);
    column->addLayout(*rows);
    // Two cards side by side get the same height from the grid. The stretch puts the spare height
    // of the shorter one below its rows instead of spreading the rows apart.
    column->addStretch(1);
    return card;
}

// Adds an empty switch to a card. The object name is the key by which toggle finds the row later;
// the title and the description come from retranslate and the state from refresh.
SwitchTile* SettingsPage::switchRow(QWidget* card, QVBoxLayout* rows, const QString& objectName) {
    auto* tile = new SwitchTile(card);
    tile->setObjectName(objectName);
    rows->addWidget(tile);
    return tile;
}

// Creates every widget exactly once and connects the clicks. No text is set here and no visibility
// is decided, so that a change of language, account or width never needs a rebuild.
void SettingsPage::build() {
    const AppTheme& theme = AppTheme::lightTheme();
    bodyLayout_ = new QVBoxLayout(body());
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    header_ = new BadgeHeader(QStringLiteral("settings"), theme.seed, true, body());
    bodyLayout_->addWidget(header_);

    scroll_ = new QScrollArea(body());
    scroll_->setObjectName(QStringLiteral("settingsScroll"));
    // The content follows the width of the viewport, so the cards wrap their texts and a
    // horizontal bar has no use. Without a focus policy of its own the scroll area is also not a
    // stop for the Tab key between the header and the cards.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    bodyLayout_->addWidget(scroll_, 1);
    auto* content = new QWidget(scroll_);
    scroll_->setWidget(content);
    // The column has a stretch of 100 between two of 1. Of 1020 pixels it gets about 1000, with 10
    // left on each side; once it reaches the maximum width set in resizeEvent, the remaining space
    // goes to both sides equally and the column stays centred.
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 8, 16, 24);
    centre->addStretch(1);
    column_ = new QWidget(content);
    centre->addWidget(column_, 100);
    centre->addStretch(1);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(16);
    // The grid has a widget of its own inside the column, so that arrange can put the header above
    // it as the first item of columnLayout_ without touching the cells of the cards.
    auto* cards = new QWidget(column_);
    grid_ = new QGridLayout(cards);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(16);
    columnLayout_->addWidget(cards);
    columnLayout_->addStretch(1);

    // One pointer serves all sections: each sectionCard call points it to the rows of the new
    // card. The rows of a section must therefore be added before the next section is created, or
    // they land in the wrong card.
    QVBoxLayout* rows = nullptr;
    // Security.
    security_.frame =
        sectionCard(QStringLiteral("settings_security_section"), QStringLiteral("security"),
                    &security_.title, &security_.subtitle, &rows);
    twoFA_ = switchRow(security_.frame, rows, QStringLiteral("settings_two_fa_toggle"));
    biometric_ = switchRow(security_.frame, rows, QStringLiteral("settings_biometric_toggle"));
    autoLock_ = switchRow(security_.frame, rows, QStringLiteral("settings_auto_lock_toggle"));
    autoStart_ = switchRow(security_.frame, rows, QStringLiteral("settings_auto_start_toggle"));
    connect(autoStart_, &SwitchTile::clicked, this, &SettingsPage::changeAutoStart);
    // The notice is always part of the card; refresh shows it only while the shell service reports
    // the shortcut as taken. It stands below the switches, so its coming and going does not move
    // them.
    hotkeyTaken_ =
        Notice(security_.frame, QStringLiteral("settingsHotkeyTakenNotice"), &hotkeyTakenText_);
    rows->addWidget(hotkeyTaken_);
    // The switches pass a changed copy of the whole settings to apply. The settings are read at
    // the time of the click, so the copy builds on the values in force then. The arguments of
    // copyWith go by position and {} passes nothing for a place: in the security group two-factor
    // is first, biometric unlock second and auto lock third. All three are given as a bool, so a
    // value in the wrong place would still compile.
    connect(twoFA_, &SwitchTile::clicked, this, [this](bool on) {
        const SettingsVO& s = model_->settings();
        model_->apply(s.copyWith(s.security.copyWith(on)));
    });
    connect(biometric_, &SwitchTile::clicked, this, [this](bool on) {
        const SettingsVO& s = model_->settings();
        model_->apply(s.copyWith(s.security.copyWith({}, on)));
    });
    connect(autoLock_, &SwitchTile::clicked, this, [this](bool on) {
        const SettingsVO& s = model_->settings();
        model_->apply(s.copyWith(s.security.copyWith({}, {}, on)));
    });

    // Sync & backup.
    sync_.frame = sectionCard(QStringLiteral("settings_sync_section"), QStringLiteral("cloud_sync"),
                              &sync_.title, &sync_.subtitle, &rows);
    autoSync_ = switchRow(sync_.frame, rows, QStringLiteral("settings_auto_sync_toggle"));
    wifiOnly_ = switchRow(sync_.frame, rows, QStringLiteral("settings_wifi_only_toggle"));
    // Automatic sync has its own method in the model instead of going through apply like the Wi-Fi
    // switch below it. When the model reports the change, refresh also shows or hides the button
    // for syncing by hand.
    connect(autoSync_, &SwitchTile::clicked, this, [this](bool on) { model_->setAutoSync(on); });
    connect(wifiOnly_, &SwitchTile::clicked, this, [this](bool on) {
        const SettingsVO& s = model_->settings();
        model_->apply(s.copyWith({}, s.syncAndBackup.copyWith({}, on)));
    });
    InfoRow(sync_.frame, rows, &lastSyncedCaption_, &lastSynced_);
    lastSynced_->setObjectName(QStringLiteral("settingsLastSyncedValue"));
    syncNow_ = AppStyle::button(AppStyle::Button::Outlined, QString(), sync_.frame,
                                QStringLiteral("upload"));
    syncNow_->setObjectName(QStringLiteral("settingsSyncNow"));
    connect(syncNow_, &QPushButton::clicked, this, &SettingsPage::syncNow);
    rows->addWidget(syncNow_);

    // Notifications.
    notifications_.frame = sectionCard(QStringLiteral("settings_notifications_section"),
                                       QStringLiteral("notifications"), &notifications_.title,
                                       &notifications_.subtitle, &rows);
    securityAlerts_ =
        switchRow(notifications_.frame, rows, QStringLiteral("settings_security_alerts_toggle"));
    expiryReminders_ =
        switchRow(notifications_.frame, rows, QStringLiteral("settings_expiry_reminders_toggle"));
    loginNotifications_ = switchRow(notifications_.frame, rows,
                                    QStringLiteral("settings_login_notifications_toggle"));
    // Notifications are the third group of the settings, after security and sync, which explains
    // the two empty places in front. Inside the group the order is security alerts, expiry
    // reminders, login notifications.
    connect(securityAlerts_, &SwitchTile::clicked, this, [this](bool on) {
        const SettingsVO& s = model_->settings();
        model_->apply(s.copyWith({}, {}, s.notifications.copyWith(on)));
    });
    connect(expiryReminders_, &SwitchTile::clicked, this, [this](bool on) {
        const SettingsVO& s = model_->settings();
        model_->apply(s.copyWith({}, {}, s.notifications.copyWith({}, on)));
    });
    connect(loginNotifications_, &SwitchTile::clicked, this, [this](bool on) {
        const SettingsVO& s = model_->settings();
        model_->apply(s.copyWith({}, {}, s.notifications.copyWith({}, {}, on)));
    });

    // Privacy.
    privacy_.frame =
        sectionCard(QStringLiteral("settings_privacy_section"), QStringLiteral("privacy_tip"),
                    &privacy_.title, &privacy_.subtitle, &rows);
    hidePasswords_ =
        switchRow(privacy_.frame, rows, QStringLiteral("settings_hide_passwords_toggle"));
    clearClipboard_ =
        switchRow(privacy_.frame, rows, QStringLiteral("settings_clear_clipboard_toggle"));
    // Privacy is the fourth group, so three empty places come before it; within it, hiding
    // passwords is first and clearing the clipboard second.
    connect(hidePasswords_, &SwitchTile::clicked, this, [this](bool on) {
        const SettingsVO& s = model_->settings();
        model_->apply(s.copyWith({}, {}, {}, s.privacy.copyWith(on)));
    });
    connect(clearClipboard_, &SwitchTile::clicked, this, [this](bool on) {
        const SettingsVO& s = model_->settings();
        model_->apply(s.copyWith({}, {}, {}, s.privacy.copyWith({}, on)));
    });

    // Crash reports.
    analytics_.frame =
        sectionCard(QStringLiteral("settings_analytics_section"), QStringLiteral("bug_report"),
                    &analytics_.title, &analytics_.subtitle, &rows);
    analyticsToggle_ =
        switchRow(analytics_.frame, rows, QStringLiteral("settings_analytics_toggle"));
    // The crash report choice is also read back from the privacy group, but it is changed through
    // an asynchronous method of the model and not through apply. The handler starts it and
    // returns.
    connect(analyticsToggle_, &SwitchTile::clicked, this, [this](bool on) {
        startDetached(model_->setAnalyticsEnabled(on), QStringLiteral("Settings crash reports"));
    });

    // Data management.
    data_.frame = sectionCard(QStringLiteral("settings_data_section"), QStringLiteral("storage"),
                              &data_.title, &data_.subtitle, &rows);
    rows->addWidget(Notice(data_.frame, QStringLiteral("settingsSecretWarning"), &warning_));
    tips_ = AppStyle::button(AppStyle::Button::Text, QString(), data_.frame,
                             QStringLiteral("info_outline"));
    tips_->setObjectName(QStringLiteral("settingsTipsButton"));
    connect(tips_, &QPushButton::clicked, this, &SettingsPage::showTipsDialog);
    rows->addWidget(tips_, 0, Qt::AlignTrailing);
    import_ = AppStyle::button(AppStyle::Button::Outlined, QString(), data_.frame,
                               QStringLiteral("upload"));
    import_->setObjectName(QStringLiteral("settingsImportButton"));
    // A click handler cannot wait, so the import is started detached and the window stays
    // responsive. Further clicks during that time are turned away by busy_ inside importVault, and
    // the same holds for the export button below.
    connect(import_, &QPushButton::clicked, this,
            [this]() { startDetached(importVault(), QStringLiteral("Import")); });
    rows->addWidget(import_);
    export_ = AppStyle::button(AppStyle::Button::Outlined, QString(), data_.frame,
                               QStringLiteral("download"));
    export_->setObjectName(QStringLiteral("settingsExportButton"));
    connect(export_, &QPushButton::clicked, this,
            [this]() { startDetached(exportVault(), QStringLiteral("Export")); });
    rows->addWidget(export_);

    // Language.
    language_.frame =
        sectionCard(QStringLiteral("settings_language_section"), QStringLiteral("language"),
                    &language_.title, &language_.subtitle, &rows);
    languageRow_ = new LanguageRow(LanguageRow::Trailing::Arrow, language_.frame);
    languageRow_->setObjectName(QStringLiteral("settingsLanguageRow"));
    connect(languageRow_, &QAbstractButton::clicked, this, &SettingsPage::showLanguageSelector);
    rows->addWidget(languageRow_);

    // This device.
    device_.frame =
        sectionCard(QStringLiteral("settings_device_section"), QStringLiteral("computer"),
                    &device_.title, &device_.subtitle, &rows);
    deviceCard_ = device_.frame;
    auto* deviceRow = new QHBoxLayout();
    deviceRow->setSpacing(12);
    auto* deviceTexts = new QVBoxLayout();
    deviceTexts->setSpacing(4);
    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(8);
    platform_ = wrappingLabel(QString(), 15, device_.frame, QFont::DemiBold);
    platform_->setObjectName(QStringLiteral("settingsDevicePlatform"));
    keepToEdge(platform_, Qt::AlignLeading | Qt::AlignVCenter);
    // The platform name takes all the spare width and wraps, while the badge keeps its natural
    // size at the trailing end of the row.
    nameRow->addWidget(platform_, 1);
    currentBadge_ = AppStyle::label(QString(), 11, device_.frame, QFont::DemiBold, theme.success);
    currentBadge_->setObjectName(QStringLiteral("settingsCurrentDeviceBadge"));
    currentBadge_->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(30, 142, 62, 0.12); border-radius: 8px; padding: 2px 8px; }"));
    nameRow->addWidget(currentBadge_, 0, Qt::AlignVCenter);
    deviceTexts->addLayout(nameRow);
    lastActive_ =
        wrappingLabel(QString(), 13, device_.frame, QFont::Normal, theme.onSurfaceVariant);
    lastActive_->setObjectName(QStringLiteral("settingsDeviceLastActive"));
    deviceTexts->addWidget(lastActive_);
    uuid_ = AppStyle::label(QString(), 12, device_.frame, QFont::Normal, theme.onSurfaceVariant);
    uuid_->setObjectName(QStringLiteral("settingsDeviceUuid"));
    // The identifier comes from data, so it is shown as plain text and never read as markup. It
    // can be selected with the mouse, apart from the copy button beside it.
    uuid_->setTextFormat(Qt::PlainText);
    uuid_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    uuid_->setWordWrap(true);
    // The style hint matters where no font family is called "monospace": Qt then looks for another
    // fixed-width font instead of falling back to a proportional one.
    QFont mono = uuid_->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    uuid_->setFont(mono);
    deviceTexts->addWidget(uuid_);
    deviceRow->addLayout(deviceTexts, 1);
    copyUuid_ =
        AppStyle::iconButton(QStringLiteral("content_copy"), QString(), device_.frame, {}, 18);
    copyUuid_->setObjectName(QStringLiteral("settingsCopyDeviceId"));
    connect(copyUuid_, &QToolButton::clicked, this, [this]() {
        // The device is asked for at the click and not when the button was made, because it is
        // loaded later and can change. Without a card or an identifier the click does nothing and
        // no message claims a copy.
        const std::optional<DeviceCardVO>& card = model_->device();
        if (!card || !card->deviceUuid) {
            return;
        }
        // The identifier is no secret: the plain clipboard, as text.
        QApplication::clipboard()->setText(*card->deviceUuid);
        SnackBar::show(this, l10n(this).settingsDeviceUuidCopied(), SnackBar::kShortDuration);
    });
    deviceRow->addWidget(copyUuid_, 0, Qt::AlignTop);
    rows->addLayout(deviceRow);

    // About.
    about_.frame = sectionCard(QStringLiteral("settings_about_section"), QStringLiteral("info"),
                               &about_.title, &about_.subtitle, &rows);
    appName_ = wrappingLabel(QString(), 20, about_.frame, QFont::Bold);
    formerName_ = wrappingLabel(QString(), 13, about_.frame, QFont::Normal, theme.onSurfaceVariant);
    // The name is the same Latin text in every language; it still starts at the leading edge.
    keepToEdge(appName_, Qt::AlignLeading | Qt::AlignVCenter);
    rows->addWidget(appName_);
    rows->addWidget(formerName_);
    InfoRow(about_.frame, rows, &versionCaption_, &version_);
    version_->setObjectName(QStringLiteral("settingsVersionValue"));
    InfoRow(about_.frame, rows, &encryptionCaption_, &encryption_);
    // The direction given here is only a start value; arrange turns the row into a column when the
    // cards stand in a single column.
    links_ = new QBoxLayout(QBoxLayout::LeftToRight);
    QBoxLayout* links = links_;
    links->setSpacing(4);
    privacyLink_ = LinkButton(about_.frame, QStringLiteral("settingsPrivacyLink"));
    termsLink_ = LinkButton(about_.frame, QStringLiteral("settingsTermsLink"));
    helpLink_ = LinkButton(about_.frame, QStringLiteral("settingsHelpLink"));
    connect(privacyLink_, &QPushButton::clicked, this,
            [this]() { PrivacyPolicyWidget::show(this); });
    connect(termsLink_, &QPushButton::clicked, this,
            [this]() { TermsOfServiceWidget::show(this); });
    connect(helpLink_, &QPushButton::clicked, this, [this]() { HelpSupportWidget::show(this); });
    for (QPushButton* link : {privacyLink_, termsLink_, helpLink_}) {
        links->addWidget(link, 0, Qt::AlignHCenter);
    }
    rows->addLayout(links);

    // This must stay at the end: arrange goes through every card, the three links and the import,
    // export and sync buttons, and would meet pointers not yet set if it ran earlier.
    arrange();
}

// Places the header and the cards for the present width and for what is shown. It runs on each
// resize and each refresh, and returns early when the three remembered values are unchanged, which
// spares moving all the widgets and rebuilding the Tab order. If the placement is ever made to
// depend on something else, that has to join the comparison, or the change will go unnoticed.
void SettingsPage::arrange() {
    const bool wide = isWideLayout();
    // There are three outcomes: narrow, wide with one column, and wide with two columns. The
    // second test measures the body and not the whole page, since the cards only have the body's
    // width to share.
    const bool twoColumns = wide && body()->width() >= kTwoColumnWidth;
    // Security stands beside Sync & backup only while that is shown; alone it takes the row.
    const bool syncShown = !sync_.frame->isHidden();
    if (arrangedWide_ == wide && arrangedColumns_ == twoColumns && arrangedSync_ == syncShown) {
        return;
    }
    arrangedWide_ = wide;
    arrangedColumns_ = twoColumns;
    arrangedSync_ = syncShown;
    // Wide: the header scrolls with the cards; narrow: it stays above them.
    bodyLayout_->removeWidget(header_);
    // The header is in one of the two layouts, depending on the last arrangement. Taking it out of
    // both avoids having to know which one; removing a widget from a layout that does not hold it
    // changes nothing.
    columnLayout_->removeWidget(header_);
    if (wide) {
        columnLayout_->insertWidget(0, header_);
        // In the wide layout the column already stands inside side margins of its own, so the
        // header adds none. In the narrow layout it is directly in the body and needs its own 16
        // pixels to line up with the cards.
        header_->layout()->setContentsMargins(0, 20, 0, 8);
    } else {
        bodyLayout_->insertWidget(0, header_);
        header_->layout()->setContentsMargins(16, 16, 16, 8);
    }
    header_->setLarge(wide);

    // A new card must be entered here and in both orders below. Missing here, it would keep its
    // old cell while others move; missing below, it would lose its place in the grid at the first
    // arrangement.
    const std::vector<Card*> all = {&security_, &sync_,     &notifications_, &privacy_, &analytics_,
                                    &data_,     &language_, &device_,        &about_};
    for (Card* card : all) {
        // All cards leave the grid before the first one is put back, so no old cell or span
        // remains under a new one. Removing a widget from a layout neither deletes nor hides it.
        grid_->removeWidget(card->frame);
    }
    // Rows of the grid, in reading order; a pair stands side by side in two columns.
    std::vector<std::vector<Card*>> order;
    if (wide) {
        order = {{&security_, &sync_},
                 {&analytics_},
                 {&notifications_, &privacy_},
                 {&data_},
                 {&language_},
                 {&device_},
                 {&about_}};
    } else {
        order = {{&security_}, {&sync_},     {&notifications_}, {&privacy_}, {&analytics_},
                 {&data_},     {&language_}, {&device_},        {&about_}};
    }
    // With everything shown in two columns, security and sync share row 0, crash reports span row
    // 1, notifications and privacy share row 2, and data, language, device and about take rows 3
    // to 6. With one column each card has its own row, 0 to 8.
    int row = 0;
    std::vector<QWidget*> focusOrder;
    for (const std::vector<Card*>& line : order) {
        // A pair counts only when neither card is hidden; otherwise the remaining card takes the
        // full width. isHidden is asked and not isVisible, because isVisible is also false while a
        // parent is not on screen, and then no pair would be found before the page is shown.
        const bool pair =
            line.size() == 2 && !line[0]->frame->isHidden() && !line[1]->frame->isHidden();
        if (pair && twoColumns) {
            grid_->addWidget(line[0]->frame, row, 0);
            grid_->addWidget(line[1]->frame, row, 1);
            ++row;
        } else {
            for (Card* card : line) {
                // Each card spans both columns and the row number advances per card. A hidden card
                // gets a row too, so it has its place ready when it is shown.
                grid_->addWidget(card->frame, row++, 0, 1, 2);
            }
        }
        for (Card* card : line) {
            // The focusable widgets are collected from hidden cards and rows as well. Keyboard
            // focus skips them while they are hidden, and they are already in the right place when
            // a later refresh shows them without a new arrangement.
            for (QWidget* w : card->frame->findChildren<QWidget*>()) {
                if (w->focusPolicy() & Qt::TabFocus) {
                    focusOrder.push_back(w);
                }
            }
        }
    }
    grid_->setColumnStretch(0, 1);
    // The second column must be set back to 0 in the single-column case, as the grid would
    // otherwise keep the stretch of 1 from an earlier two-column arrangement.
    grid_->setColumnStretch(1, twoColumns ? 1 : 0);
    // Tab goes through the cards as they stand on the screen.
    for (size_t i = 1; i < focusOrder.size(); ++i) {
        // The widgets are chained in neighbouring pairs: for A, B, C the calls are A to B and then
        // B to C. With fewer than two widgets the loop makes no call.
        setTabOrder(focusOrder[i - 1], focusOrder[i]);
    }
    // The three links side by side where a wide card has room for them, else one above the
    // other, each centred.
    links_->setDirection(twoColumns ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    links_->setAlignment(Qt::AlignHCenter);
    for (QPushButton* button : {import_, export_, syncNow_}) {
        button->setSizePolicy(wide ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                              QSizePolicy::Fixed);
    }
    // Only import and export get a larger text, icon and height on wide windows: 15, 22 and 44
    // pixels against 14, 18 and 40. The sync button shares just the width policy set in the loop
    // above.
    for (QPushButton* button : {import_, export_}) {
        QFont f = button->font();
        f.setPixelSize(wide ? 15 : 14);
        button->setFont(f);
        button->setIconSize(QSize(wide ? 22 : 18, wide ? 22 : 18));
        button->setMinimumHeight(wide ? 44 : 40);
    }
    tabSidebarFirst();
}

// Brings the whole page in line with the model and the services. It can be called at any time
// after build and as often as needed, since it only overwrites the state of existing widgets;
// every change signal the page listens to for its state ends here.
void SettingsPage::refresh() {
    const SettingsVO& s = model_->settings();
    const bool account = !AppConfig::isSingleEdition();
    const bool signedIn = model_->signedIn();
    // In the single edition two-factor, sync, notifications and privacy are all hidden. Otherwise
    // notifications and privacy are shown to everybody, while two-factor and sync also need a
    // signed-in account.
    twoFA_->setVisible(account && signedIn);
    sync_.frame->setVisible(account && signedIn);
    notifications_.frame->setVisible(account);
    privacy_.frame->setVisible(account);
    // The cards have to be shown or hidden before this call, because arrange reads that state to
    // decide which of them can stand side by side.
    arrange();

    twoFA_->setChecked(s.security.twoFA);
    biometric_->setChecked(s.security.biometricUnlock);
    autoLock_->setChecked(s.security.autoLock);
    autoStart_->setChecked(autoStartOn_);
    hotkeyTaken_->setVisible(DesktopShellService::instance().hotkeyTaken());
    autoSync_->setChecked(s.syncAndBackup.autoSync);
    wifiOnly_->setChecked(s.syncAndBackup.wifiOnly);
    // Syncing by hand is offered only while automatic sync is off.
    syncNow_->setVisible(!s.syncAndBackup.autoSync);
    securityAlerts_->setChecked(s.notifications.securityAlert);
    expiryReminders_->setChecked(s.notifications.passwordExpiryReminder);
    loginNotifications_->setChecked(s.notifications.loginNotification);
    hidePasswords_->setChecked(s.privacy.hidePasswordByDefault);
    clearClipboard_->setChecked(s.privacy.autoClearClipboard);
    analyticsToggle_->setChecked(s.privacy.analyticsEnabled);

    const std::optional<DeviceCardVO>& card = model_->device();
    device_.frame->setVisible(card.has_value());
    // A device may be known without an identifier, or with an empty one. In both cases the line
    // and its copy button disappear, while the rest of the device card stays.
    const bool hasUuid = card && card->deviceUuid && !card->deviceUuid->isEmpty();
    uuid_->setVisible(hasUuid);
    copyUuid_->setVisible(hasUuid);
    currentBadge_->setVisible(card && card->currentDevice);
    // During construction the page may not be under a localization scope yet, and then there is no
    // language to take texts from. The texts are left empty in that case and are written by
    // showEvent.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// Writes every text of the page for the current language, including those that depend on data,
// such as the last sync, the device and the version. The callers check that a localization scope
// exists, and this must stay so, since the scope is used below without a test.
void SettingsPage::retranslate() {
    const AppLocalizations& t = l10n(this);
    const SettingsVO& s = model_->settings();
    // The time is taken once, so the last sync and the last activity of the device are measured
    // against the same moment.
    const qint64 now = SettingsPageModel::nowMicros();
    header_->setTexts(t.settingsTitle(), t.settingsSubtitle());
    const auto heading = [](Card& card, const QString& title, const QString& subtitle) {
        card.title->setText(title);
        card.subtitle->setText(subtitle);
    };
    heading(security_, t.settingsSecurityTitle(), t.settingsSecuritySubtitle());
    heading(sync_, t.settingsSyncBackupTitle(), t.settingsSyncBackupSubtitle());
    heading(notifications_, t.settingsNotificationsTitle(), t.settingsNotificationsSubtitle());
    heading(privacy_, t.settingsPrivacyTitle(), t.settingsPrivacySubtitle());
    heading(analytics_, t.settingsAnalyticsSectionTitle(), t.settingsAnalyticsSectionText());
    heading(data_, t.settingsDataManagementTitle(), t.settingsDataManagementSubtitle());
    heading(language_, t.settingsLanguageTitle(), t.settingsLanguageSubtitle());
    heading(device_, t.settingsDeviceTitle(), t.settingsDeviceSubtitle());
    heading(about_, t.settingsAboutTitle(), t.settingsAboutSubtitle());

    const auto texts = [](SwitchTile* tile, const QString& title, const QString& description) {
        tile->setText(title);
        // The title is also given as the accessible name, so that a screen reader announces the
        // row by it.
        tile->setAccessibleName(title);
        tile->setDescription(description);
    };
    texts(twoFA_, t.settingsTwoFA(), t.settingsTwoFADescription());
    texts(biometric_, t.settingsBiometricUnlock(), t.settingsBiometricUnlockDescription());
    texts(autoLock_, t.settingsAutoLock(), t.settingsAutoLockDescription());
    texts(autoStart_, t.settingsAutoStartTitle(), t.settingsAutoStartDescription());
    hotkeyTakenText_->setText(
        t.settingsHotkeyTaken(QString::fromLatin1(DesktopShellService::kHotkeyText)));
    texts(autoSync_, t.settingsAutoSync(), t.settingsAutoSyncDescription());
    texts(wifiOnly_, t.settingsWifiOnly(), t.settingsWifiOnlyDescription());
    texts(securityAlerts_, t.settingsSecurityAlerts(), t.settingsSecurityAlertsDescription());
    texts(expiryReminders_, t.settingsPasswordExpiryReminders(),
          t.settingsPasswordExpiryRemindersDescription());
    texts(loginNotifications_, t.settingsLoginNotifications(),
          t.settingsLoginNotificationsDescription());
    texts(hidePasswords_, t.settingsHidePasswordByDefault(),
          t.settingsHidePasswordByDefaultDescription());
    texts(clearClipboard_, t.settingsClearClipboard(), t.settingsClearClipboardDescription());
    texts(analyticsToggle_, t.settingsAnalytics(), t.settingsAnalyticsDescription());
    lastSyncedCaption_->setText(t.settingsLastSynced());
    lastSynced_->setText(SettingsPageModel::lastSyncedText(s.syncAndBackup.lastSyncDate, now, t));
    syncNow_->setText(ButtonText(t.settingsSyncNow()));

    warning_->setText(t.settingsExportImportSecretWarning());
    tips_->setText(ButtonText(t.settingsExportImportTipsButton()));
    import_->setText(ButtonText(t.settingsImportPasswords()));
    export_->setText(ButtonText(t.settingsExportVault()));

    // The language the program speaks now: the chosen one, else what the scope resolved.
    const MyApp* root = MyApp::of(this);
    // The locale the user chose wins. Without an application root or without a choice, the one the
    // scope resolved is used; showLanguageSelector works it out in the same way, so the row and
    // the marked entry of the list agree.
    const AppLocale current = root && root->chosenLocale()
                                  ? *root->chosenLocale()
                                  : LocalizationScope::find(this)->scopeLocale();
    const std::optional<size_t> index = SettingsPageModel::supportedIndexOf(current);
    // If the current locale is not among the supported ones, the first supported language gives
    // the name, so the index is never empty. The badge is still made from the current locale
    // itself.
    const AppLocale& named = supportedAppLocales()[index.value_or(0)];
    languageRow_->setContent(SettingsPageModel::languageBadge(current),
                             SettingsPageModel::languageName(named, t),
                             t.settingsLanguageTapToChange());

    // Without a device the labels keep their previous texts, which nobody sees because refresh
    // hides the whole card. The line for the last activity is hidden when the model has no text
    // for it, so that no empty line remains.
    if (const std::optional<DeviceCardVO>& card = model_->device()) {
        platform_->setText(card->platform);
        const std::optional<QString> active =
            SettingsPageModel::deviceLastActiveText(*card, now, t);
        lastActive_->setVisible(active.has_value());
        lastActive_->setText(active.value_or(QString()));
        currentBadge_->setText(t.profileCurrentDevice());
        uuid_->setText(card->deviceUuid ? t.settingsDeviceUuid(*card->deviceUuid) : QString());
    }
    copyUuid_->setToolTip(t.settingsDeviceCopyUuid());
    copyUuid_->setAccessibleName(t.settingsDeviceCopyUuid());

    appName_->setText(t.appName());
    formerName_->setText(t.appFormerName());
    versionCaption_->setText(t.settingsVersion());
    const QString version = model_->appVersion();
    // The version reads left to right in every language; isolated, it keeps its place before
    // the parenthesis in a right-to-left sentence too.
    version_->setText(version.isEmpty() ? QString()
                                        : BidiText::leftToRight(version) + QLatin1Char('(') +
                                              t.settingsVersionSingleMachine() + QLatin1Char(')'));
    encryptionCaption_->setText(t.settingsEncryption());
    encryption_->setText(t.settingsEncryptionValue());
    privacyLink_->setText(ButtonText(t.settingsPrivacyPolicy()));
    termsLink_->setText(ButtonText(t.settingsTermsOfService()));
    helpLink_->setText(ButtonText(t.settingsHelpSupport()));
}

// Finds a switch by its object name anywhere below the page, whether it is shown or not. The
// result is null for an unknown name or for a widget of another type.
SwitchTile* SettingsPage::toggle(const QString& objectName) const {
    return findChild<SwitchTile*>(objectName);
}

// Finds a card by its object name in the same way. QLabel is a QFrame too, so the name of a card
// must not be given to a label as well.
QFrame* SettingsPage::section(const QString& objectName) const {
    return findChild<QFrame*>(objectName);
}

void SettingsPage::changeAutoStart(bool wanted) {
    // The click moved the switch; it shows the state in force until the service says more.
    autoStart_->setChecked(autoStartOn_);
    // While one request is under way further clicks are ignored, so two opposite requests cannot
    // overtake each other. The switch has already been put back above, so an ignored click leaves
    // no trace on it.
    if (autoStartBusy_) {
        return;
    }
    autoStartBusy_ = true;
    // The page and the wanted value are passed as parameters and not captured. Parameters are kept
    // in the coroutine's own frame, whereas captures live in the lambda object, which is gone at
    // the end of this statement while the coroutine is still waiting.
    startDetached(
        [](QPointer<SettingsPage> self, bool wanted) -> QCoro::Task<> {
            const bool changed = co_await AutoStartService::instance().setEnabled(wanted);
            if (!self) {
                co_return;
            }
            // The flag is released whether the service accepted the change or not. A successful
            // change needs nothing else here, because enabledChanged moves the switch; only a
            // failure is reported.
            self->autoStartBusy_ = false;
            if (!changed) {
                SnackBar::show(self, l10n(self).settingsAutoStartFailed());
            }
        }(QPointer<SettingsPage>(this), wanted),
        QStringLiteral("Launch at sign-in"));
}

void SettingsPage::syncNow() {
    startDetached(model_->updateLastSynced(), QStringLiteral("Settings sync now"));
    SnackBar::show(this, l10n(this).settingsSyncCompleted(), SnackBar::kShortDuration);
}

// Opens the list with the current language marked and applies the choice to the whole application
// through its root. The labels here are not touched directly; they follow when the change of
// language reaches the page.
void SettingsPage::showLanguageSelector() {
    const MyApp* root = MyApp::of(this);
    const AppLocale current = root && root->chosenLocale()
                                  ? *root->chosenLocale()
                                  : LocalizationScope::find(this)->scopeLocale();
    QPointer<SettingsPage> self(this);
    const bool wide = isWideLayout();
    startDetached(
        [](QPointer<SettingsPage> self, std::optional<size_t> marked, bool wide) -> QCoro::Task<> {
            const std::optional<size_t> chosen =
                co_await LanguageSelector::choose(self, marked, wide);
            // Nothing is applied when the list was closed without a choice or when the page
            // disappeared in the meantime. The root is looked up again afterwards instead of
            // keeping the pointer from before the wait.
            if (!self || !chosen) {
                co_return;
            }
            if (MyApp* root = MyApp::of(self)) {
                root->setLocale(supportedAppLocales()[*chosen]);
            }
        }(self, SettingsPageModel::supportedIndexOf(current), wide),
        QStringLiteral("Language selector"));
}

// Puts the warning about the exported file's secrets above the five tips. The texts are fetched
// when the dialog is made and are not among those retranslate renews, so a dialog already open
// keeps its language.
void SettingsPage::showTipsDialog() {
    const AppLocalizations& t = l10n(this);
    const AppTheme& theme = AppTheme::lightTheme();
    auto* dialog = new AppDialog(this, t.settingsExportImportTipsTitle());
    dialog->setObjectName(QStringLiteral("settingsTipsDialog"));
    auto* content = new QWidget(dialog->panel());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        wrappingLabel(t.settingsExportImportSecretWarning(), 14, content, QFont::DemiBold));
    for (const QString& line :
         {t.settingsExportImportTipsLine1(), t.settingsExportImportTipsLine2(),
          t.settingsExportImportTipsLine3(), t.settingsExportImportTipsLine4(),
          t.settingsExportImportTipsLine5()}) {
        column->addWidget(wrappingLabel(line, 13, content, QFont::Normal, theme.onSurface));
    }
    dialog->setContent(content, true);
    dialog->addButton(t.dialogConfirmButton(), 0, true);
    dialog->open();
}

// Confirms an export and shows where the file went; an empty path is replaced by the text for a
// value that is not available. An invisible break point is placed after each slash, so
// "/home/me/file" can wrap after any of its three slashes.
void SettingsPage::showExportSuccess(const QString& path) {
    const AppLocalizations& t = l10n(this);
    const AppTheme& theme = AppTheme::lightTheme();
    auto* dialog = new AppDialog(this, t.settingsExportSuccessTitle());
    dialog->setObjectName(QStringLiteral("settingsExportSuccessDialog"));
    auto* content = new QWidget(dialog->panel());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(wrappingLabel(t.settingsExportSuccessMessage(), 14, content));
    column->addWidget(wrappingLabel(t.settingsExportFileLocation(), 14, content, QFont::Bold));
    QLabel* where = wrappingLabel(path.isEmpty() ? t.settingsNotAvailable() : path, 12, content,
                                  QFont::Normal, theme.onSurfaceVariant);
    where->setObjectName(QStringLiteral("settingsExportPath"));
    where->setTextFormat(Qt::PlainText);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path breaks anywhere rather than running out of the dialog.
    where->setText(path.isEmpty()
                       ? t.settingsNotAvailable()
                       : QString(path).replace(QLatin1Char('/'), QStringLiteral("/\u200B")));
    column->addWidget(where);
    QLabel* note =
        wrappingLabel(t.settingsExportNote(), 12, content, QFont::Normal, theme.onSurfaceVariant);
    QFont italic = note->font();
    italic.setItalic(true);
    note->setFont(italic);
    column->addWidget(note);
    dialog->setContent(content);
    dialog->addButton(t.dialogConfirmButton(), 0, true);
    dialog->open();
}

// Builds the export, asks where to save it and writes it, in that order. Each step leaves its
// result in a variable declared before the block, and the messages are chosen only after the
// progress displays are gone. A failed build or write gives an error, an export without data gives
// a warning, a completed write gives the success dialog, and a cancelled save dialog gives no
// message.
QCoro::Task<> SettingsPage::exportVault() {
    if (busy_) {
        co_return;
    }
    QPointer<SettingsPage> self(this);
    busy_ = true;
    std::optional<VaultExport> file;
    std::optional<QString> path;
    QString error;
    bool folderNotWritable = false;
    {
        auto progress = std::make_unique<DelayedProgress>(this);
        try {
            file = co_await VaultExportService::build();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // The progress display ends before the file dialog opens, so it does not run on while the
        // user is choosing. Writing gets a display of its own further down.
        progress.reset();
        // The page is checked after the wait, and the save dialog appears only if there is
        // something to save; nobody is asked for a file name when the vault has no data.
        if (self && error.isEmpty() && file) {
            try {
                path = co_await VaultFileDialogs::save(self, l10n(self).settingsExportSaveTitle(),
                                                       file->fileName);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("File picker save error: ") + QString::fromUtf8(e.what()));
                // A failing file dialog is logged and then treated like a cancelled one: the path
                // stays empty, nothing is written and no message appears.
                path.reset();
            }
        }
        if (self && path) {
            DelayedProgress writing(self);
            try {
                VaultExportService::writeFile(*path, file->bytes);
            } catch (const ExportWriteError& e) {
                error = QString::fromUtf8(e.what());
                // The exception tells whether the folder refused the file. That case gets its own
                // message below, in place of the general one with the error text.
                folderNotWritable = e.folderNotWritable();
            }
        }
    }
    // From here on members are used through this, which is allowed only after the test. When the
    // page is gone there is also no flag to release; in all other cases the flag is released
    // before any message is shown.
    if (!self) {
        co_return;
    }
    busy_ = false;
    const AppLocalizations& t = l10n(this);
    if (!error.isEmpty()) {
        logLine(QStringLiteral("Export error: ") + error);
        SnackBar::show(
            this,
            folderNotWritable ? t.settingsExportFolderNotWritable() : t.settingsExportError(error),
            kErrorDuration, SnackBar::Kind::Error);
        co_return;
    }
    if (!file) {
        SnackBar::show(this, t.settingsNoVaultDataToExport(), SnackBar::kDefaultDuration,
                       SnackBar::Kind::Warning);
        co_return;
    }
    if (path) {
        showExportSuccess(*path);
    }
}

// Asks for the passcode in a dialog over this page and resumes with true when it was confirmed.
// The expected value is taken by value, so it stays valid while the coroutine is suspended.
// Callers that have waited must check that the page still exists before calling.
QCoro::Task<bool> SettingsPage::askPasscode(QString expected) {
    co_return co_await ImportPasscodeDialog::ask(this, std::move(expected));
}

// Lets the user pick a file, hands it to the import service and turns the outcome into one
// message. busy_ is held from before the file dialog to the end of the import, and every return on
// a living page after that point must release it first, or neither import nor export could be
// started again.
QCoro::Task<> SettingsPage::importVault() {
    if (busy_) {
        co_return;
    }
    QPointer<SettingsPage> self(this);
    busy_ = true;
    logLine(QStringLiteral("Import button clicked - opening file picker..."));
    std::optional<QString> path;
    QString pickerError;
    try {
        path = co_await VaultFileDialogs::open(this, l10n(this).settingsImportFilePickerTitle());
    } catch (const std::exception& e) {
        pickerError = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    if (!pickerError.isEmpty()) {
        busy_ = false;
        logLine(QStringLiteral("File picker error: ") + pickerError);
        logLine(QStringLiteral("Stack trace: ") + QStringLiteral("(none)"));
        SnackBar::show(this, l10n(this).settingsImportFilePickerError(pickerError), kErrorDuration,
                       SnackBar::Kind::Error);
        co_return;
    }
    logLine(QStringLiteral("File picker returned: ") +
            (path ? QStringLiteral("result") : QStringLiteral("null")));
    // No path means the dialog was cancelled and ends quietly. A path that is present but empty is
    // a different case and is answered with a message.
    if (!path) {
        busy_ = false;
        co_return;
    }
    if (path->isEmpty()) {
        busy_ = false;
        SnackBar::show(this, l10n(this).settingsNoFileSelected(), SnackBar::kDefaultDuration,
                       SnackBar::Kind::Error);
        co_return;
    }
    ImportOutcome outcome;
    {
        // The display is shared because the prompt is moved into the import service and must still
        // be able to pause it there, while this method uses it again after the import.
        auto progress = std::make_shared<DelayedProgress>(this);
        // The ring goes while the passcode is asked, and the question only while the page is
        // there to ask it.
        VaultImportService::PasscodePrompt prompt =
            [self, progress](QString expected) -> QCoro::Task<bool> {
            if (!self) {
                co_return false;
            }
            progress->pause();
            // The answer counts only if the page still exists afterwards: when it disappears
            // during the question, the display is not resumed and the result is false, just as if
            // the passcode had not been confirmed.
            const bool confirmed = co_await self->askPasscode(std::move(expected));
            if (self) {
                progress->resume();
            }
            co_return confirmed&& self;
        };
        outcome = co_await VaultImportService::importFile(*path, std::move(prompt));
        // The display is paused explicitly because the prompt may hold a share of it too, so
        // leaving the block does not by itself prove that it is gone before the message appears.
        progress->pause();
    }
    if (!self) {
        co_return;
    }
    busy_ = false;
    const AppLocalizations& t = l10n(this);
    using Kind = ImportOutcome::Kind;
    QString message;
    SnackBar::Kind kind = SnackBar::Kind::Error;
    std::chrono::milliseconds duration = SnackBar::kDefaultDuration;
    // Kind and duration start as an error with the default time, so the cases only state what
    // differs: success changes the kind, and the general import error stays for five seconds. A
    // new kind of outcome needs a case of its own, otherwise an empty error message would be
    // shown.
    switch (outcome.kind) {
        case Kind::kNothing:
            co_return;
        case Kind::kSuccess:
            message = t.settingsImportSuccess();
            kind = SnackBar::Kind::Success;
            break;
        case Kind::kMergeFailed:
            message = outcome.text;
            break;
        case Kind::kFileDoesNotExist:
            message = t.settingsFileDoesNotExist();
            break;
        case Kind::kNotAFile:
            message = t.settingsImportNotAFile();
            break;
        case Kind::kFileTooLarge:
            // The limit is kept in bytes and shown in units of 1024 * 1024. A limit of 5242880
            // bytes would read as 5; the integer division drops any fraction.
            message = t.settingsImportFileTooLarge(
                int(VaultImportService::kMaxFileBytes / (1024 * 1024)));
            break;
        case Kind::kAppSecretMissing:
            message = t.settingsImportVerifyPasscodeAppSecretMissing();
            break;
        case Kind::kPasscodeDecryptFail:
            message = t.settingsImportVerifyPasscodeDecryptError();
            break;
        case Kind::kImportError:
            message = t.settingsImportError(outcome.text);
            duration = kErrorDuration;
            break;
        case Kind::kProcessingError:
            message = t.settingsImportProcessingError(outcome.text);
            break;
    }
    SnackBar::show(this, message, duration, kind);
}

// The argument is not needed, since arrange asks isWideLayout itself and also has to look at the
// width of the body and the visible cards.
void SettingsPage::wideLayoutChanged(bool wide) {
    (void)wide;
    arrange();
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    ShellPage::resizeEvent(event);
    // The limit depends on the width of the whole page: up to kContentWidth the column may grow to
    // that value, and beyond it to kWideContentWidth. It is set before arrange, after the base
    // class has dealt with the new size.
    column_->setMaximumWidth(width() > kContentWidth ? kWideContentWidth : kContentWidth);
    arrange();
}

// This is also where the texts are written for the first time if the page was constructed before
// it stood under a localization scope.
void SettingsPage::showEvent(QShowEvent* event) {
    ShellPage::showEvent(event);
    // Relative times are worked out whenever the page is shown.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// A change of language only needs new texts: switches, visibility and placement do not depend on
// it. Events that arrive while there is no localization scope are passed over, and the texts
// follow at the next showing.
void SettingsPage::changeEvent(QEvent* event) {
    ShellPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
