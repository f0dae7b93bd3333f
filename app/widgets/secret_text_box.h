// A read-only box that shows a secret in clear (a generated password) and lets the user select
// it, without the selection leaking: on X11 a selection normally becomes the PRIMARY selection,
// readable by every program and kept by clipboard managers, and Ctrl+C writes the plain
// clipboard. Here no selection is ever offered as PRIMARY, there is no context menu or drag,
// and copying asks the owner (copyRequested), who copies through the clipboard service.
#pragma once

#include <QLineEdit>

namespace app {

class SecretTextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit SecretTextBox(QWidget* parent = nullptr);

    // Replaces the text and drops the old one with its undo history.
    void setSecret(const QString& text);

signals:
    // Ctrl+C or Ctrl+X with `text` selected (the whole text when nothing is).
    void copyRequested(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The toolkit offers keyboard selections as PRIMARY by itself; take them back at once.
    void dropPrimary();
};

}  // namespace app
