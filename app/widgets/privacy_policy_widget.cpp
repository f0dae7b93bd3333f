/*
 * Builds a scrolling order of texts from a table of members of the localization class: the
 * constructor lays out a fixed introduction, then one heading and body per table row, and the
 * static entry point puts such a view into a dialog.
 */
#include "widgets/privacy_policy_widget.h"

#include <QVBoxLayout>

namespace app {

namespace {

using L = AppLocalizations;

struct Section {
    InfoView::Text title;
    InfoView::Text content;
};

// Holds pointers to members, not strings, so the table can be constant while the language is
// chosen later. Row order is the order on screen.
constexpr Section kSections[] = {
    {&L::privacyPolicySection1Title, &L::privacyPolicySection1Content},
    {&L::privacyPolicySection2Title, &L::privacyPolicySection2Content},
    {&L::privacyPolicySection3Title, &L::privacyPolicySection3Content},
    {&L::privacyPolicySection4Title, &L::privacyPolicySection4Content},
    {&L::privacyPolicySection5Title, &L::privacyPolicySection5Content},
    {&L::privacyPolicySection6Title, &L::privacyPolicySection6Content},
    {&L::privacyPolicySection7Title, &L::privacyPolicySection7Content},
    {&L::privacyPolicySection8Title, &L::privacyPolicySection8Content},
    {&L::privacyPolicySection9Title, &L::privacyPolicySection9Content},
};

}  // namespace

PrivacyPolicyWidget::PrivacyPolicyWidget(QWidget* context, QWidget* parent)
    : InfoView(context, parent) {
    setObjectName(QStringLiteral("PrivacyPolicyWidget"));
    auto* layout = new QVBoxLayout(this);
    setTrailingGap(8);
    layout->setSpacing(8);
    addText(layout, &L::privacyPolicyLastUpdated, Style::Caption);
    addText(layout, &L::appName, Style::Name);
    addText(layout, &L::appFormerName, Style::Muted);
    layout->addSpacing(8);
    addText(layout, &L::privacyPolicyIntroTitle, Style::Heading);
    addText(layout, &L::privacyPolicyIntroContent, Style::Body);
    for (const Section& section : kSections) {
        // Comes on top of the layout's own spacing of 8, so a heading stands further from the text
        // before it than from its own.
        layout->addSpacing(8);
        addText(layout, section.title, Style::Heading);
        addText(layout, section.content, Style::Body);
    }
    layout->addStretch(1);
    // Stays last, when every text has been added.
    retranslate();
}

void PrivacyPolicyWidget::show(QWidget* context) {
    InfoDialog::open(context, &L::privacyPolicyTitle, new PrivacyPolicyWidget(context),
                     &L::privacyPolicyDialogButton);
}

}  // namespace app
