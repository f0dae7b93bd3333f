/*
 * Lays out the terms as one column: a caption, two name lines, then a heading and a body for each
 * entry of a constant table. Table and calls pass pointers to AppLocalizations members instead of
 * strings, so the layout is not tied to one language. retranslate runs last, when the whole column
 * has been added.
 */
#include "widgets/terms_of_service_widget.h"

#include <QVBoxLayout>

namespace app {

namespace {

using L = AppLocalizations;

struct Section {
    InfoView::Text title;
    InfoView::Text content;
};

// The order here is the order on the screen; the constructor walks the whole table, so a new
// section needs only its pair of members.
constexpr Section kSections[] = {
    {&L::tosSection1Title, &L::tosSection1Content},
    {&L::tosSection2Title, &L::tosSection2Content},
    {&L::tosSection3Title, &L::tosSection3Content},
    {&L::tosSection4Title, &L::tosSection4Content},
    {&L::tosSection5Title, &L::tosSection5Content},
    {&L::tosSection6Title, &L::tosSection6Content},
    {&L::tosSection7Title, &L::tosSection7Content},
    {&L::tosSection8Title, &L::tosSection8Content},
    {&L::tosSection9Title, &L::tosSection9Content},
    {&L::tosSection10Title, &L::tosSection10Content},
    {&L::tosSection11Title, &L::tosSection11Content},
    {&L::tosSection12Title, &L::tosSection12Content},
    {&L::tosSection13Title, &L::tosSection13Content},
};

}  // namespace

TermsOfServiceWidget::TermsOfServiceWidget(QWidget* context, QWidget* parent)
    : InfoView(context, parent) {
    setObjectName(QStringLiteral("TermsOfServiceWidget"));
    auto* layout = new QVBoxLayout(this);
    setTrailingGap(8);
    layout->setSpacing(8);
    addText(layout, &L::termsViewTitle, Style::Caption);
    addText(layout, &L::appName, Style::Name);
    addText(layout, &L::appFormerName, Style::Muted);
    for (const Section& section : kSections) {
        // Widens the gap above a heading, so that it reads as belonging to the body below.
        layout->addSpacing(8);
        addText(layout, section.title, Style::Heading);
        addText(layout, section.content, Style::Body);
    }
    layout->addStretch(1);
    retranslate();
}

void TermsOfServiceWidget::show(QWidget* context) {
    InfoDialog::open(context, &L::tosTitle, new TermsOfServiceWidget(context),
                     &L::termsDialogButton);
}

}  // namespace app
