/*
 * Builds a centred column of a badge, a title and a tagline. The two labels start out empty and
 * get their words from retranslate, which runs at construction, on each show and on a language
 * change, each time only if a localization scope is found.
 */
#include "widgets/app_header.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"

namespace app {

AppHeader::AppHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AppHeader"));
    const AppTheme& theme = AppTheme::lightTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(40);
    auto* badge = new QLabel(this);
    badge->setObjectName(QStringLiteral("appHeaderBadge"));
    badge->setFixedSize(80, 80);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(AppIcons::pixmap(QStringLiteral("shield"), Qt::white, 50));
    // A radius of 40 is half the 80-pixel side, which makes the square label a circle.
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 40px;").arg(theme.seed.name()));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    title_ = AppStyle::label(QString(), 32, this, QFont::Bold);
    title_->setObjectName(QStringLiteral("appHeaderTitle"));
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);
    column->addSpacing(8);
    tagline_ = AppStyle::label(QString(), 14, this, QFont::Normal, theme.onSurfaceVariant);
    tagline_->setObjectName(QStringLiteral("appHeaderTagline"));
    tagline_->setAlignment(Qt::AlignCenter);
    tagline_->setWordWrap(true);
    column->addWidget(tagline_);
    // A header built before it has a scope leaves its labels empty here; showEvent fills them
    // later.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// Callers check for a scope first, since the texts are looked up through this widget.
void AppHeader::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(texts.appName());
    tagline_->setText(texts.appTagline());
}

void AppHeader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // By now the widget may have been placed under a scope that the constructor could not find, or
    // the language may have changed while it was hidden.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

void AppHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event type is tested first, so the many other change events, such as font or style,
    // cause no scope lookup.
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

}  // namespace app
