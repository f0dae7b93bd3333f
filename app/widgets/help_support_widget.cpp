/*
 * Builds the help page once in its constructor: a lead text, then an icon beside a column with the
 * prompts and a button showing the support address. The static show wraps a new page in a dialog.
 * A click on the button opens the configured contact page through ExternalLink.
 */
#include "widgets/help_support_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/installation_settings.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "widgets/external_link.h"

namespace app {

HelpSupportWidget::HelpSupportWidget(QWidget* context, QWidget* parent)
    : InfoView(context, parent) {
    setObjectName(QStringLiteral("HelpSupportWidget"));
    // The light theme's seed colour is used whatever theme is active.
    const QColor accent = AppTheme::lightTheme().seed;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    addText(layout, &AppLocalizations::helpSupportHereToHelp, Style::Lead);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(AppIcons::label(QStringLiteral("mail"), accent, 24, this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* contactUs = addText(column, &AppLocalizations::helpSupportContactUs, Style::Lead);
    // The font is copied from the label and changed, so its family stays the same.
    QFont semiBold = contactUs->font();
    semiBold.setPixelSize(15);
    semiBold.setWeight(QFont::DemiBold);
    contactUs->setFont(semiBold);
    addText(column, &AppLocalizations::helpSupportEmailPrompt, Style::Text);

    // The address is read once, here; a page already built does not follow a later change of the
    // settings.
    addressBox_ = new QPushButton(InstallationSettings::current().supportEmail, this);
    addressBox_->setObjectName(QStringLiteral("helpAddressBox"));
    addressBox_->setCursor(Qt::PointingHandCursor);
    addressBox_->setIcon(AppIcons::icon(QStringLiteral("email"), accent, 20));
    addressBox_->setIconSize(QSize(20, 20));
    // Both places marked %1 take the accent colour from the single arg call. The object name in
    // the selectors must match the one set above, or the style no longer applies.
    addressBox_->setStyleSheet(QStringLiteral("QPushButton#helpAddressBox {"
                                              " background: rgba(66, 133, 244, 0.08);"
                                              " border: 1px solid %1; border-radius: 8px;"
                                              " color: %1; font-size: 14px; font-weight: 600;"
                                              " padding: 10px 12px; text-align: left;"
                                              " min-height: 20px; }"
                                              "QPushButton#helpAddressBox:hover {"
                                              " background: rgba(66, 133, 244, 0.14); }")
                                   .arg(accent.name()));
    connect(addressBox_, &QPushButton::clicked, this, [this]() { openContactPage(); });
    column->addWidget(addressBox_);
    addText(column, &AppLocalizations::helpSupportDetailPrompt, Style::Small);
    // The stretch of 1 gives the column all the width that the icon leaves.
    row->addLayout(column, 1);
    layout->addLayout(row);
    // Takes up spare height, so the contents stay at the top.
    layout->addStretch(1);

    // Called last, when all the texts have been added.
    retranslate();
}

void HelpSupportWidget::show(QWidget* context) {
    InfoDialog::open(context, &AppLocalizations::helpSupportTitle, new HelpSupportWidget(context),
                     &AppLocalizations::commonClose);
}

void HelpSupportWidget::openContactPage() {
    // The page is read from the settings at each click. The result is ignored: an address that
    // ExternalLink refuses opens nothing and shows no message.
    ExternalLink::open(InstallationSettings::current().contactPage);
}

}  // namespace app
