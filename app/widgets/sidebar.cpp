/*
 * Builds the navigation column once and then changes just its texts and its user block. Clicks
 * leave through the two callbacks and the signInRequested signal; the sidebar itself switches no
 * page. In the account edition a coroutine reads the sign-in record, stores name, address and
 * state in members, and showUserBlock copies them to the labels. Translated texts need a
 * localization scope around the widget, so they are filled in once one is found: at construction,
 * when shown, or on a language change.
 */
#include "widgets/sidebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "services/account_store.h"
#include "services/preference_store.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/user_utils.h"
#include "widgets/elided_label.h"
#include "widgets/localization_scope.h"
#include "widgets/sidebar_items.h"

namespace app {

namespace {

// A missing value and a failed read both come back as an empty string, so the callers need only
// one fallback. The log gets the key and the error, not the stored value.
QString OptionalPreference(const char* key) {
    try {
        return PreferenceStore::instance().getString(QString::fromLatin1(key)).value_or(QString());
    } catch (const std::exception& e) {
        // An unreadable value counts as absent.
        logLine(QStringLiteral("[Sidebar] could not read ") + QString::fromLatin1(key) +
                QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return {};
    }
}

QFrame* Divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // Without this the palette's Window colour set below would not be painted, as a child widget
    // is transparent by default.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, AppTheme::lightTheme().background);
    line->setPalette(palette);
    return line;
}

}  // namespace

Sidebar::Sidebar(int selectedIndex, std::function<void(int)> onItemTapped,
                 std::function<void()> onLogout, QWidget* parent)
    : QWidget(parent),
      selectedIndex_(selectedIndex),
      onItemTapped_(std::move(onItemTapped)),
      onLogout_(std::move(onLogout)) {
    setObjectName(QStringLiteral("Sidebar"));
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    const AppTheme& theme = AppTheme::lightTheme();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 1, 0);  // room for the line at the trailing edge
    layout->setSpacing(0);

    // The brand.
    auto* brand = new QWidget(this);
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(20, 24, 20, 20);
    brandRow->setSpacing(12);
    auto* badge = new QLabel(brand);
    badge->setFixedSize(44, 44);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(AppIcons::pixmap(QStringLiteral("shield"), Qt::white, 24));
    // The radius is half of the fixed 44 px, which makes the badge a circle.
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 22px;").arg(theme.seed.name()));
    brandRow->addWidget(badge, 0, Qt::AlignVCenter);
    auto* brandTexts = new QVBoxLayout();
    brandTexts->setSpacing(2);
    title_ = new ElidedLabel(brand);
    title_->setObjectName(QStringLiteral("appTitle"));
    AppStyle::text(title_, 20, QFont::Bold);
    tagline_ = new ElidedLabel(brand);
    tagline_->setObjectName(QStringLiteral("appTagline"));
    AppStyle::text(tagline_, 12, QFont::Normal, theme.onSurfaceVariant);
    brandTexts->addWidget(title_);
    brandTexts->addWidget(tagline_);
    brandRow->addLayout(brandTexts, 1);
    layout->addWidget(brand);
    layout->addWidget(Divider(this));

    // One item per tab.
    auto* list = new QVBoxLayout();
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(4);
    for (const NavItem& item : navItems(true)) {
        auto* button = new NavButton(item, NavButton::Shape::Row, this);
        // The mark is set only here, from the index given at construction. A click doesn't move
        // it; it only reports the tab.
        button->setSelected(item.tab == selectedIndex_);
        // The lambda outlives the loop, so it takes a copy of the number and not a reference to
        // the item.
        const int tab = item.tab;
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            if (onItemTapped_) {
                onItemTapped_(tab);
            }
        });
        list->addWidget(button);
        items_.push_back(button);
    }
    layout->addLayout(list);
    // The stretch pushes the user block to the bottom of the column.
    layout->addStretch(1);

    // In the single edition the block is never built, so its pointers stay null. showUserBlock and
    // retranslate test signedInBlock_ for that before they touch the other labels.
    if (!AppConfig::isSingleEdition()) {
        layout->addWidget(Divider(this));
        // Built before the first load starts, so the labels exist when its result is shown.
        buildUserBlock(layout);
        // The user block is the only reader of this data, so the local edition skips it. It
        // reads it again whenever the sign-in record changes: a sign-out by the server (the
        // profile's "not signed in") or a sign-in shows here at once.
        startDetached(loadUserData(), QStringLiteral("Sidebar user"));
        // With this sidebar as the context object, the connection ends when the sidebar is
        // destroyed. Several changes in a row may start overlapping loads, which loadUserData
        // sorts out.
        connect(&AccountStore::events(), &AccountEvents::changed, this,
                [this] { startDetached(loadUserData(), QStringLiteral("Sidebar user")); });
    }

    // A sidebar built outside a scope stays without texts here and gets them in showEvent.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// Creates both versions of the block, signed in and signed out, side by side in the layout.
// showUserBlock then switches between them by visibility, so a sign-in or sign-out builds no
// widgets.
void Sidebar::buildUserBlock(QVBoxLayout* layout) {
    const AppTheme& theme = AppTheme::lightTheme();

    signedInBlock_ = new QWidget(this);
    signedInBlock_->setObjectName(QStringLiteral("sidebarSignedIn"));
    auto* signedIn = new QVBoxLayout(signedInBlock_);
    signedIn->setContentsMargins(16, 16, 16, 16);
    signedIn->setSpacing(12);
    auto* userRow = new QHBoxLayout();
    userRow->setSpacing(12);
    initials_ = new QLabel(signedInBlock_);
    initials_->setObjectName(QStringLiteral("sidebarInitials"));
    initials_->setFixedSize(40, 40);
    initials_->setAlignment(Qt::AlignCenter);
    AppStyle::text(initials_, 15, QFont::DemiBold, theme.onSurface);
    initials_->setStyleSheet(QStringLiteral("background: #E0E0E0; border-radius: 20px;"));
    userRow->addWidget(initials_, 0, Qt::AlignVCenter);
    auto* userTexts = new QVBoxLayout();
    userTexts->setSpacing(2);
    nameLabel_ = new ElidedLabel(signedInBlock_);
    nameLabel_->setObjectName(QStringLiteral("sidebarUserName"));
    AppStyle::text(nameLabel_, 14, QFont::DemiBold);
    emailLabel_ = new ElidedLabel(signedInBlock_);
    emailLabel_->setObjectName(QStringLiteral("sidebarUserEmail"));
    AppStyle::text(emailLabel_, 12, QFont::Normal, theme.onSurfaceVariant);
    userTexts->addWidget(nameLabel_);
    userTexts->addWidget(emailLabel_);
    userRow->addLayout(userTexts, 1);
    signedIn->addLayout(userRow);
    logoutButton_ = AppStyle::button(AppStyle::Button::Outlined, QString(), signedInBlock_,
                                     QStringLiteral("logout"));
    logoutButton_->setObjectName(QStringLiteral("sidebarLogout"));
    // Without a callback the button stays visible but disabled.
    logoutButton_->setEnabled(static_cast<bool>(onLogout_));
    connect(logoutButton_, &QPushButton::clicked, this, [this] {
        if (onLogout_) {
            onLogout_();
        }
    });
    signedIn->addWidget(logoutButton_);
    layout->addWidget(signedInBlock_);

    signedOutBlock_ = new QWidget(this);
    signedOutBlock_->setObjectName(QStringLiteral("sidebarSignedOut"));
    auto* signedOut = new QVBoxLayout(signedOutBlock_);
    signedOut->setContentsMargins(16, 16, 16, 16);
    signedOut->setSpacing(12);
    signInHint_ =
        AppStyle::label(QString(), 12, signedOutBlock_, QFont::Normal, theme.onSurfaceVariant);
    signInHint_->setObjectName(QStringLiteral("sidebarSignInHint"));
    signInHint_->setAlignment(Qt::AlignCenter);
    signInHint_->setWordWrap(true);
    signedOut->addWidget(signInHint_);
    signInButton_ = AppStyle::button(AppStyle::Button::Primary, QString(), signedOutBlock_,
                                     QStringLiteral("login"));
    signInButton_->setObjectName(QStringLiteral("sidebarSignIn"));
    connect(signInButton_, &QPushButton::clicked, this, &Sidebar::signInRequested);
    signedOut->addWidget(signInButton_);
    layout->addWidget(signedOutBlock_);

    // Applies the starting values: signedIn_ is false, so the sign-in button is what shows until
    // the first load has finished.
    showUserBlock();
}

void Sidebar::showUserBlock() {
    if (!signedInBlock_) {
        return;
    }
    // The two conditions are opposites, so one block takes the space and the other is hidden.
    signedInBlock_->setVisible(signedIn_);
    signedOutBlock_->setVisible(!signedIn_);
    initials_->setText(getInitials(userName_));
    nameLabel_->setText(userName_);
    // The replacement for an empty address is a translated text, so the label waits until a scope
    // exists. retranslate calls this method again and fills it then.
    if (LocalizationScope::find(this)) {
        emailLabel_->setText(userEmail_.isEmpty() ? l10n(this).profileNoEmail() : userEmail_);
    }
}

// Needs a localization scope; each caller checks for one first.
void Sidebar::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(texts.appName());
    tagline_->setText(texts.appTagline());
    for (QWidget* item : items_) {
        // The cast holds because the constructor puts only NavButton objects into items_.
        static_cast<NavButton*>(item)->retranslate(texts);
    }
    if (signedInBlock_) {
        logoutButton_->setText(texts.profileLogout());
        signInHint_->setText(texts.quickAccessSubtitle());
        signInButton_->setText(texts.loginTab() + QStringLiteral(" / ") + texts.registerTab());
        // Repeated here because the text for a missing address depends on the language.
        showUserBlock();
    }
}

// The sidebar may be destroyed, or another load may start, while this coroutine is suspended.
// After a wait it therefore goes through the guarded pointer before it touches a member.
QCoro::Task<> Sidebar::loadUserData() {
    QPointer<Sidebar> self(this);
    // Only the latest of overlapping loads is shown: an earlier one may finish after it.
    const int load = ++loads_;
    // These defaults stand if reading fails: no account and not signed in. If only the second call
    // throws, the account already read is kept, so its address is still used.
    std::optional<Account> account;
    bool valid = false;
    try {
        account = co_await AccountStore::load();
        if (!self) {
            co_return;
        }
        valid = co_await AccountStore::isLoggedIn();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[Sidebar] could not load the sign-in record: ") +
                QString::fromUtf8(e.what()));
    }
    // The pointer is tested first because loads_ is itself a member. If loads 1 and 2 overlap,
    // loads_ is 2, so load 1 ends here even when it finishes last.
    if (!self || load != loads_) {
        co_return;
    }
    // An existing account's address is used even when it is empty; the stored preference counts
    // only when there is no account.
    const QString email = account ? account->email() : OptionalPreference("user_email");
    QString name = OptionalPreference("user_name");
    // The name is looked for in three steps: the stored name, then one made from the address, then
    // the fixed "User".
    if (name.isEmpty() && !email.isEmpty()) {
        name = UserUtils::extractNameFromEmail(email);
    }
    if (name.isEmpty()) {
        name = QStringLiteral("User");
    }
    // No wait lies between these assignments, so name, address and state change together. loaded_
    // becomes true after a failed read as well: it says that a load has ended, not that it found a
    // user.
    userName_ = name;
    userEmail_ = email;
    signedIn_ = valid;
    loaded_ = true;
    showUserBlock();
    // Sent last, so a slot that reads the getters sees the new values.
    emit userDataChanged();
}

QString Sidebar::getInitials(const QString& name) {
    return UserUtils::initials(name);
}

void Sidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::lightTheme().surface);
    // The thin line towards the page.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - 1;
    // The trailing edge is the last pixel column, 279 at a width of 280, or column 0 in a
    // right-to-left layout.
    painter.fillRect(QRect(x, 0, 1, height()), QColor(0xE0, 0xE0, 0xE0));
}

// By now the widget has usually been placed in its page, so a scope missing at construction can be
// found. The texts are set again at each showing.
void Sidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void Sidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The scope is checked here too, since the event can arrive before the sidebar has been placed
    // inside one.
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
