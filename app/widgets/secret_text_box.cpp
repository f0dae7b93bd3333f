#include "widgets/secret_text_box.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace app {

SecretTextBox::SecretTextBox(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setDragEnabled(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setFocusPolicy(Qt::StrongFocus);
}

void SecretTextBox::setSecret(const QString& text) {
    // setText starts a new undo history; clear() would keep the old text in it.
    setText(text);
    setCursorPosition(0);
}

void SecretTextBox::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        const QString selected = hasSelectedText() ? selectedText() : text();
        if (!selected.isEmpty()) {
            emit copyRequested(selected);
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    dropPrimary();
}

void SecretTextBox::mouseReleaseEvent(QMouseEvent* event) {
    // The base class would offer the selection as PRIMARY here; the selection itself is made
    // while pressing and moving, so nothing else is lost.
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void SecretTextBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    dropPrimary();
}

void SecretTextBox::contextMenuEvent(QContextMenuEvent* event) {
    // The standard menu's Copy would write the plain clipboard.
    event->accept();
}

void SecretTextBox::dropPrimary() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !clipboard->ownsSelection()) {
        return;
    }
    const QMimeData* offered = clipboard->mimeData(QClipboard::Selection);
    if (offered && offered->hasText() && !offered->text().isEmpty() &&
        text().contains(offered->text())) {
        clipboard->clear(QClipboard::Selection);
    }
}

}  // namespace app
