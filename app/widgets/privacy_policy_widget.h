// The privacy policy dialog: the policy's sections in the language in force.
#pragma once

#include "widgets/info_dialog.h"

namespace app {

class PrivacyPolicyWidget : public InfoView {
    Q_OBJECT
public:
    // `context` is the page whose language the view speaks.
    explicit PrivacyPolicyWidget(QWidget* context, QWidget* parent = nullptr);

    // Opens the dialog in the window of `context` and returns at once.
    static void show(QWidget* context);
    using QWidget::show;
};

}  // namespace app
