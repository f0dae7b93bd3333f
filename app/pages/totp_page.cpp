#include "pages/totp_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/route_stack.h"

namespace app {

TotpPage::TotpPage(QString totpId, QWidget* parent) : QWidget(parent), totpId_(std::move(totpId)) {
    setObjectName(QStringLiteral("TotpPage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 24, 12);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    QToolButton* back =
        AppStyle::iconButton(layoutDirection() == Qt::RightToLeft ? QStringLiteral("arrow_forward")
                                                                  : QStringLiteral("arrow_back"),
                             QString(), this, AppTheme::lightTheme().onSurface, 24);
    back->setObjectName(QStringLiteral("totpPageBack"));
    connect(back, &QToolButton::clicked, this, &TotpPage::leave);
    top->addWidget(back);
    title_ = AppStyle::label(QString(), 22, this, QFont::Bold);
    top->addWidget(title_, 1);
    column->addLayout(top);
    column->addStretch(1);
    column->addWidget(
        AppIcons::label(QStringLiteral("phonelink_lock"), QColor(0xD6, 0xD9, 0xDF), 64, this), 0,
        Qt::AlignCenter);
    column->addStretch(2);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void TotpPage::leave() {
    if (RouteStack* stack = RouteStack::of(this); stack && stack->top() == this) {
        stack->pop();
    }
}

void TotpPage::retranslate() {
    title_->setText(l10n(this).totpAuthenticatorTitle());
}

void TotpPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void TotpPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
