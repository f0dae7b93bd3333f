/*
 * Builds the vault page's top bar and keeps it in step with sign-in state and language. Two
 * methods do the updating: refresh() sets the initial and button visibility, which need no
 * translations, while retranslate() sets texts and tooltips and needs a LocalizationScope around
 * the widget. The constructor, setLoggedIn() and the event handlers call them as state changes.
 * The initial of a signed-in user arrives later, from a detached coroutine that ends in refresh()
 * and a signal.
 */
#include "widgets/vault_header.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "config/app_config.h"
#include "services/account_store.h"
#include "services/lock_service.h"
#include "services/preference_store.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "utils/user_utils.h"
#include "widgets/localization_scope.h"
#include "widgets/snack_bar.h"
#include "widgets/vault_view_parts.h"

namespace app {

namespace {

constexpr int kBadge = 40;

// A stored text preference; nothing when absent or unreadable.
std::optional<QString> StoredText(const char* key) {
    try {
        return PreferenceStore::instance().getString(QString::fromLatin1(key));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QLabel* RoundBadge(QWidget* parent, const QColor& background, int size) {
    auto* badge = new QLabel(parent);
    badge->setFixedSize(size, size);
    badge->setAlignment(Qt::AlignCenter);
    // Half the size as radius makes the square label a circle: 40 gives 20. The ARGB form of the
    // colour keeps its transparency.
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                             .arg(background.name(QColor::HexArgb))
                             .arg(size / 2));
    return badge;
}

}  // namespace

VaultHeader::VaultHeader(bool isLoggedIn, std::function<void()> onLogout, QWidget* parent)
    : QWidget(parent), isLoggedIn_(isLoggedIn), onLogout_(std::move(onLogout)) {
    setObjectName(QStringLiteral("VaultHeader"));
    const AppTheme& theme = AppTheme::lightTheme();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(12);

    QLabel* shield = RoundBadge(this, theme.seed, kBadge);
    shield->setObjectName(QStringLiteral("brandBadge"));
    shield->setPixmap(AppIcons::pixmap(QStringLiteral("shield"), Qt::white, 22));
    row->addWidget(shield, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // Each line sits at the leading edge, also when the brand reads left to right inside a
    // right-to-left layout.
    auto* brandRow = new QHBoxLayout();
    brand_ = AppStyle::label(QString(), 20, this, QFont::Bold);
    brand_->setObjectName(QStringLiteral("brandTitle"));
    brandRow->addWidget(brand_);
    brandRow->addStretch(1);
    texts->addLayout(brandRow);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(4);
    QLabel* cloud = AppIcons::label(QStringLiteral("cloud_done"), theme.success, 14, this);
    statusRow->addWidget(cloud, 0, Qt::AlignVCenter);
    status_ = AppStyle::label(QString(), 12, this, QFont::Normal, theme.onSurfaceVariant);
    status_->setObjectName(QStringLiteral("statusText"));
    statusRow->addWidget(status_, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    texts->addLayout(statusRow);
    row->addLayout(texts, 1);

    lockButton_ = vaultIconButton(QStringLiteral("lock_outline"), QString(), this, theme.seed, 22);
    lockButton_->setObjectName(QStringLiteral("lockButton"));
    connect(lockButton_, &QToolButton::clicked, this, [this]() { lockNow(this); });
    row->addWidget(lockButton_, 0, Qt::AlignVCenter);

    initial_ = new QLabel(this);
    initial_->setObjectName(QStringLiteral("userInitial"));
    initial_->setFixedSize(36, 36);
    initial_->setAlignment(Qt::AlignCenter);
    initial_->setStyleSheet(QStringLiteral("QLabel { background: rgba(66, 133, 244, 0.14);"
                                           " border-radius: 18px; color: %1; font-size: 15px;"
                                           " font-weight: bold; }")
                                .arg(theme.seed.name()));
    row->addWidget(initial_, 0, Qt::AlignVCenter);

    loginButton_ = vaultIconButton(QStringLiteral("login"), QString(), this, theme.seed, 22);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    connect(loginButton_, &QToolButton::clicked, this, &VaultHeader::signInRequested);
    row->addWidget(loginButton_, 0, Qt::AlignVCenter);
    logoutButton_ = vaultIconButton(QStringLiteral("logout"), QString(), this, {}, 22);
    logoutButton_->setObjectName(QStringLiteral("logoutButton"));
    connect(logoutButton_, &QToolButton::clicked, this, [this]() {
        // The callback defaults to an empty function, and calling that would throw.
        if (onLogout_) {
            onLogout_();
        }
    });
    row->addWidget(logoutButton_, 0, Qt::AlignVCenter);

    if (!isLoggedIn_) {
        userInitial_ = QStringLiteral("G");
    }
    refresh();
    // A header made without a parent finds no scope yet; its texts then stay empty until showEvent
    // fills them.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    if (isLoggedIn_) {
        // Started last because a QCoro task runs at once up to its first suspension, and the
        // coroutine uses the labels and buttons created above.
        startDetached(loadUserInitial(), QStringLiteral("Vault header initial"));
    }
}

// Repeating the current state does nothing, so the account isn't loaded again. On sign-in the
// previous initial stays visible until the load has finished.
void VaultHeader::setLoggedIn(bool isLoggedIn) {
    if (isLoggedIn == isLoggedIn_) {
        return;
    }
    isLoggedIn_ = isLoggedIn;
    // The page makes its header before its first sign-in check has answered; the initial
    // follows the answer instead of keeping the guest's "G".
    if (isLoggedIn_) {
        startDetached(loadUserInitial(), QStringLiteral("Vault header initial"));
    } else {
        userInitial_ = QStringLiteral("G");
    }
    refresh();
    // The status text depends on the sign-in state. Before the first translation there is nothing
    // to update, and showEvent will pick up the new state.
    if (translated_) {
        retranslate();
    }
}

QCoro::Task<> VaultHeader::loadUserInitial() {
    // The header can be destroyed while the account loads, so members may be touched after the
    // await only once this pointer has been checked.
    QPointer<VaultHeader> self(this);
    std::optional<Account> account;
    try {
        account = co_await AccountStore::load();
    } catch (const std::exception&) {
        // An unreadable record counts as none.
    }
    if (!self) {
        co_return;
    }
    QString email;
    if (account) {
        email = account->email();
    } else {
        // The stored address is a fallback for a missing account record; an account that was
        // loaded is used even if its address is empty.
        email = StoredText("user_email").value_or(QString());
    }
    QString name = StoredText("user_name").value_or(QString());
    if (name.isEmpty() && !email.isEmpty()) {
        name = UserUtils::extractNameFromEmail(email);
    }
    // Order of preference: the stored name, a name derived from the address, the address itself,
    // then "U". A stored name "maria" gives "M". The emptiness checks also guard at(0), which
    // needs at least one character.
    QString initial = QStringLiteral("U");
    if (!name.isEmpty()) {
        initial = QString(name.at(0)).toUpper();
    } else if (!email.isEmpty()) {
        initial = QString(email.at(0)).toUpper();
    }
    userInitial_ = initial;
    refresh();
    // Sent after refresh(), so listeners already find the new initial in the label.
    emit userInitialLoaded();
}

// In the single edition both account buttons are hidden; otherwise exactly one of them is visible,
// depending on isLoggedIn_.
void VaultHeader::refresh() {
    initial_->setText(userInitial_);
    const bool accountEdition = !AppConfig::isSingleEdition();
    loginButton_->setVisible(accountEdition && !isLoggedIn_);
    logoutButton_->setVisible(accountEdition && isLoggedIn_);
}

// Callers other than setLoggedIn() check for a scope first; that one relies on translated_, which
// is set here and so shows that a scope was found before.
void VaultHeader::retranslate() {
    const AppLocalizations& texts = l10n(this);
    translated_ = true;
    // The brand reads the same in every language.
    brand_->setText(texts.appName());
    status_->setText(isLoggedIn_ ? texts.vaultStatusEncryptedSynced()
                                 : texts.vaultStatusEncrypted());
    setVaultTooltip(lockButton_, texts.lockVault());
    setVaultTooltip(loginButton_, texts.loginTab());
    setVaultTooltip(logoutButton_, texts.logoutTitle());
}

void VaultHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A language change that arrives before the header has a scope is ignored; the first show
    // translates it instead.
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

void VaultHeader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // By the time it is shown the header normally sits in its page, so the scope that was missing
    // in the constructor can be found. Later shows skip this.
    if (!translated_ && LocalizationScope::find(this)) {
        retranslate();
    }
}

// Returns all three buttons whatever their visibility, so the list stays valid when the sign-in
// state changes.
std::vector<QWidget*> VaultHeader::tabStops() const {
    return {lockButton_, loginButton_, logoutButton_};
}

void VaultHeader::lockNow(QWidget* context) {
    // Taken before locking, because locking may take down the page that holds the context; the
    // message is shown only if that widget still exists.
    const QPointer<QWidget> shown(context);
    if (const std::optional<QString> error = LockService::lockApp(); error && shown) {
        SnackBar::show(shown, l10n(shown).lockNowNotStored(*error), std::chrono::seconds(8),
                       SnackBar::Kind::Error);
    }
}

}  // namespace app
