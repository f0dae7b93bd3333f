/*
 * Takes the code for an email address from the user, has the model check it, and can ask for
 * another code. The widgets keep no sign-in state: the model's changed signal runs refresh, which
 * sets buttons, rings and texts from what the model reports. Clicks and keys start detached
 * coroutines that wait for the model and touch the page afterwards only if it still exists. A
 * finished sign-in then replaces the page with the main navigation, while other outcomes go to the
 * sign-in messages. Texts are filled in separately from the layout, once a localization scope can
 * be found above the page.
 */
#include "pages/verify_code_page.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "pages/login_page.h"
#include "pages/main_navigation.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/app_header.h"
#include "widgets/busy_indicator.h"
#include "widgets/localization_scope.h"
#include "widgets/route_stack.h"
#include "widgets/sign_in_messages.h"

namespace app {

// Builds the widgets with empty texts and lets refresh set their first state, so it must run after
// every member that refresh and retranslate touch has been created.
VerifyCodePage::VerifyCodePage(QString email, QWidget* parent)
    : QWidget(parent), model_(new VerifyCodePageModel(std::move(email), this)) {
    setObjectName(QStringLiteral("VerifyCodePage"));
    const AppTheme& theme = AppTheme::lightTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 20, 16, 20);
    // The stretches of 1, 100 and 1 give the column nearly all the width until its maximum, set in
    // resizeEvent, holds it back; the rest then goes to both sides equally. With 1000 pixels past
    // the breakpoint, the margins leave 968, the column takes 480 and each side gets 244.
    centre->addStretch(1);
    column_ = new QWidget(content);
    centre->addWidget(column_, 100);
    centre->addStretch(1);

    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // The way back stands at the leading end above the brand header.
    back_ =
        AppStyle::iconButton(layoutDirection() == Qt::RightToLeft ? QStringLiteral("arrow_forward")
                                                                  : QStringLiteral("arrow_back"),
                             QString(), column_, theme.onSurface, 24);
    back_->setObjectName(QStringLiteral("verifyCodeBack"));
    back_->setFocusPolicy(Qt::StrongFocus);
    connect(back_, &QToolButton::clicked, this, &VerifyCodePage::backToSignIn);
    // Alt+Left and a keyboard's Back key go back too; as shortcuts, since the scroll area would
    // take Alt+Left as an arrow key. (The desktop's Back binding may also name Backspace, which
    // stays the field's.)
    for (const QKeySequence& keys :
         {QKeySequence(Qt::AltModifier | Qt::Key_Left), QKeySequence(Qt::Key_Back)}) {
        auto* shortcut = new QShortcut(keys, this);
        // The shortcut works only while the focus is in this page or a widget inside it, so these
        // keys keep their meaning elsewhere in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &VerifyCodePage::backToSignIn);
    }
    auto* top = new QVBoxLayout();
    top->setSpacing(0);
    top->addWidget(back_, 0, Qt::AlignLeading);
    top->addWidget(new AppHeader(column_));
    column->addLayout(top);

    auto* card = AppStyle::card(column_);
    card->setObjectName(QStringLiteral("verifyCodeCard"));
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(24, 24, 24, 24);
    inner->setSpacing(12);
    title_ = AppStyle::label(QString(), 22, card, QFont::Bold);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignCenter);
    subtitle_ = AppStyle::label(QString(), 14, card, QFont::Normal, theme.onSurfaceVariant);
    subtitle_->setWordWrap(true);
    subtitle_->setAlignment(Qt::AlignCenter);
    address_ = AppStyle::label(model_->email(), 14, card, QFont::DemiBold, theme.seed);
    address_->setObjectName(QStringLiteral("verifyCodeAddress"));
    address_->setAlignment(Qt::AlignCenter);
    address_->setWordWrap(true);
    // Without this the label would guess the format, and an address that looks like markup would
    // be rendered instead of shown as typed.
    address_->setTextFormat(Qt::PlainText);
    inner->addWidget(title_);
    inner->addWidget(subtitle_);
    inner->addWidget(address_);
    inner->addSpacing(8);

    codeLabel_ = AppStyle::label(QString(), 14, card, QFont::DemiBold);
    inner->addWidget(codeLabel_);
    code_ = new QLineEdit(card);
    code_->setObjectName(QStringLiteral("verifyCodeField"));
    code_->setMaxLength(kMaxCodeLength);
    code_->setAlignment(Qt::AlignCenter);
    // Only a hint to on-screen keyboards; it does not keep other characters out of the field.
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    // Border and padding add up to 11 pixels in both states, 1 + 10 without focus and 2 + 9 with
    // it, so the digits do not shift when the thicker border appears.
    code_->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 12px; padding: 10px;"
                       " background: white; }"
                       "QLineEdit:focus { border: 2px solid %2; padding: 9px; }")
            .arg(theme.outline.name(), theme.seed.name()));
    QFont wideLetters = code_->font();
    wideLetters.setPixelSize(28);
    wideLetters.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    code_->setFont(wideLetters);
    codeLabel_->setBuddy(code_);
    // Return in the field does not pass through the button, so handleVerify itself checks whether
    // the button is enabled.
    connect(code_, &QLineEdit::returnPressed, this, &VerifyCodePage::handleVerify);
    inner->addWidget(code_);

    verify_ = AppStyle::button(AppStyle::Button::Primary, QString(), card);
    verify_->setObjectName(QStringLiteral("verifyButton"));
    verify_->setMinimumHeight(44);
    // The ring is laid out inside the button, over the place of its text, which retranslate
    // empties while a check runs.
    auto* ringRow = new QHBoxLayout(verify_);
    ringRow->setContentsMargins(0, 0, 0, 0);
    verifyRing_ = new BusyIndicator(verify_, 20);
    verifyRing_->setColor(Qt::white);
    ringRow->addWidget(verifyRing_, 0, Qt::AlignCenter);
    connect(verify_, &QPushButton::clicked, this, &VerifyCodePage::handleVerify);
    inner->addWidget(verify_);

    auto* resendRow = new QHBoxLayout();
    resendRow->setSpacing(4);
    resendRow->addStretch(1);
    didNotReceive_ = AppStyle::label(QString(), 14, card, QFont::Normal, theme.onSurfaceVariant);
    didNotReceive_->setWordWrap(true);
    resendRow->addWidget(didNotReceive_);
    resend_ = AppStyle::button(AppStyle::Button::Text, QString(), card);
    resend_->setObjectName(QStringLiteral("resendButton"));
    // Grey while the countdown runs.
    resend_->setProperty("disabledText", theme.onSurfaceVariant);
    // Shares the row with the resend button; refresh shows one of the two at a time.
    resendRing_ = new BusyIndicator(card, 18);
    resendRow->addWidget(resend_);
    resendRow->addWidget(resendRing_);
    resendRow->addStretch(1);
    connect(resend_, &QPushButton::clicked, this, &VerifyCodePage::sendVerificationCode);
    inner->addLayout(resendRow);
    column->addWidget(card);
    column->addStretch(1);

    connect(model_, &VerifyCodePageModel::changed, this, &VerifyCodePage::refresh);
    refresh();
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    // The first code is asked for as soon as the page opens.
    QTimer::singleShot(0, this, &VerifyCodePage::sendVerificationCode);
}

// Sets everything from the model's present state rather than from what changed, so it can be
// called at any time and repeatedly. It ends with the texts because the verify and resend captions
// depend on that state too.
void VerifyCodePage::refresh() {
    verify_->setEnabled(!model_->isVerifying());
    back_->setEnabled(!model_->isVerifying());
    verifyRing_->setVisible(model_->isVerifying());
    resend_->setVisible(!model_->isSending());
    resendRing_->setVisible(model_->isSending());
    resend_->setEnabled(model_->canResend());
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// Needs a localization scope, which callers look for first. Besides a change of language it serves
// every model change, since two captions follow the model.
void VerifyCodePage::retranslate() {
    const AppLocalizations& t = l10n(this);
    title_->setText(t.verifyEmailTitle());
    subtitle_->setText(t.verifyEmailSubtitle());
    codeLabel_->setText(t.verificationCodeLabel());
    code_->setPlaceholderText(t.verificationCodeHint());
    code_->setAccessibleName(t.verificationCodeLabel());
    // The caption makes way for the ring during a check; the accessible name below stays, so a
    // screen reader can still name the button.
    verify_->setText(model_->isVerifying() ? QString() : t.verifyCodePageText());
    verify_->setAccessibleName(t.verifyCodePageText());
    didNotReceive_->setText(t.didNotReceiveCode());
    const int seconds = model_->countdown().seconds();
    // With 30 seconds left the caption carries the number 30; at 0 it is the plain resend text.
    resend_->setText(seconds > 0 ? t.resendCodeCountdown(seconds) : t.resendCode());
    resendRing_->setAccessibleName(t.resendCode());
    back_->setToolTip(t.verifyCodeBackToSignIn());
    back_->setAccessibleName(t.verifyCodeBackToSignIn());
}

// The check is needed here although refresh disables the back button: Escape and the shortcuts
// arrive without going through it.
void VerifyCodePage::backToSignIn() {
    // A sign-in under way finishes on this page: leaving now would sign in behind the sign-in
    // page's back.
    if (!model_->isVerifying()) {
        LoginPage::replaceShownPage(this);
    }
}

void VerifyCodePage::keyPressEvent(QKeyEvent* event) {
    // Escape, which the code field does not take, goes back.
    if (event->key() == Qt::Key_Escape) {
        // Accepted even when a running check keeps the page open, so that Escape does not travel
        // on to a parent widget.
        event->accept();
        backToSignIn();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The button's enabled state stands for "no check is running", so a second Return during a check
// starts nothing.
void VerifyCodePage::handleVerify() {
    if (verify_->isEnabled()) {
        startDetached(verify(QPointer<VerifyCodePage>(this)), QStringLiteral("Verify code"));
    }
}

// Serves both the first request when the page opens and the resend button, whose enabled state
// follows the model's canResend.
void VerifyCodePage::sendVerificationCode() {
    startDetached(requestCode(QPointer<VerifyCodePage>(this)), QStringLiteral("Send code"));
}

// Static, with the page as a guarded pointer held by the coroutine: the page may be destroyed
// during the wait, and the pointer then turns null. The field's text is read before the wait, so
// later typing does not affect this check.
QCoro::Task<> VerifyCodePage::verify(QPointer<VerifyCodePage> page) {
    const SignInOutcome outcome = co_await page->model_->handleVerify(page->code_->text());
    if (!page) {
        co_return;
    }
    if (outcome.kind == SignInOutcome::Kind::kShowShell) {
        if (RouteStack* stack = RouteStack::of(page)) {
            stack->replace(new MainNavigation(stack));
        }
        co_return;
    }
    SignInMessages::show(page, outcome);
}

QCoro::Task<> VerifyCodePage::requestCode(QPointer<VerifyCodePage> page) {
    const SignInOutcome outcome = co_await page->model_->sendVerificationCode();
    if (page) {
        SignInMessages::show(page, outcome);
    }
}

void VerifyCodePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The maximum applies only above the breakpoint, not at it; QWIDGETSIZE_MAX lifts it again
    // when the window narrows.
    column_->setMaximumWidth(width() > kWideBreakpoint ? 480 : QWIDGETSIZE_MAX);
}

void VerifyCodePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A page built before it had a scope above it gets its texts here.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    // Typing can start in the page's field at once, whatever had the focus before it came.
    if (!focusedOnce_) {
        // Set on the first show only, so that showing the page again leaves the focus where the
        // user put it. The focus itself waits for the event loop, after the show has been handled.
        focusedOnce_ = true;
        QTimer::singleShot(0, this, [this]() { code_->setFocus(Qt::OtherFocusReason); });
    }
}

void VerifyCodePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
    if (event->type() == QEvent::LayoutDirectionChange) {
        // The arrow points to where the way back lies: the leading side.
        AppStyle::setIcon(back_,
                          layoutDirection() == Qt::RightToLeft ? QStringLiteral("arrow_forward")
                                                               : QStringLiteral("arrow_back"),
                          AppTheme::lightTheme().onSurface, 24);
    }
}

}  // namespace app
