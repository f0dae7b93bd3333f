#include "widgets/secret_text_box.h"

#include <QMouseEvent>

namespace app {

SecretTextBox::SecretTextBox(QWidget* parent) : SecretLineEdit(parent) {
    setReadOnly(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setFocusPolicy(Qt::StrongFocus);
}

void SecretTextBox::setSecret(const QString& text) {
    // setText starts a new undo history; clear() would keep the old text in it.
    setText(text);
    setCursorPosition(0);
}

void SecretTextBox::mouseReleaseEvent(QMouseEvent* event) {
    // Nothing to paste into a read-only box.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    SecretLineEdit::mouseReleaseEvent(event);
}

}  // namespace app
