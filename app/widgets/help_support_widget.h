// The help and support dialog: how to reach the makers, with the support address.
#pragma once

#include "widgets/info_dialog.h"

class QPushButton;

namespace app {

class HelpSupportWidget : public InfoView {
    Q_OBJECT
public:
    // `context` is the page whose language the view speaks.
    explicit HelpSupportWidget(QWidget* context, QWidget* parent = nullptr);

    // Opens the dialog in the window of `context` and returns at once.
    static void show(QWidget* context);
    using QWidget::show;

    // The box with the support address; a click on it opens the contact page.
    QPushButton* addressBox() const { return addressBox_; }

private:
    // Asks the browser for the contact page; whatever happens, the dialog stays as it is.
    void openContactPage();

    QPushButton* addressBox_;
};

}  // namespace app
