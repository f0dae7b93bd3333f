/*
 * Shows the sign-in page and turns the outcome of each sign-in step into a page change or a
 * message. The widgets are built once; arrange() then lays the same widgets out again whenever the
 * width crosses the breakpoint, so typed text survives a resize. Buttons start a model coroutine,
 * run() waits for it, and follow() acts on the result if the page still exists. The selected tab
 * and the busy state live in the model, and its signals drive the tab bar, the card, the Google
 * button and the progress ring.
 */
#include "pages/login_page.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "pages/main_navigation.h"
#include "pages/verify_code_page.h"
#include "services/google_sign_in.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/app_header.h"
#include "widgets/direction_edges.h"
#include "widgets/localization_scope.h"
#include "widgets/progress_overlay.h"
#include "widgets/route_stack.h"
#include "widgets/sign_in_controls.h"
#include "widgets/sign_in_messages.h"
#include "widgets/snack_bar.h"
#include "widgets/welcome_card.h"

namespace app {

namespace {

constexpr int kMaxWideBlock = 1000;
constexpr int kMaxNarrowColumn = 480;
constexpr std::chrono::milliseconds kRegisteredDuration{3000};

// Takes every item out of `widget`'s layout, and the layout away; the widgets stay.
void DropLayout(QWidget* widget) {
    // Null on the first arrangement, when the widget has had no layout yet.
    QLayout* old = widget->layout();
    if (!old) {
        return;
    }
    while (QLayoutItem* item = old->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                // A layout item does not own its widget, so deleting it leaves the widget with its
                // parent. A child that is itself a layout frees its own items in its destructor.
                delete child;
            }
        }
        delete item;
    }
    // Qt refuses a second layout on a widget that still has one, so the old one must be gone
    // before arrange() creates the next.
    delete old;
}

}  // namespace

LoginPage::LoginPage(QWidget* parent) : LoginPage(GoogleSignInClient::instance(), parent) {}

LoginPage::LoginPage(GoogleSignInClient& google, QWidget* parent)
    : QWidget(parent), model_(new LoginPageModel(google, this)) {
    setObjectName(QStringLiteral("LoginPage"));
    // Comes after the model, whose selected tab it reads, and before the connections, whose
    // handlers use the widgets it creates.
    build();
    // A click on a tab only changes the model; the bar and the card follow from this signal, so a
    // change made in code moves both as well.
    connect(model_, &LoginPageModel::selectedTabChanged, this, [this](int tab) {
        tabBar_->setSelectedIndex(tab);
        card_->setLogin(tab == LoginPageModel::kLoginTab);
    });
    connect(model_, &LoginPageModel::busyChanged, this, [this]() {
        google_->setBusy(model_->isGoogleSignInRunning());
        // The password sign-in cannot be started twice: a modal ring covers the window.
        if (model_->isPasswordSignInRunning() && !progress_) {
            // The signal also fires for other busy changes, so the check on progress_ keeps a
            // second ring from being laid over the first.
            progress_ = new ProgressOverlay(this);
        } else if (!model_->isPasswordSignInRunning()) {
            ProgressOverlay::close(progress_);
        }
    });
    arrange();
    // The labels are built empty. Without a localization scope above the page yet, they stay so
    // until showEvent() fills them.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void LoginPage::build() {
    const AppTheme& theme = AppTheme::lightTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("loginScroll"));
    // The content takes the width of the viewport; with the horizontal bar switched off, anything
    // wider would be out of reach.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves between the controls, and the area follows the focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll_);
    content_ = new QWidget(scroll_);
    content_->setObjectName(QStringLiteral("loginContent"));
    scroll_->setWidget(content_);
    // A widget of its own, so that arrange() can cap the width of the whole block and centre it.
    block_ = new QWidget(content_);

    brandRow_ = new QWidget(block_);
    auto* brand = new QHBoxLayout(brandRow_);
    brand->setContentsMargins(0, 0, 0, 0);
    brand->setSpacing(16);
    auto* badge = new QLabel(brandRow_);
    badge->setFixedSize(56, 56);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(AppIcons::pixmap(QStringLiteral("shield"), Qt::white, 30));
    // The radius is half of the 56 pixel side, which makes the square label a circle.
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 28px;").arg(theme.seed.name()));
    brand->addWidget(badge, 0, Qt::AlignVCenter);
    auto* brandTexts = new QVBoxLayout();
    brandTexts->setSpacing(2);
    brandTitle_ = AppStyle::label(QString(), 28, brandRow_, QFont::Bold);
    brandTitle_->setObjectName(QStringLiteral("loginBrandTitle"));
    brandTagline_ =
        AppStyle::label(QString(), 14, brandRow_, QFont::Normal, theme.onSurfaceVariant);
    brandTagline_->setWordWrap(true);
    // Beside the badge in either direction, also the name in Latin letters on an Arabic page.
    keepToEdge(brandTitle_, Qt::AlignLeading | Qt::AlignVCenter);
    keepToEdge(brandTagline_, Qt::AlignLeading | Qt::AlignVCenter);
    brandTexts->addWidget(brandTitle_);
    brandTexts->addWidget(brandTagline_);
    brand->addLayout(brandTexts, 1);

    header_ = new AppHeader(block_);

    tabBar_ = new AuthTabBar(
        model_->selectedTab(), [this](int tab) { model_->setSelectedTab(tab); }, block_);
    card_ = new WelcomeCard([this]() { handleLogin(); }, [this]() { handleRegister(); },
                            model_->selectedTab() == LoginPageModel::kLoginTab, block_);

    quick_ = AppStyle::card(block_);
    quick_->setObjectName(QStringLiteral("quickAccessCard"));
    auto* quick = new QVBoxLayout(quick_);
    quick->setContentsMargins(24, 24, 24, 24);
    quick->setSpacing(16);
    quickTitle_ = AppStyle::label(QString(), 20, quick_, QFont::Bold);
    quickTitle_->setWordWrap(true);
    quickSubtitle_ = AppStyle::label(QString(), 14, quick_, QFont::Normal, theme.onSurfaceVariant);
    quickSubtitle_->setWordWrap(true);
    quick->addWidget(quickTitle_);
    quick->addWidget(quickSubtitle_);
    google_ = new SocialLoginButton(
        SocialProvider::google, [this]() { handleGoogleLogin(); }, quick_);
    quick->addWidget(google_);
    divider_ = new DividerText(quick_);
    quick->addWidget(divider_);
    guest_ = AppStyle::button(AppStyle::Button::Text, QString(), quick_, QStringLiteral("person"));
    guest_->setObjectName(QStringLiteral("continueAsGuest"));
    connect(guest_, &QPushButton::clicked, this, &LoginPage::continueAsGuest);
    // At its own width: stretched, the button would set its text apart from its icon.
    quick->addWidget(guest_, 0, Qt::AlignHCenter);
    // Takes up the spare height when the wide layout stretches this card to match the left column.
    quick->addStretch(1);
}

void LoginPage::arrange() {
    const bool wide = width() > kWideBreakpoint;
    // Resize events come in long runs while a window is dragged; only a change between wide and
    // narrow is worth a rebuild. A width equal to the breakpoint counts as narrow.
    if (wide_ == wide) {
        return;
    }
    wide_ = wide;
    DropLayout(content_);
    DropLayout(block_);
    // The one left out of the new layout keeps its old geometry as a child of the block, so it has
    // to be hidden.
    brandRow_->setVisible(wide);
    header_->setVisible(!wide);
    card_->setWide(wide);

    // Centred both ways; the block is as tall as its content. A window shorter than that
    // scrolls the page: squeezed to fit, the fields would shrink to thin strips.
    auto* outer = new QVBoxLayout(content_);
    outer->setContentsMargins(wide ? 20 : 16, 20, wide ? 20 : 16, 20);
    auto* centre = new QHBoxLayout();
    // The block takes nearly all the width until its maximum stops it. With 1400 pixels between
    // the margins its share would be about 1372; capped at 1000, it leaves 200 on each side.
    centre->addStretch(1);
    centre->addWidget(block_, 100);
    centre->addStretch(1);
    if (wide) {
        // Only the wide page has a stretch above as well as below; the narrow one starts at the
        // top.
        outer->addStretch(1);
    }
    outer->addLayout(centre);
    outer->addStretch(1);
    block_->setMaximumWidth(wide ? kMaxWideBlock : kMaxNarrowColumn);

    auto* column = new QVBoxLayout(block_);
    column->setContentsMargins(0, 0, 0, 0);
    if (wide) {
        column->setSpacing(24);
        column->addWidget(brandRow_);
        auto* columns = new QHBoxLayout();
        columns->setSpacing(24);
        auto* left = new QVBoxLayout();
        left->setSpacing(16);
        left->addWidget(tabBar_);
        // The stretch lets the card fill the left column down to the bottom of the quick access
        // card beside it.
        left->addWidget(card_, 1);
        columns->addLayout(left, 1);
        columns->addWidget(quick_, 1);
        column->addLayout(columns, 1);
        // Reading order: the left column, then quick access.
        setTabOrder(tabBar_->tab(0), tabBar_->tab(1));
        setTabOrder(tabBar_->tab(1), card_->emailField()->edit());
        setTabOrder(card_->primaryButton(), google_);
        setTabOrder(google_, guest_);
    } else {
        column->setSpacing(16);
        column->addWidget(header_);
        column->addSpacing(8);
        column->addWidget(quick_);
        column->addWidget(tabBar_);
        column->addWidget(card_);
        column->addStretch(1);
        // Focus order does not follow the layout, so it is set again here: quick access now stands
        // above the tabs and comes first.
        setTabOrder(google_, guest_);
        setTabOrder(guest_, tabBar_->tab(0));
        setTabOrder(tabBar_->tab(0), tabBar_->tab(1));
        setTabOrder(tabBar_->tab(1), card_->emailField()->edit());
    }
    // Inside the card: the fields top to bottom, each eye after its field.
    QWidget* chain[] = {card_->emailField()->edit(),
                        card_->passwordField()->edit(),
                        card_->passwordField()->toggle(),
                        card_->confirmField()->edit(),
                        card_->confirmField()->toggle(),
                        card_->codeField(),
                        card_->codeButton(),
                        card_->primaryButton()};
    // Each step ties an entry to the one before it, hence the start at 1: the first links the
    // e-mail field to the password field, the last the code button to the primary button.
    for (size_t i = 1; i < std::size(chain); ++i) {
        setTabOrder(chain[i - 1], chain[i]);
    }
}

// Callers make sure first that a localization scope is found. Only the page's own labels are set
// here.
void LoginPage::retranslate() {
    const AppLocalizations& t = l10n(this);
    brandTitle_->setText(t.appName());
    brandTagline_->setText(t.appTagline());
    quickTitle_->setText(t.quickAccessTitle());
    quickSubtitle_->setText(t.quickAccessSubtitle());
    divider_->setText(t.orDivider());
    guest_->setText(t.continueAsGuest());
}

// The fields are read at the click, so typing during the request does not change what is sent.
void LoginPage::handleLogin() {
    startDetached(
        run(QPointer<LoginPage>(this), model_->handleLogin(card_->emailField()->edit()->text(),
                                                           card_->passwordField()->edit()->text())),
        QStringLiteral("Sign in"));
}

// No result is checked here: success is announced as soon as the card calls back, so that call
// must come after the account was created.
void LoginPage::handleRegister() {
    if (LocalizationScope::find(this)) {
        SnackBar::show(this, l10n(this).registrationSuccess(), kRegisteredDuration,
                       SnackBar::Kind::Success);
    }
    model_->handleRegister();
    card_->passwordField()->clearSecret();
}

void LoginPage::handleGoogleLogin() {
    // The texts are set before the sign-in starts. Each function holds its own copy of the string
    // instead of the page, so it stays usable after the page has gone.
    if (LocalizationScope::find(this)) {
        InstalledAppGoogleSignIn::setDefaultBrowserDoneText(
            [text = l10n(this).googleSignInBrowserDone()]() { return text; });
        InstalledAppGoogleSignIn::setDefaultBrowserRefusedText(
            [text = l10n(this).googleSignInBrowserRefused()]() { return text; });
    }
    startDetached(run(QPointer<LoginPage>(this), model_->handleGoogleLogin()),
                  QStringLiteral("Google sign-in"));
}

void LoginPage::continueAsGuest() {
    startDetached(run(QPointer<LoginPage>(this), model_->continueAsGuest()),
                  QStringLiteral("Continue as guest"));
}

// Both parameters are taken by value so that they live in the coroutine's frame for the whole
// wait. The page may be replaced meanwhile; its outcome is then ignored.
QCoro::Task<> LoginPage::run(QPointer<LoginPage> page, QCoro::Task<SignInOutcome> step) {
    const SignInOutcome outcome = co_await step;
    if (page) {
        page->follow(outcome);
    }
}

void LoginPage::follow(const SignInOutcome& outcome) {
    using Kind = SignInOutcome::Kind;
    // Closed first, so that neither the next page nor a message appears under the modal ring.
    ProgressOverlay::close(progress_);
    RouteStack* stack = RouteStack::of(this);
    if (outcome.kind == Kind::kShowShell) {
        if (stack) {
            // Replacing takes this page off the stack, so the method returns without touching its
            // members again.
            stack->replace(new MainNavigation(stack));
        }
        return;
    }
    if (outcome.kind == Kind::kOpenVerifyCode) {
        if (stack) {
            // The outcome's text is handed to the code page, so the model has to fill it for this
            // kind.
            stack->replace(new VerifyCodePage(outcome.text, stack));
        }
        return;
    }
    SignInMessages::show(this, outcome);
}

// Works from any widget inside a route stack and does nothing outside one. Only the shown page is
// swapped; replaceEveryPage() clears the pages beneath it too.
void LoginPage::replaceShownPage(QWidget* from) {
    if (RouteStack* stack = RouteStack::of(from)) {
        stack->replace(new LoginPage(stack));
    }
}

void LoginPage::replaceEveryPage(QWidget* from) {
    if (RouteStack* stack = RouteStack::of(from)) {
        stack->replaceAll(new LoginPage(stack));
    }
}

void LoginPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Covers a page built before it had a scope, and a language that changed while it was hidden.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    // Typing can start in the page's field at once, whatever had the focus before it came.
    if (!focusedOnce_) {
        // Set once, so showing the page again later leaves the focus where the user put it.
        focusedOnce_ = true;
        // The zero delay lets the show event finish before the focus moves. With the page as
        // context, the call is dropped if the page is destroyed first.
        QTimer::singleShot(
            0, this, [this]() { card_->emailField()->edit()->setFocus(Qt::OtherFocusReason); });
    }
}

void LoginPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event can arrive while the page has no scope; the texts then wait for the next show.
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
