/*
 * Shows columns of localized text in a dialog and keeps them in the language of the page that
 * opened it. Adding a text creates an empty label and records which table method supplies its
 * words; the words arrive only with retranslate, which a subclass calls once after building and
 * which runs again on each locale change. The dialog's title and button are not part of the view,
 * so InfoDialog::open renews them through a connection of its own.
 */
#include "widgets/info_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"

namespace app {

namespace {

constexpr int kBodySize = 14;

// Plain text as rich text whose lines are one and a half times the type size apart (at least:
// a script with taller letters keeps its own), written in the language's direction.
QString roomy(const QString& text, bool rightToLeft) {
    // Escaping comes first; done after the replacement it would turn the inserted break tags into
    // visible text.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // The placeholders are filled before the text is appended, so a percent sign in the text is
    // not taken for one. The line height is 14 * 3 / 2 = 21 pixels.
    return QStringLiteral(
               "<p dir=\"%1\" style=\"margin:0; line-height:%2px; "
               "-qt-line-height-type:minimum;\">")
               .arg(rightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"))
               .arg(kBodySize * 3 / 2) +
           html + QStringLiteral("</p>");
}

void applyStyle(QLabel* label, InfoView::Style style) {
    const QColor grey = AppTheme::lightTheme().onSurfaceVariant;
    switch (style) {
        case InfoView::Style::Caption: {
            AppStyle::text(label, 12, QFont::Normal, grey);
            // Taken from the label after AppStyle::text, so the italic is added to the size and
            // weight set there.
            QFont font = label->font();
            font.setItalic(true);
            label->setFont(font);
            break;
        }
        case InfoView::Style::Name:
            AppStyle::text(label, 18, QFont::Bold);
            break;
        case InfoView::Style::Muted:
            AppStyle::text(label, 14, QFont::Normal, grey);
            break;
        case InfoView::Style::Lead:
            AppStyle::text(label, 16, QFont::Bold);
            break;
        case InfoView::Style::Heading:
            AppStyle::text(label, 16, QFont::Bold);
            break;
        case InfoView::Style::Text:
            AppStyle::text(label, kBodySize);
            break;
        case InfoView::Style::Body:
            AppStyle::text(label, kBodySize);
            // Body labels receive the HTML made by roomy, so the format is fixed rather than
            // detected from the text.
            label->setTextFormat(Qt::RichText);
            break;
        case InfoView::Style::Small:
            AppStyle::text(label, 12, QFont::Normal, grey);
            break;
    }
}

}  // namespace

// The scope is searched from the context, not from the parent. Without one nothing is connected
// and retranslate returns early, which leaves the labels empty.
InfoView::InfoView(QWidget* context, QWidget* parent)
    : QWidget(parent), scope_(LocalizationScope::find(context)) {
    if (scope_) {
        connect(scope_, &LocalizationScope::localeChanged, this, [this]() { retranslate(); });
    }
}

QLabel* InfoView::addText(QBoxLayout* layout, Text text, Style style) {
    auto* label = new QLabel(this);
    label->setWordWrap(true);
    applyStyle(label, style);
    layout->addWidget(label);
    // The method pointer is stored instead of a string, so the text can be fetched from whichever
    // table is current later.
    entries_.push_back(Entry{label, text, style});
    return label;
}

void InfoView::retranslate() {
    if (!scope_) {
        return;
    }
    const AppLocalizations& texts = scope_->table();
    // Every line starts at the language's leading edge, also one that begins with a name in
    // Latin letters inside a right-to-left text.
    const bool rightToLeft = LocalizationScope::isRightToLeft(scope_->scopeLocale());
    // The side is already chosen for the language here; AlignAbsolute keeps Qt from mirroring it a
    // second time in a right-to-left layout.
    const Qt::Alignment alignment =
        Qt::AlignAbsolute | Qt::AlignTop | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    if (layout()) {
        // The trailing edge is the right one in left-to-right languages and the left one
        // otherwise: a gap of 12 gives margins 0, 0, 12, 0 or 12, 0, 0, 0.
        layout()->setContentsMargins(rightToLeft ? trailingGap_ : 0, 0,
                                     rightToLeft ? 0 : trailingGap_, 0);
    }
    for (const Entry& entry : entries_) {
        const QString value = (texts.*entry.text)();
        entry.label->setText(entry.style == Style::Body ? roomy(value, rightToLeft) : value);
        entry.label->setAlignment(alignment);
    }
}

AppDialog* InfoDialog::open(QWidget* context, InfoView::Text title, QWidget* content,
                            InfoView::Text button) {
    // Outside a localization scope this throws: every page stands inside one.
    const AppLocalizations& texts = l10n(context);
    // Created after the table lookup, so a throw there leaves no dialog behind.
    auto* dialog = new AppDialog(context, (texts.*title)());
    dialog->setContent(content, true);
    QPushButton* close = dialog->addButton((texts.*button)(), 0);
    close->setObjectName(QStringLiteral("dialogClose"));
    dialog->setDefaultButton(close);
    if (const LocalizationScope* scope = LocalizationScope::find(context)) {
        // With the dialog as context object the connection ends when it is destroyed, so the
        // captured label and button are not used after that. It also ends with the scope, its
        // sender.
        QObject::connect(scope, &LocalizationScope::localeChanged, dialog,
                         [dialog, close, scope, title, button]() {
                             const AppLocalizations& now = scope->table();
                             dialog->titleLabel()->setText((now.*title)());
                             close->setText((now.*button)());
                         });
    }
    dialog->open();
    return dialog;
}

}  // namespace app
