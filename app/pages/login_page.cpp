#include "pages/login_page.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/main_navigation.h"
#include "theme/app_style.h"
#include "widgets/app_header.h"
#include "widgets/localization_scope.h"
#include "widgets/route_stack.h"

namespace app {

LoginPage::LoginPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LoginPage"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // A centred column, as wide as half the window and at most 480.
    auto* content = new QWidget(this);
    content->setMaximumWidth(480);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(2);
    column->addWidget(new AppHeader(content));
    column->addSpacing(40);
    guestButton_ =
        AppStyle::button(AppStyle::Button::Primary, QString(), content, QStringLiteral("person"));
    guestButton_->setObjectName(QStringLiteral("continueAsGuest"));
    guestButton_->setMinimumWidth(320);
    guestButton_->setMaximumWidth(360);
    guestButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(guestButton_, &QPushButton::clicked, this, &LoginPage::continueAsGuest);
    column->addWidget(guestButton_, 0, Qt::AlignHCenter);
    column->addStretch(3);
    outer->addStretch(1);
    outer->addWidget(content, 2);
    outer->addStretch(1);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void LoginPage::replaceShownPage(QWidget* from) {
    if (RouteStack* stack = RouteStack::of(from)) {
        stack->replace(new LoginPage(stack));
    }
}

void LoginPage::continueAsGuest() {
    if (RouteStack* stack = RouteStack::of(this)) {
        stack->replace(new MainNavigation(stack));
    }
}

void LoginPage::retranslate() {
    guestButton_->setText(l10n(this).continueAsGuest());
}

void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void LoginPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
