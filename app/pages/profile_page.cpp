/*
 * Shows either a guest card or the cards of a signed-in account, filled from a page model. build()
 * makes the fixed widgets once, without texts, and arrange() moves them between the narrow, wide
 * and two-column layouts. Each change the model reports runs refresh(), which copies the values in
 * and then calls retranslate() for the texts that depend on language or time. Device rows are made
 * anew when the model's list differs from the one shown. Loads and delete confirmations run as
 * detached coroutines that hold the page through a QPointer.
 */
#include "pages/profile_page.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "page_models/profile_formats.h"
#include "pages/login_page.h"
#include "pages/logout_flow.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/user_utils.h"
#include "widgets/direction_edges.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/page_cards.h"
#include "widgets/route_stack.h"
#include "widgets/sidebar_items.h"
#include "widgets/snack_bar.h"

namespace app {

namespace {

// The button is a circle: build() gives it this size both ways and half of it, 28, as its corner
// radius.
constexpr int kHelpButtonSize = 56;
// The help button's distance from the window's trailing edge, and from the top and bottom of
// the strip under the scrolling cards that it stands in.
constexpr int kHelpSideMargin = 24;
// Used above and below the button, so the strip is 56 + 2 * 12 = 80 pixels high. placeHelpButton()
// counts on the same margin to centre the button in it.
constexpr int kHelpStripMargin = 12;
const QColor kDanger(0xD3, 0x2F, 0x2F);

// Takes the time from Clock rather than from Qt, and as local time, for the "last active" kind of
// text that retranslate() writes.
QDateTime Now() {
    return QDateTime::fromMSecsSinceEpoch(Clock::nowMs(), Qt::LocalTime);
}

// The frame of the details, usage and devices cards: an icon, a bold title and a grey
// subtitle when there is one; rows go into `rows`.
QFrame* SectionCard(QWidget* parent, const QString& icon, QLabel** title, QLabel** subtitle,
                    QVBoxLayout** rows) {
    const AppTheme& theme = AppTheme::lightTheme();
    QFrame* card = AppStyle::card(parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(AppIcons::label(icon, theme.seed, 24, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    *title = wrappingLabel(QString(), 18, card, QFont::Bold);
    texts->addWidget(*title);
    // The details card passes null here and gets no subtitle label at all, so no empty line is
    // left under its title.
    if (subtitle) {
        *subtitle = wrappingLabel(QString(), 13, card, QFont::Normal, theme.onSurfaceVariant);
        texts->addWidget(*subtitle);
    }
    head->addLayout(texts, 1);
    column->addLayout(head);
    *rows = new QVBoxLayout();
    (*rows)->setSpacing(12);
    column->addLayout(*rows);
    // Cards that share a grid row get the same height. The stretch takes what the shorter one has
    // to spare, so its rows stay together at the top instead of spreading out.
    column->addStretch(1);
    return card;
}

// A label on the leading side and its value on the trailing side, also a value in digits or
// Latin letters on a right-to-left page.
void StatRow(QWidget* parent, QVBoxLayout* rows, QLabel** caption, QLabel** value) {
    const AppTheme& theme = AppTheme::lightTheme();
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    *caption = wrappingLabel(QString(), 14, parent, QFont::Normal, theme.onSurfaceVariant);
    *value = AppStyle::label(QString(), 14, parent, QFont::DemiBold);
    (*value)->setTextFormat(Qt::PlainText);
    keepToEdge(*value, Qt::AlignTrailing | Qt::AlignVCenter);
    (*value)->setWordWrap(true);
    // Equal stretches give caption and value half the row each, and both wrap inside their half,
    // so a long value cannot push its caption out.
    row->addWidget(*caption, 1);
    row->addWidget(*value, 1);
    rows->addLayout(row);
}

// An icon, a grey label above the value.
void DetailRow(QWidget* parent, QVBoxLayout* rows, const QString& icon, QLabel** caption,
               QLabel** value) {
    const AppTheme& theme = AppTheme::lightTheme();
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(AppIcons::label(icon, theme.onSurfaceVariant, 20, parent), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    *caption = wrappingLabel(QString(), 12, parent, QFont::Normal, theme.onSurfaceVariant);
    *value = wrappingLabel(QString(), 15, parent, QFont::DemiBold);
    // Under its caption, also an e-mail address on a right-to-left page.
    keepToEdge(*value, Qt::AlignLeading | Qt::AlignTop);
    texts->addWidget(*caption);
    texts->addWidget(*value);
    row->addLayout(texts, 1);
    rows->addLayout(row);
}

// An icon beside a text, for the guest card's feature lines (texts, not controls).
QLabel* FeatureItem(QWidget* parent, QVBoxLayout* column, const QString& icon) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    // The stretches on both sides keep icon and text together in the middle of the card, whatever
    // the length of the translation.
    row->addStretch(1);
    row->addWidget(AppIcons::label(icon, AppTheme::lightTheme().seed, 20, parent));
    QLabel* text = AppStyle::label(QString(), 14, parent);
    text->setWordWrap(true);
    row->addWidget(text);
    row->addStretch(1);
    column->addLayout(row);
    return text;
}

// A red outlined button for the danger zone. The style sheet replaces the usual outlined look, and
// the icon is made again because a sheet's text colour does not reach a ready-drawn icon. When
// focused, the border grows from 1 to 2 pixels while the padding shrinks from 8 to 7 and from 16
// to 15. Border and padding still add up to 9 and 17, so the button does not change size or shift
// its neighbours as focus moves.
QPushButton* DangerOutlined(QWidget* parent, const QString& objectName) {
    QPushButton* button =
        AppStyle::button(AppStyle::Button::Outlined, QString(), parent, QStringLiteral("delete"));
    button->setObjectName(objectName);
    button->setIcon(AppIcons::icon(QStringLiteral("delete"), kDanger, 18));
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 8px;"
                       " padding: 8px 16px; background: transparent; min-height: 20px; }"
                       "QPushButton:hover { background: rgba(211, 47, 47, 0.06); }"
                       "QPushButton:focus { border: 2px solid %1; padding: 7px 15px; }")
            .arg(kDanger.name()));
    return button;
}

}  // namespace

// The order matters. build() must come first, since refresh() writes into its widgets, and the
// model's signal is connected before any load starts, so no change is missed. The refresh() here
// shows what the model already holds, which settles the choice between guest card and account
// cards before the first frame.
ProfilePage::ProfilePage(TabSwitch onItemTapped, TabSelectedHook registerRefresh, QWidget* parent)
    : ShellPage(tabs::kProfile, std::move(onItemTapped), parent),
      model_(new ProfilePageModel(this)) {
    setObjectName(QStringLiteral("ProfilePage"));
    setSidebarLogout([this]() { LogoutFlow::showLogoutDialog(this); });
    build();
    connect(model_, &ProfilePageModel::changed, this, &ProfilePage::refresh);
    if (registerRefresh) {
        // The shell keeps this callback, so it holds the page weakly and does nothing once the
        // page has been destroyed.
        QPointer<ProfilePage> self(this);
        registerRefresh([self]() {
            if (self) {
                startDetached(load(self, false), QStringLiteral("Profile refresh"));
            }
        });
    }
    refresh();
    // The first load runs after the page's first frame.
    QTimer::singleShot(0, this, [this]() {
        // The timer has the page as its context object, so it does not fire if the page is deleted
        // before the event loop gets to it.
        startDetached(load(QPointer<ProfilePage>(this), true), QStringLiteral("Profile load"));
    });
}

// Starts the model's work and touches nothing of the page after the wait: what the model learns
// reaches the cards through its changed signal and refresh(). The page must be alive at the call,
// because its model is read before the first wait. `first` picks the initial load; later runs,
// when the shell calls the registered callback, ask the server.
QCoro::Task<> ProfilePage::load(QPointer<ProfilePage> page, bool first) {
    ProfilePageModel* model = page->model_;
    if (first) {
        co_await model->loadUserData();
    } else {
        co_await model->refreshUserDataFromServer();
    }
}

// Creates every widget except the device rows, all with empty texts, because a localization scope
// may not be there yet; retranslate() fills them in. Widgets whose place depends on the width are
// left to the arrange() at the end, which therefore has to come after all of them exist.
void ProfilePage::build() {
    const AppTheme& theme = AppTheme::lightTheme();
    bodyLayout_ = new QVBoxLayout(body());
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    header_ = new BadgeHeader(QStringLiteral("person"), theme.seed, true, body());
    bodyLayout_->addWidget(header_);

    scroll_ = new QScrollArea(body());
    scroll_->setObjectName(QStringLiteral("profileScroll"));
    // The content follows the viewport's width, so the labels wrap to fit. Without this, text
    // could run past the edge with no way to reach it, as the horizontal scroll bar is off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    bodyLayout_->addWidget(scroll_, 1);
    // The wide layout's help button stands in a strip of its own under the scrolling cards, so
    // it never lies over a card however the page is scrolled and however wide the cards are.
    helpStrip_ = new QWidget(body());
    helpStrip_->setObjectName(QStringLiteral("profileHelpStrip"));
    helpStrip_->setFixedHeight(kHelpButtonSize + 2 * kHelpStripMargin);
    helpStrip_->hide();
    bodyLayout_->addWidget(helpStrip_);
    auto* content = new QWidget(scroll_);
    scroll_->setWidget(content);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 8, 16, 24);
    centre->addStretch(1);
    column_ = new QWidget(content);
    // With stretches of 1, 100 and 1 the column takes nearly the whole width until it reaches the
    // maximum that resizeEvent() sets. Beyond that, the two outer stretches share the rest
    // equally, which centres the column.
    centre->addWidget(column_, 100);
    centre->addStretch(1);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(16);

    // Guest card.
    guestCard_ = AppStyle::card(column_);
    guestCard_->setObjectName(QStringLiteral("profileGuestCard"));
    auto* guest = new QVBoxLayout(guestCard_);
    guest->setContentsMargins(32, 32, 32, 32);
    guest->setSpacing(14);
    guest->addWidget(AppIcons::label(QStringLiteral("cloud"), theme.seed, 56, guestCard_), 0,
                     Qt::AlignHCenter);
    guestTitle_ = wrappingLabel(QString(), 22, guestCard_, QFont::Bold);
    guestTitle_->setAlignment(Qt::AlignCenter);
    guestMessage_ = wrappingLabel(QString(), 14, guestCard_, QFont::Normal, theme.onSurfaceVariant);
    guestMessage_->setAlignment(Qt::AlignCenter);
    guest->addWidget(guestTitle_);
    guest->addWidget(guestMessage_);
    guestSync_ = FeatureItem(guestCard_, guest, QStringLiteral("sync"));
    guestDevices_ = FeatureItem(guestCard_, guest, QStringLiteral("devices"));
    register_ =
        AppStyle::button(AppStyle::Button::Primary, QString(), guestCard_, QStringLiteral("login"));
    register_->setObjectName(QStringLiteral("profileRegisterOrLogin"));
    connect(register_, &QPushButton::clicked, this, &ProfilePage::openSignIn);
    guest->addWidget(register_, 0, Qt::AlignHCenter);
    columnLayout_->addWidget(guestCard_);

    // Signed in.
    signedIn_ = new QWidget(column_);
    signedIn_->setObjectName(QStringLiteral("profileSignedIn"));
    grid_ = new QGridLayout(signedIn_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(16);

    userCard_ = AppStyle::card(signedIn_);
    userCard_->setObjectName(QStringLiteral("profileUserCard"));
    auto* user = new QVBoxLayout(userCard_);
    user->setContentsMargins(24, 24, 24, 24);
    user->setSpacing(8);
    avatar_ = new QLabel(userCard_);
    avatar_->setObjectName(QStringLiteral("profileAvatar"));
    // A square of 72 pixels with a corner radius of 36 draws as a circle; change the two together.
    avatar_->setFixedSize(72, 72);
    avatar_->setAlignment(Qt::AlignCenter);
    avatar_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius:"
                                          " 36px; font-size: 26px; font-weight: bold; }")
                               .arg(theme.seed.name()));
    user->addWidget(avatar_, 0, Qt::AlignHCenter);
    name_ = wrappingLabel(QString(), 20, userCard_, QFont::Bold);
    name_->setObjectName(QStringLiteral("profileName"));
    name_->setAlignment(Qt::AlignCenter);
    email_ = wrappingLabel(QString(), 14, userCard_, QFont::Normal, theme.onSurfaceVariant);
    email_->setObjectName(QStringLiteral("profileEmail"));
    email_->setAlignment(Qt::AlignCenter);
    user->addWidget(name_);
    user->addWidget(email_);
    user->addStretch(1);

    // Reused for two cards: each SectionCard() call points it at the new card's rows, so the calls
    // that add rows must follow their own card directly. The devices card stores its layout in a
    // member instead, because rebuildDevices() fills it later.
    QVBoxLayout* rows = nullptr;
    detailsCard_ = SectionCard(signedIn_, QStringLiteral("badge"), &detailsTitle_, nullptr, &rows);
    detailsCard_->setObjectName(QStringLiteral("profileDetailsCard"));
    DetailRow(detailsCard_, rows, QStringLiteral("email"), &emailCaption_, &detailsEmail_);
    DetailRow(detailsCard_, rows, QStringLiteral("calendar_today"), &memberSinceCaption_,
              &memberSince_);

    usageCard_ =
        SectionCard(signedIn_, QStringLiteral("bar_chart"), &usageTitle_, &usageSubtitle_, &rows);
    usageCard_->setObjectName(QStringLiteral("profileUsageCard"));
    StatRow(usageCard_, rows, &passwordsCaption_, &passwords_);
    StatRow(usageCard_, rows, &categoriesCaption_, &categories_);
    StatRow(usageCard_, rows, &lastActivityCaption_, &lastActivity_);
    StatRow(usageCard_, rows, &storageCaption_, &storage_);
    storageBar_ = new QProgressBar(usageCard_);
    storageBar_->setObjectName(QStringLiteral("profileStorageBar"));
    // The bar counts in thousandths, since QProgressBar takes whole numbers: a quarter full is
    // 250. refresh() multiplies by the same 1000.
    storageBar_->setRange(0, 1000);
    storageBar_->setTextVisible(false);
    storageBar_->setFixedHeight(8);
    storageBar_->setStyleSheet(
        QStringLiteral("QProgressBar { background: #E8EAED; border: none; border-radius: 4px; }"
                       "QProgressBar::chunk { background: %1; border-radius: 4px; }")
            .arg(theme.seed.name()));
    rows->addWidget(storageBar_);

    devicesCard_ = SectionCard(signedIn_, QStringLiteral("devices"), &devicesTitle_,
                               &devicesSubtitle_, &deviceRows_);
    devicesCard_->setObjectName(QStringLiteral("profileDevicesCard"));

    dangerCard_ = new QFrame(signedIn_);
    dangerCard_->setObjectName(QStringLiteral("profileDangerZone"));
    // The rule is tied to the frame's object name. A plain QFrame rule would also put the red
    // border around the labels inside, because QLabel is a QFrame too. The name here and the one
    // set above must stay the same.
    dangerCard_->setStyleSheet(QStringLiteral("QFrame#profileDangerZone { background: white; "
                                              "border: 1px solid %1; border-radius: 16px; }")
                                   .arg(kDanger.name()));
    auto* danger = new QVBoxLayout(dangerCard_);
    danger->setContentsMargins(24, 20, 24, 20);
    danger->setSpacing(12);
    auto* dangerHead = new QHBoxLayout();
    dangerHead->addWidget(AppIcons::label(QStringLiteral("warning"), kDanger, 22, dangerCard_));
    dangerTitle_ = wrappingLabel(QString(), 18, dangerCard_, QFont::Bold, kDanger);
    dangerHead->addWidget(dangerTitle_, 1);
    danger->addLayout(dangerHead);
    dangerWarning_ =
        wrappingLabel(QString(), 13, dangerCard_, QFont::Normal, theme.onSurfaceVariant);
    dangerWarning_->setStyleSheet(
        QStringLiteral("QLabel { background: #F5F5F5; border-radius: 8px; padding: 10px; }"));
    danger->addWidget(dangerWarning_);
    deleteAll_ = DangerOutlined(dangerCard_, QStringLiteral("profileDeleteAllPasswords"));
    deleteAccount_ = DangerOutlined(dangerCard_, QStringLiteral("profileDeleteAccount"));
    // Both buttons share one coroutine; its flag is false for all passwords and true for the
    // account. It gets a weak pointer because the page can go away while the question is open.
    connect(deleteAll_, &QPushButton::clicked, this, [this]() {
        startDetached(confirmDanger(QPointer<ProfilePage>(this), false),
                      QStringLiteral("Delete all passwords"));
    });
    connect(deleteAccount_, &QPushButton::clicked, this, [this]() {
        startDetached(confirmDanger(QPointer<ProfilePage>(this), true),
                      QStringLiteral("Delete account"));
    });
    auto* dangerButtons = new QHBoxLayout();
    dangerButtons->setSpacing(12);
    // arrange() looks this layout up by its name, so renaming it here alone would leave arrange()
    // with a null pointer.
    dangerButtons->setObjectName(QStringLiteral("dangerButtons"));
    danger->addLayout(dangerButtons);

    logout_ =
        AppStyle::button(AppStyle::Button::Danger, QString(), signedIn_, QStringLiteral("logout"));
    logout_->setObjectName(QStringLiteral("profileLogout"));
    logout_->setMinimumHeight(44);
    connect(logout_, &QPushButton::clicked, this, [this]() { LogoutFlow::showLogoutDialog(this); });

    columnLayout_->addWidget(signedIn_);
    columnLayout_->addStretch(1);

    // A child of the body that is in no layout: placeHelpButton() works out its position by hand
    // and has to run again whenever size, visibility or direction changes.
    help_ = AppStyle::iconButton(QStringLiteral("help_outline"), QString(), body(), Qt::white, 26);
    help_->setObjectName(QStringLiteral("profileHelpButton"));
    help_->setFixedSize(kHelpButtonSize, kHelpButtonSize);
    help_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: %2px; }"
                                        "QToolButton:focus { border: 3px solid %3; }")
                             .arg(theme.seed.name())
                             .arg(kHelpButtonSize / 2)
                             .arg(theme.onSurface.name()));
    connect(help_, &QToolButton::clicked, this, &ProfilePage::showHelpDialog);
    help_->hide();
    arrange();
}

// Puts the widgets into one of three arrangements: narrow with one column, wide with one column,
// or wide with two. Two columns are possible only when wide. It moves existing widgets and makes
// none, so their contents and connections survive.
void ProfilePage::arrange() {
    const bool wide = isWideLayout();
    // Cards side by side only where each still has room for its rows.
    const bool twoColumns = wide && body()->width() >= kTwoColumnWidth;
    // resizeEvent() comes here for every step of a resize. Unless one of the two decisions has
    // changed, there is nothing to move, and the layouts are left alone.
    if (arrangedWide_ == wide && arrangedColumns_ == twoColumns) {
        return;
    }
    arrangedWide_ = wide;
    arrangedColumns_ = twoColumns;
    // Wide: the header scrolls with the cards; narrow: it stays above them.
    bodyLayout_->removeWidget(header_);
    // The header can be in either layout, and removing a widget from a layout that does not hold
    // it does nothing, so neither call needs a check.
    columnLayout_->removeWidget(header_);
    if (wide) {
        columnLayout_->insertWidget(0, header_);
        // The side margins are 0 here because the scrolled content already has 16 on each side. In
        // the narrow layout the header sits in the body, which has no margins, and brings its own
        // 16, so it lines up with the cards both ways.
        header_->layout()->setContentsMargins(0, 20, 0, 8);
    } else {
        bodyLayout_->insertWidget(0, header_);
        header_->layout()->setContentsMargins(16, 16, 16, 8);
    }
    header_->setLarge(wide);

    for (QWidget* w : {static_cast<QWidget*>(userCard_), static_cast<QWidget*>(detailsCard_),
                       static_cast<QWidget*>(usageCard_), static_cast<QWidget*>(devicesCard_),
                       static_cast<QWidget*>(dangerCard_), static_cast<QWidget*>(logout_)}) {
        grid_->removeWidget(w);
    }
    // A column's stretch stays when its widgets leave. Without this reset, going from two columns
    // to one would keep the empty second column at a stretch of 1, and the cards would get about
    // half the width.
    for (int c = 0; c < 2; ++c) {
        grid_->setColumnStretch(c, 0);
    }
    if (twoColumns) {
        grid_->addWidget(userCard_, 0, 0);
        grid_->addWidget(detailsCard_, 0, 1);
        grid_->addWidget(usageCard_, 1, 0);
        grid_->addWidget(devicesCard_, 1, 1);
        // The danger zone spans both columns. The logout button below it does too, but its
        // alignment keeps it at its own width on the leading side.
        grid_->addWidget(dangerCard_, 2, 0, 1, 2);
        grid_->addWidget(logout_, 3, 0, 1, 2, Qt::AlignLeading);
        grid_->setColumnStretch(0, 1);
        grid_->setColumnStretch(1, 1);
    } else {
        grid_->addWidget(userCard_, 0, 0);
        grid_->addWidget(detailsCard_, 1, 0);
        grid_->addWidget(usageCard_, 2, 0);
        grid_->addWidget(devicesCard_, 3, 0);
        grid_->addWidget(dangerCard_, 4, 0);
        grid_->addWidget(logout_, 5, 0);
        grid_->setColumnStretch(0, 1);
    }
    // The danger buttons side by side, or stacked across the full width.
    auto* buttons = dangerCard_->findChild<QHBoxLayout*>(QStringLiteral("dangerButtons"));
    buttons->removeWidget(deleteAll_);
    buttons->removeWidget(deleteAccount_);
    // After both buttons are out, what remains is the stretch from an earlier wide arrangement.
    // takeAt() hands over the item, so it is deleted here; left in place, it would push the
    // buttons apart from the edge they should fill and a further one would be added each time.
    while (QLayoutItem* item = buttons->takeAt(0)) {
        delete item;
    }
    buttons->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    buttons->addWidget(deleteAll_);
    buttons->addWidget(deleteAccount_);
    if (wide) {
        buttons->addStretch(1);
    }
    logout_->setSizePolicy(wide ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                           QSizePolicy::Fixed);
    help_->setVisible(wide);
    helpStrip_->setVisible(wide);
    // After the visibility is set, because placeHelpButton() returns at once for a hidden button.
    placeHelpButton();
    tabSidebarFirst();
}

void ProfilePage::wideLayoutChanged(bool wide) {
    (void)wide;
    // arrange() asks isWideLayout() itself and also checks the body's width, so the argument is
    // not needed.
    arrange();
}

// Copies the model into the widgets. Values that read the same in each language are set here;
// those with translated words, among them the e-mail with its "none" text, are left to
// retranslate(). It runs for each change signal, whatever changed, so it must be fine to repeat.
void ProfilePage::refresh() {
    guestCard_->setVisible(!model_->signedIn());
    signedIn_->setVisible(model_->signedIn());
    avatar_->setText(UserUtils::initials(model_->displayName()));
    name_->setText(model_->displayName());
    passwords_->setText(QString::number(model_->totalPasswords()));
    categories_->setText(QString::number(model_->totalCategories()));
    storage_->setText(ProfileFormats::storage(model_->storageUsed()));
    // Rounds to the nearest thousandth rather than cutting off: a fraction of 0.0126 gives 12.6
    // and shows as 13.
    storageBar_->setValue(qRound(ProfileFormats::storageFraction(model_->storageUsed()) * 1000));
    devicesCard_->setVisible(!model_->devices().empty());
    // Rows are replaced only for a different list, so an unrelated change does not take the focus
    // from a copy button or drop a text selection. This has to come before retranslate(), as new
    // rows start without texts.
    if (shownDevices_ != model_->devices()) {
        rebuildDevices();
    }
    // With no scope above the page there are no translations to ask for. The texts then wait for
    // showEvent().
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// Replaces all device rows and records them twice: shownDevices_ holds the data they were made
// from, deviceEntries_ the widgets that need texts later. Both must have the same order, because
// retranslate() pairs them by index. The new labels and buttons for translated text stay empty
// until then; the device name is data and is set at once.
void ProfilePage::rebuildDevices() {
    const AppTheme& theme = AppTheme::lightTheme();
    shownDevices_ = model_->devices();
    // The entries point into the old rows, so they go before the rows do; otherwise retranslate()
    // could write to a deleted label.
    deviceEntries_.clear();
    while (QLayoutItem* item = deviceRows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, it is neither laid out nor drawn again until the event loop
            // deletes it.
            w->hide();
            w->deleteLater();
        }
        // Taking an item out of a layout passes on the item but does not delete its widget, so the
        // two are disposed of separately.
        delete item;
    }
    for (const ProfileDeviceRow& row : shownDevices_) {
        // The reference is used within this turn of the loop only: the next emplace_back() may
        // move the entries. Parts a row does not have, such as the badge of a device that is not
        // the current one, are simply never assigned.
        DeviceEntry& shown = deviceEntries_.emplace_back();
        auto* entry = new QFrame(devicesCard_);
        entry->setObjectName(QStringLiteral("profileDevice"));
        entry->setStyleSheet(
            QStringLiteral("QFrame#profileDevice { background: #F8F9FA; border-radius: 12px; }"));
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(14, 12, 10, 12);
        line->setSpacing(12);
        line->addWidget(
            AppIcons::label(QStringLiteral("computer"), theme.onSurfaceVariant, 22, entry), 0,
            Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        auto* nameRow = new QHBoxLayout();
        nameRow->setSpacing(8);
        QLabel* name = wrappingLabel(row.name, 15, entry, QFont::DemiBold);
        name->setObjectName(QStringLiteral("deviceName"));
        keepToEdge(name, Qt::AlignLeading | Qt::AlignVCenter);
        nameRow->addWidget(name, 1);
        if (row.isCurrent) {
            QLabel* badge = AppStyle::label(QString(), 11, entry, QFont::DemiBold, theme.success);
            badge->setObjectName(QStringLiteral("currentDeviceBadge"));
            shown.badge = badge;
            badge->setStyleSheet(
                QStringLiteral("QLabel { background: rgba(30, 142, 62, 0.12); border-radius: 8px; "
                               "padding: 2px 8px; }"));
            nameRow->addWidget(badge, 0, Qt::AlignVCenter);
        }
        texts->addLayout(nameRow);
        QLabel* lastActive =
            wrappingLabel(QString(), 13, entry, QFont::Normal, theme.onSurfaceVariant);
        lastActive->setObjectName(QStringLiteral("deviceLastActive"));
        shown.lastActive = lastActive;
        // A device without a known time keeps its empty label hidden, so it takes no space in the
        // row.
        lastActive->setVisible(row.lastActive.has_value());
        texts->addWidget(lastActive);
        // The identifier may be missing or present but empty. In both cases the row gets neither
        // this label nor, further down, the copy button.
        if (row.deviceUuid && !row.deviceUuid->isEmpty()) {
            QLabel* id =
                AppStyle::label(QString(), 12, entry, QFont::Normal, theme.onSurfaceVariant);
            id->setObjectName(QStringLiteral("deviceUuid"));
            shown.id = id;
            id->setTextFormat(Qt::PlainText);
            id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            id->setWordWrap(true);
            QFont mono = id->font();
            mono.setFamily(QStringLiteral("monospace"));
            // The hint asks for a fixed-width font on systems where no family goes by that name.
            mono.setStyleHint(QFont::Monospace);
            id->setFont(mono);
            texts->addWidget(id);
        }
        line->addLayout(texts, 1);
        if (row.deviceUuid && !row.deviceUuid->isEmpty()) {
            QToolButton* copy =
                AppStyle::iconButton(QStringLiteral("content_copy"), QString(), entry, {}, 18);
            copy->setObjectName(QStringLiteral("deviceCopyUuid"));
            shown.copy = copy;
            // A copy of its own for the click handler: the row data can be replaced by a later
            // rebuild, while a click must still copy the identifier its row was made with.
            const QString uuid = *row.deviceUuid;
            connect(copy, &QToolButton::clicked, this, [this, uuid]() {
                // The identifier is no secret: the plain clipboard, as text.
                QApplication::clipboard()->setText(uuid);
                if (LocalizationScope::find(this)) {
                    SnackBar::show(this, l10n(this).settingsDeviceUuidCopied(),
                                   SnackBar::kShortDuration);
                }
            });
            line->addWidget(copy, 0, Qt::AlignTop);
        }
        deviceRows_->addWidget(entry);
    }
    // Rows made after the page come last in the focus chain: Tab reaches their buttons in
    // their card's place, before the danger zone's buttons and the help button under the cards.
    QWidget* previous = nullptr;
    for (const DeviceEntry& shown : deviceEntries_) {
        // Rows without an identifier have no button and are passed over. With two buttons the
        // chain becomes first copy, second copy, delete all passwords, delete account, logout,
        // help.
        if (shown.copy) {
            if (previous) {
                QWidget::setTabOrder(previous, shown.copy);
            }
            previous = shown.copy;
        }
    }
    // With no copy button in the list there is nothing to fit in, and the focus order stays as it
    // was.
    if (previous) {
        for (QWidget* next :
             {static_cast<QWidget*>(deleteAll_), static_cast<QWidget*>(deleteAccount_),
              static_cast<QWidget*>(logout_), static_cast<QWidget*>(help_)}) {
            QWidget::setTabOrder(previous, next);
            previous = next;
        }
    }
    tabSidebarFirst();
}

// Writes all texts that depend on the language, the clock or both. It runs after a language
// change, on each show and at the end of refresh(), so relative times are worked out again on
// those occasions too. The caller must have found a localization scope first.
void ProfilePage::retranslate() {
    translated_ = true;
    const AppLocalizations& t = l10n(this);
    // Read once for the whole pass, so the account's last activity and the devices' times are
    // measured from the same moment.
    const QDateTime now = Now();
    header_->setTexts(t.profileTitle(), t.profileSubtitle());
    guestTitle_->setText(t.profileUnlockCloudServices());
    guestMessage_->setText(t.profileRegisterOrLoginMessage());
    guestSync_->setText(t.profileSyncToCloud());
    guestDevices_->setText(t.profileShareAcrossDevices());
    register_->setText(t.profileRegisterOrLogin());

    // An account without an address shows a translated text instead, which is why the address is
    // set here and not in refresh(). The user card and the details card share the result.
    const QString email = model_->email().isEmpty() ? t.profileNoEmail() : model_->email();
    email_->setText(email);
    avatar_->setAccessibleName(model_->displayName());
    detailsTitle_->setText(t.profileAccountDetails());
    emailCaption_->setText(t.profileEmail());
    detailsEmail_->setText(email);
    memberSinceCaption_->setText(t.profileMemberSince());
    memberSince_->setText(ProfileFormats::date(model_->memberSince().date(), t));

    usageTitle_->setText(t.profileUsageStatistics());
    usageSubtitle_->setText(t.profileUsageStatisticsSubtitle());
    passwordsCaption_->setText(t.profileTotalPasswords());
    categoriesCaption_->setText(t.profileCategories());
    lastActivityCaption_->setText(t.profileLastActivity());
    lastActivity_->setText(ProfileFormats::lastActivity(model_->lastActivity(), now, t));
    storageCaption_->setText(t.profileStorageUsed());
    storageBar_->setAccessibleName(t.profileStorageUsed());

    devicesTitle_->setText(t.profileConnectedDevices());
    devicesSubtitle_->setText(t.profileConnectedDevicesSubtitle());
    // The rows shown now, not those a rebuild replaced and the event loop has yet to delete.
    for (size_t i = 0; i < deviceEntries_.size() && i < shownDevices_.size(); ++i) {
        // Index i means the same device in both lists, since rebuildDevices() fills them in one
        // loop.
        const DeviceEntry& entry = deviceEntries_[i];
        const ProfileDeviceRow& row = shownDevices_[i];
        if (entry.badge) {
            entry.badge->setText(t.profileCurrentDevice());
        }
        // The label exists for every row, but a time may not. Without one the label stays empty
        // and hidden.
        if (entry.lastActive && row.lastActive) {
            entry.lastActive->setText(
                t.profileLastActive(ProfileFormats::lastActive(*row.lastActive, now, t)));
        }
        if (entry.id && row.deviceUuid) {
            entry.id->setText(t.settingsDeviceUuid(*row.deviceUuid));
        }
        if (entry.copy) {
            // The button shows an icon and no text, so the tooltip explains it to the eye and the
            // accessible name to a screen reader. The help button is treated the same way.
            entry.copy->setToolTip(t.settingsDeviceCopyUuid());
            entry.copy->setAccessibleName(t.settingsDeviceCopyUuid());
        }
    }

    dangerTitle_->setText(t.profileDangerZone());
    dangerWarning_->setText(t.profileDangerZoneWarning());
    deleteAll_->setText(t.profileDeleteAllPasswords());
    deleteAccount_->setText(t.profileDeleteAccount());
    logout_->setText(t.profileLogout());
    help_->setToolTip(t.profileHelpDialogTitle());
    help_->setAccessibleName(t.profileHelpDialogTitle());
}

// Does nothing when the page is not inside a route stack, as there is then nowhere to put the
// login page.
void ProfilePage::openSignIn() {
    // Above the shell, which stays below it.
    if (RouteStack* stack = RouteStack::of(this)) {
        stack->push(new LoginPage(stack));
    }
}

// Asks before a deletion, with title and message chosen by `account`. The page must be alive when
// this starts, but it may be gone when the answer comes.
QCoro::Task<> ProfilePage::confirmDanger(QPointer<ProfilePage> page, bool account) {
    const AppLocalizations& t = l10n(page);
    // Chosen before the co_await, not in its statement: GCC 12 evaluates both arms of a
    // conditional that makes temporaries in a statement with co_await.
    const QString title =
        account ? t.profileDeleteAccountTitle() : t.profileDeleteAllPasswordsTitle();
    const QString message =
        account ? t.profileDeleteAccountMessage() : t.profileDeleteAllPasswordsMessage();
    const bool confirmed =
        co_await AppDialog::confirm(page, title, message, t.commonDelete(), t.commonCancel(), true);
    // Neither deletion is offered by the account server or this page: say so instead of
    // pretending it happened.
    if (confirmed && page) {
        SnackBar::show(page, l10n(page).profileDeleteNotAvailable(), SnackBar::kDefaultDuration,
                       SnackBar::Kind::Warning);
    }
}

// Makes a new dialog for each click, with the texts of the language set at that moment. The three
// contact rows come from a small table so that they share one layout; a further topic is one more
// entry there.
void ProfilePage::showHelpDialog() {
    const AppTheme& theme = AppTheme::lightTheme();
    const AppLocalizations& t = l10n(this);
    auto* dialog = new AppDialog(this, t.profileHelpDialogTitle());
    dialog->setObjectName(QStringLiteral("profileHelpDialog"));
    auto* content = new QWidget(dialog->panel());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(wrappingLabel(t.profileHelpSupportSubtitle(), 15, content, QFont::Bold));
    struct Item {
        const char* icon;
        QString title;
        QString description;
    };
    const Item items[] = {
        {"email", t.profileEmailSupport(), t.profileEmailSupportAddress()},
        {"help_outline", t.profileFAQ(), t.profileFAQDescription()},
        {"bug_report", t.profileReportBug(), t.profileReportBugDescription()},
    };
    for (const Item& item : items) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        row->addWidget(AppIcons::label(QString::fromLatin1(item.icon), theme.seed, 22, content), 0,
                       Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(wrappingLabel(item.title, 14, content, QFont::Bold));
        texts->addWidget(
            wrappingLabel(item.description, 13, content, QFont::Normal, theme.onSurfaceVariant));
        row->addLayout(texts, 1);
        column->addLayout(row);
    }
    column->addWidget(wrappingLabel(t.profilePageHelp(), 15, content, QFont::Bold));
    column->addWidget(wrappingLabel(t.profilePageHelpDescription(), 13, content, QFont::Normal,
                                    theme.onSurfaceVariant));
    dialog->setContent(content, true);
    dialog->addButton(t.dialogDismissButton(), 0, true);
    dialog->open();
}

// Puts the button in the bottom corner on the trailing side, in the middle of the help strip. In a
// body of 1000 by 700 pixels it goes to x = 1000 - 56 - 24 = 920 and y = 700 - 56 - 12 = 632. The
// strip starts at 620, which leaves 12 pixels above and below. On a right-to-left page x is 24.
void ProfilePage::placeHelpButton() {
    // Also true while the page itself is hidden, so showEvent() calls this again.
    if (!help_->isVisible()) {
        return;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? kHelpSideMargin : body()->width() - kHelpButtonSize - kHelpSideMargin;
    help_->move(x, body()->height() - kHelpButtonSize - kHelpStripMargin);
    // The button and the strip are both children of the body and overlap, so the button has to be
    // the upper one.
    help_->raise();
}

void ProfilePage::resizeEvent(QResizeEvent* event) {
    ShellPage::resizeEvent(event);
    // The limit depends on the page's own width: up to kContentWidth the column may grow to that,
    // and a wider page allows kWideContentWidth.
    column_->setMaximumWidth(width() > kContentWidth ? kWideContentWidth : kContentWidth);
    arrange();
    // Needed even though arrange() places the button too: arrange() returns early when the
    // arrangement stays the same, and the corner still moves with every resize.
    placeHelpButton();
}

void ProfilePage::showEvent(QShowEvent* event) {
    ShellPage::showEvent(event);
    // A page made before it had a scope gets its first texts here.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    placeHelpButton();
}

void ProfilePage::changeEvent(QEvent* event) {
    ShellPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
    // Layouts mirror their contents by themselves when the direction changes. The help button is
    // in none, so it has to be moved to the other corner here.
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeHelpButton();
    }
}

}  // namespace app
