// The frame of the informational dialogs (help, privacy policy, terms of service) and the view
// they show: a rounded dialog that a click outside closes, a bold title, the view as scrollable
// content and one text button that closes it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "l10n/l10n.h"

class QBoxLayout;
class QLabel;

namespace app {

class AppDialog;
class LocalizationScope;

// A column of texts from the message tables. A dialog stands outside the views of the page
// that opened it, so the view takes its language from that page (`context`) and follows it.
class InfoView : public QWidget {
    Q_OBJECT
public:
    using Text = QString (AppLocalizations::*)() const;

    enum class Style {
        Caption,  // small, grey, italic
        Name,     // the product's name, bold
        Muted,    // grey
        Lead,     // bold, the first line of a view
        Heading,  // bold, a section's title
        Text,     // normal
        Body,     // normal, roomy lines
        Small,    // small, grey
    };

protected:
    InfoView(QWidget* context, QWidget* parent);

    // A label showing `text` in `style`, added to `layout`.
    QLabel* addText(QBoxLayout* layout, Text text, Style style);
    // Room between the texts and the scroll bar, which stands at the trailing edge.
    void setTrailingGap(int gap) { trailingGap_ = gap; }
    // Fetches every text again; subclasses call it once they are built.
    void retranslate();

private:
    struct Entry {
        QLabel* label;
        Text text;
        Style style;
    };
    QPointer<const LocalizationScope> scope_;
    std::vector<Entry> entries_;
    int trailingGap_ = 0;
};

class InfoDialog {
public:
    InfoDialog() = delete;

    // Opens the dialog around `content` in the window of `context` and returns it; the title
    // and the button's text come from the language in force at `context`.
    static AppDialog* open(QWidget* context, InfoView::Text title, QWidget* content,
                           InfoView::Text button);
};

}  // namespace app
