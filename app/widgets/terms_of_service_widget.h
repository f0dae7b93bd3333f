// The terms of service dialog: the terms' sections in the language in force.
#pragma once

#include "widgets/info_dialog.h"

namespace app {

class TermsOfServiceWidget : public InfoView {
    Q_OBJECT
public:
    // `context` is the page whose language the view speaks.
    explicit TermsOfServiceWidget(QWidget* context, QWidget* parent = nullptr);

    // Opens the dialog in the window of `context` and returns at once.
    static void show(QWidget* context);
    using QWidget::show;
};

}  // namespace app
