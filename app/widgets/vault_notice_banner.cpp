/*
 * Shows one message in a tinted, error-coloured frame with an optional button. The constructor
 * builds the icon, text and hidden button; setMessage() then fills them and can be called again to
 * replace the message. A click is passed on as actionTriggered, leaving the response to the owner.
 */
#include "widgets/vault_notice_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"

namespace app {

VaultNoticeBanner::VaultNoticeBanner(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("vaultNoticeBanner"));
    const AppTheme& theme = AppTheme::lightTheme();
    setAttribute(Qt::WA_StyledBackground, true);
    // The selector names this object because QLabel is itself a QFrame: a plain QFrame rule would
    // draw the border around the icon and text too. Alpha 20 of 255 tints the background by about
    // 8 percent.
    setStyleSheet(QStringLiteral("QFrame#vaultNoticeBanner { background: %1; border: 1px solid %2;"
                                 " border-radius: 12px; }")
                      .arg(QColor(theme.error.red(), theme.error.green(), theme.error.blue(), 20)
                               .name(QColor::HexArgb),
                           theme.error.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    // Top alignment keeps the icon beside the first line when the message wraps.
    row->addWidget(AppIcons::label(QStringLiteral("error_outline"), theme.error, 24, this), 0,
                   Qt::AlignTop);
    message_ = AppStyle::label(QString(), 14, this, QFont::Normal, theme.onSurface);
    message_->setObjectName(QStringLiteral("vaultNoticeText"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);  // it names keys and paths, never markup
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(message_, 1);
    action_ = AppStyle::button(AppStyle::Button::Outlined, QString(), this);
    action_->setObjectName(QStringLiteral("vaultNoticeAction"));
    action_->hide();
    connect(action_, &QPushButton::clicked, this, &VaultNoticeBanner::actionTriggered);
    row->addWidget(action_, 0, Qt::AlignVCenter);
}

void VaultNoticeBanner::setMessage(const QString& text, const QString& action) {
    message_->setText(text);
    message_->setAccessibleName(text);
    action_->setText(action);
    // Set on every call, so a message without an action also removes the button left by the one
    // before.
    action_->setVisible(!action.isEmpty());
}

}  // namespace app
