// A read-only box that shows a secret in clear (a generated password) and lets the user select
// it, without the selection leaking (secret_line_edit.h): no selection is ever offered as PRIMARY,
// there is no context menu or drag, and copying asks the owner (copyRequested), who copies through
// the clipboard service. Ctrl+C with nothing selected copies the whole text.
#pragma once

#include "widgets/secret_line_edit.h"

namespace app {

class SecretTextBox : public SecretLineEdit {
    Q_OBJECT
public:
    explicit SecretTextBox(QWidget* parent = nullptr);

    // Replaces the text and drops the old one with its undo history.
    void setSecret(const QString& text);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace app
