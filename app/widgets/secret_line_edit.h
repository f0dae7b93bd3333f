// A line edit for a secret shown in clear (a password being edited, a generated password) whose
// text never leaves the program by the X selection or the plain clipboard. On X11 the toolkit
// offers every selection made in a line edit as the PRIMARY selection, readable by every program
// and kept by clipboard managers, and Ctrl+C, Ctrl+X and the kill keys write the plain clipboard.
// Here nothing is ever offered as PRIMARY (not even for a moment: a clipboard manager may fetch it
// at once), the kill keys delete without copying, and Copy and Cut, from the keys or the context
// menu, ask the owner (copyRequested), who copies through the clipboard service with its
// password-manager hint and its clear. Pasting, also the middle button's paste of PRIMARY, works
// as in any field.
#pragma once

#include <QLineEdit>

namespace app {

class SecretLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SecretLineEdit(QWidget* parent = nullptr);

signals:
    // Copy or Cut with `text` selected; a read-only box copies its whole text when nothing is
    // selected. Cut has already removed the selection from the field.
    void copyRequested(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Takes over the keys after which the toolkit would offer the selection as PRIMARY or write
    // the clipboard; true when `event` was handled here.
    bool handleSelectionKey(QKeyEvent* event);
    void copySelection(bool cut);
};

}  // namespace app
