#include "widgets/secret_line_edit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace app {

SecretLineEdit::SecretLineEdit(QWidget* parent) : QLineEdit(parent) {
    setDragEnabled(false);
}

void SecretLineEdit::keyPressEvent(QKeyEvent* event) {
    if (handleSelectionKey(event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool SecretLineEdit::handleSelectionKey(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection(false);
        return true;
    }
    if (event->matches(QKeySequence::Cut)) {
        copySelection(!isReadOnly());
        return true;
    }
    // The kill keys (Ctrl+K, Ctrl+U) copy what they delete; here they only delete.
    if (event->matches(QKeySequence::DeleteEndOfLine) ||
        event->matches(QKeySequence::DeleteCompleteLine)) {
        if (!isReadOnly()) {
            if (event->matches(QKeySequence::DeleteCompleteLine)) {
                setSelection(0, static_cast<int>(text().size()));
            } else {
                setSelection(cursorPosition(), static_cast<int>(text().size()) - cursorPosition());
            }
            del();
        }
        return true;
    }
    // The toolkit offers the selection as PRIMARY after every key it knows that leaves one:
    // the selecting keys are done here through the same moves, and the few others that keep a
    // selection standing (undo, redo, the completion keys) without the offer.
    const int forward = isRightToLeft() ? -1 : 1;
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        cursorForward(true, forward);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        cursorForward(true, -forward);
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        // Word moves follow the reading order, as the toolkit's own.
        forward > 0 ? cursorWordForward(true) : cursorWordBackward(true);
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        forward > 0 ? cursorWordBackward(true) : cursorWordForward(true);
    } else if (event->matches(QKeySequence::SelectStartOfLine) ||
               event->matches(QKeySequence::SelectStartOfBlock)) {
        home(true);
    } else if (event->matches(QKeySequence::SelectEndOfLine) ||
               event->matches(QKeySequence::SelectEndOfBlock)) {
        end(true);
    } else if (event->matches(QKeySequence::Undo)) {
        if (!isReadOnly()) {
            undo();
        }
    } else if (event->matches(QKeySequence::Redo)) {
        if (!isReadOnly()) {
            redo();
        }
    } else if ((event->modifiers() & Qt::ControlModifier) &&
               (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // Completion keys: no completer here.
    } else if (event->key() == Qt::Key_Direction_L || event->key() == Qt::Key_Direction_R) {
        setLayoutDirection(event->key() == Qt::Key_Direction_L ? Qt::LeftToRight : Qt::RightToLeft);
    } else {
        return false;
    }
    return true;
}

void SecretLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The base class offers the selection as PRIMARY here; the selection itself is made while
    // pressing and moving (and by double and triple clicks), so nothing else is lost.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void SecretLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    if (isReadOnly()) {
        // A read-only box offers nothing a menu would add but a plain Copy.
        event->accept();
        return;
    }
    QPointer<QMenu> menu = createStandardContextMenu();
    if (!menu) {
        return;
    }
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("edit-copy") || name == QLatin1String("edit-cut")) {
            // The standard actions write the plain clipboard.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            const bool cut = name == QLatin1String("edit-cut");
            connect(action, &QAction::triggered, this, [this, cut]() { copySelection(cut); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void SecretLineEdit::copySelection(bool cut) {
    QString selected = selectedText();
    if (selected.isEmpty() && isReadOnly()) {
        selected = text();
    }
    if (selected.isEmpty()) {
        return;
    }
    if (cut) {
        del();
    }
    emit copyRequested(selected);
    // Receivers take their own copy; this one is not left behind in memory.
    selected.fill(QChar(u'\0'));
}

}  // namespace app
