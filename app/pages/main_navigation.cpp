#include "pages/main_navigation.h"

#include <QEvent>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/localization_scope.h"

namespace app {

MainNavigation::MainNavigation(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainNavigation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("appTitle"));
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 2.0);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::lightTheme().seed.name()));
    tagline_ = new QLabel(this);
    tagline_->setObjectName(QStringLiteral("appTagline"));
    tagline_->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppTheme::lightTheme().onSurfaceVariant.name()));
    // Page header at the leading edge: the left, or the right under a right-to-left language.
    layout->addWidget(title_, 0, Qt::AlignLeading);
    layout->addSpacing(4);
    layout->addWidget(tagline_, 0, Qt::AlignLeading);
    layout->addStretch(1);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void MainNavigation::retranslate() {
    // Texts are fetched from the scope each time the view is built or the language changes.
    const AppLocalizations& texts = l10n(this);
    title_->setText(texts.appName());
    tagline_->setText(texts.appTagline());
}

void MainNavigation::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void MainNavigation::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
