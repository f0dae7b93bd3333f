/*
 * Builds one card that serves as login or registration form and keeps it in step with its model
 * and its page. Mode changes, the page's busy flag and the model's changed signal all end in one
 * refresh, which sets visibility and enabled states and then the texts. Texts need a localization
 * scope, so they may stay empty until the card is shown inside one. Login is handed to the page's
 * callback, while registration and code requests run as detached coroutines that outlive the click
 * and must expect the card to be gone when they resume.
 */
#include "widgets/welcome_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/busy_indicator.h"
#include "widgets/localization_scope.h"
#include "widgets/sign_in_controls.h"
#include "widgets/sign_in_messages.h"

namespace app {

namespace {

// The focused border is 1 pixel thicker and the padding 1 smaller, 2 + 10 against 1 + 11
// vertically and 2 + 12 against 1 + 13 across, so the text does not move when the field gets the
// focus.
QString OutlinedFieldStyle() {
    const AppTheme& theme = AppTheme::lightTheme();
    return QStringLiteral(
               "QLineEdit { background: white; border: 1px solid %1; border-radius: 12px; "
               "padding: 11px 13px; font-size: 14px; }"
               "QLineEdit:focus { border: 2px solid %2; padding: 10px 12px; }")
        .arg(theme.outline.name(), theme.seed.name());
}

}  // namespace

WelcomeCard::WelcomeCard(std::function<void()> onLogin, std::function<void()> onRegister,
                         bool isLogin, QWidget* parent)
    : QFrame(parent),
      onLogin_(std::move(onLogin)),
      onRegister_(std::move(onRegister)),
      isLogin_(isLogin),
      model_(new WelcomeCardModel(this)) {
    setObjectName(QStringLiteral("WelcomeCard"));
    setProperty("card", true);
    setAttribute(Qt::WA_StyledBackground, true);
    const AppTheme& theme = AppTheme::lightTheme();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    title_ = AppStyle::label(QString(), 24, this, QFont::Bold);
    title_->setObjectName(QStringLiteral("welcomeTitle"));
    title_->setWordWrap(true);
    subtitle_ = AppStyle::label(QString(), 14, this, QFont::Normal, theme.onSurfaceVariant);
    subtitle_->setWordWrap(true);
    auto* heading = new QVBoxLayout();
    heading->setSpacing(4);
    heading->addWidget(title_);
    heading->addWidget(subtitle_);
    column->addLayout(heading);

    email_ = new EmailField(this);
    column->addWidget(email_);
    password_ = new PasswordField(QString::fromLatin1(PasswordField::kPasswordLabel), this);
    password_->edit()->setObjectName(QStringLiteral("passwordField"));
    column->addWidget(password_);

    // The fields and the button that only registration needs share this parent, so refresh() shows
    // or hides them with one call.
    registration_ = new QWidget(this);
    auto* reg = new QVBoxLayout(registration_);
    reg->setContentsMargins(0, 0, 0, 0);
    reg->setSpacing(16);
    confirm_ = new PasswordField(QString(), registration_);
    confirm_->edit()->setObjectName(QStringLiteral("confirmPasswordField"));
    reg->addWidget(confirm_);
    auto* codeColumn = new QVBoxLayout();
    codeColumn->setSpacing(6);
    codeLabel_ = AppStyle::label(QString(), 14, registration_, QFont::DemiBold);
    codeLabel_->setWordWrap(true);
    code_ = new QLineEdit(registration_);
    code_->setObjectName(QStringLiteral("registrationCodeField"));
    code_->setStyleSheet(OutlinedFieldStyle());
    codeLabel_->setBuddy(code_);
    codeColumn->addWidget(codeLabel_);
    codeColumn->addWidget(code_);
    reg->addLayout(codeColumn);
    codeButton_ = AppStyle::button(AppStyle::Button::Outlined, QString(), registration_);
    codeButton_->setObjectName(QStringLiteral("sendCodeButton"));
    connect(codeButton_, &QPushButton::clicked, this, &WelcomeCard::sendVerificationCode);
    reg->addWidget(codeButton_);
    column->addWidget(registration_);

    primary_ = AppStyle::button(AppStyle::Button::Primary, QString(), this);
    primary_->setObjectName(QStringLiteral("primaryButton"));
    primary_->setMinimumHeight(44);
    // Inside a dialog, Enter also presses an auto-default button, which would come on top of the
    // returnPressed connections below.
    primary_->setAutoDefault(false);
    // The layout sits on the button itself, so the ring is centred over the place of its text.
    auto* ringRow = new QHBoxLayout(primary_);
    ringRow->setContentsMargins(0, 0, 0, 0);
    primaryRing_ = new BusyIndicator(primary_, 20);
    primaryRing_->setColor(Qt::white);
    ringRow->addWidget(primaryRing_, 0, Qt::AlignCenter);
    connect(primary_, &QPushButton::clicked, this, &WelcomeCard::handlePrimaryAction);
    column->addWidget(primary_);
    column->addStretch(1);

    // Enter in any field submits the form shown.
    for (QLineEdit* edit : {email_->edit(), password_->edit(), confirm_->edit(), code_}) {
        connect(edit, &QLineEdit::returnPressed, this, &WelcomeCard::handlePrimaryAction);
    }
    connect(model_, &WelcomeCardModel::changed, this, &WelcomeCard::refresh);
    // Runs last because it touches the widgets and the model created above; it also gives the card
    // its first state.
    refresh();
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void WelcomeCard::setLogin(bool isLogin) {
    isLogin_ = isLogin;
    refresh();
}

void WelcomeCard::setWide(bool wide) {
    wide_ = wide;
    AppStyle::text(title_, wide ? 22 : 24, QFont::Bold);
    layout()->setContentsMargins(wide ? 32 : 24, 24, wide ? 32 : 24, 24);
}

void WelcomeCard::setBusy(bool busy) {
    pageBusy_ = busy;
    refresh();
}

// Brings the card in line with isLogin_, pageBusy_ and the model, and can be called at any time
// after construction. Either source of busy blocks the primary button, but the code button follows
// the model alone, so a sign-in running on the page does not disable it.
void WelcomeCard::refresh() {
    registration_->setVisible(!isLogin_);
    const bool busy = model_->isBusy() || pageBusy_;
    primary_->setEnabled(!busy);
    primaryRing_->setVisible(busy);
    codeButton_->setEnabled(model_->canRequestCode());
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// Call only when LocalizationScope::find() succeeds, as each caller checks. It also picks the
// texts that depend on state, so refresh() needs it after a change of mode, countdown or busy
// state, not just after a change of language.
void WelcomeCard::retranslate() {
    const AppLocalizations& t = l10n(this);
    title_->setText(isLogin_ ? t.welcomeBack() : t.createAccount());
    subtitle_->setText(isLogin_ ? t.loginSubtitle() : t.registerSubtitle());
    confirm_->setLabel(t.confirmPasswordLabel());
    codeLabel_->setText(t.verificationCodeLabel());
    code_->setAccessibleName(t.verificationCodeLabel());
    const int seconds = model_->countdown().seconds();
    // With 42 seconds left the button shows the resend text with 42; at 0 it offers to send a
    // code.
    codeButton_->setText(seconds > 0 ? t.resendCodeWithTimer(seconds) : t.sendVerificationCode());
    const QString primary = isLogin_ ? t.signIn() : t.signUp();
    const bool busy = model_->isBusy() || pageBusy_;
    // The ring stands in for the text while busy; the name stays for screen readers.
    primary_->setText(busy ? QString() : primary);
    primary_->setAccessibleName(primary);
}

void WelcomeCard::handlePrimaryAction() {
    // Enter in a field calls this directly and not through the button, so the disabled state has
    // to be checked here to keep a second submit from starting while one runs.
    if (!primary_->isEnabled()) {
        return;
    }
    if (isLogin_) {
        if (onLogin_) {
            onLogin_();
        }
        return;
    }
    // The coroutine gets a QPointer and not `this`, because the card may be deleted before the
    // server answers.
    startDetached(registerAccount(QPointer<WelcomeCard>(this)), QStringLiteral("Register"));
}

void WelcomeCard::sendVerificationCode() {
    startDetached(requestCode(QPointer<WelcomeCard>(this)), QStringLiteral("Registration code"));
}

QCoro::Task<> WelcomeCard::registerAccount(QPointer<WelcomeCard> card) {
    const SignInOutcome outcome = co_await card->model_->handleRegister(
        card->email_->edit()->text(), card->password_->edit()->text(),
        card->confirm_->edit()->text(), card->code_->text());
    // The model is a child of the card and goes with it, so after the wait neither may be touched
    // until this check has passed. The outcome is a local of the coroutine and stays valid.
    if (!card) {
        co_return;
    }
    SignInMessages::show(card, outcome);
    // The callback comes last, after the message, and nothing here uses the card once it has run.
    // Outcomes of another kind leave the form as it is, so the user can correct it and try again.
    if (outcome.kind == SignInOutcome::Kind::kRegistered && card->onRegister_) {
        card->onRegister_();
    }
}

QCoro::Task<> WelcomeCard::requestCode(QPointer<WelcomeCard> card) {
    const SignInOutcome outcome =
        co_await card->model_->sendVerificationCode(card->email_->edit()->text());
    // The outcome is passed on whatever its kind; if the card is gone, it is dropped.
    if (card) {
        SignInMessages::show(card, outcome);
    }
}

// A card built before it had a scope skipped its texts in the constructor; being shown is the next
// chance to fill them in.
void WelcomeCard::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void WelcomeCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Other change events, such as those for fonts or styles, do not affect the texts and are left
    // to the base class.
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
