// Dialogs and bottom sheets drawn inside the window: a dimmed layer over the whole window that
// holds one panel, centred (dialogs) or at the bottom edge (sheets). While it is up, the views
// under it get no input: clicks land on the layer, keyboard focus stays in the panel, shortcuts
// of the page below do not fire. A dismissible layer closes on a click outside its panel and on
// Escape with the result 0.
//
// The keyboard is the same in every layer:
// - Enter (Return or the keypad's Enter) presses the focused button of the panel, as Space does.
//   A check box or radio button is not pressed by Enter: in a dialog Enter then goes to its
//   default button. A held Enter presses once.
// - When the layer closes, the focus goes back to the widget that had it when the layer opened
//   (its opener: the button that opened it, or a control of the layer below), if that is still
//   shown and enabled and nothing else took the focus meanwhile. Otherwise it goes to the layer
//   below, else to the first control of the view the layer was opened over (`context`), else
//   to that view itself; so Escape and Tab keep working after every close.
#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace app {

class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement { Center, Bottom };

    // Covers the root view above `context` (its window outside any root view). Nothing shows
    // until open().
    explicit ModalOverlay(QWidget* context, Placement placement = Placement::Center);
    ~ModalOverlay() override;

    // The content goes into the panel's layout.
    QFrame* panel() const { return panel_; }
    QVBoxLayout* panelLayout() const { return panelLayout_; }
    void setDismissible(bool dismissible) { dismissible_ = dismissible; }
    bool dismissible() const { return dismissible_; }
    void setMaximumPanelWidth(int width);

    void open();
    // Places the panel again after its content changed height.
    void relayout() { cover(); }
    // Closes with `result`: `finished` is emitted once and the layer goes away.
    void done(int result);
    bool isFinished() const { return finished_; }

    // Resumes with the result when the layer closes; 0 when it is destroyed without one.
    // The layer is gone by then: touch nothing of it afterwards.
    QCoro::Task<int> exec();

    // The layer on top over the root view of `widget`, or null.
    static ModalOverlay* topmost(const QWidget* widget);

signals:
    void finished(int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Where the focus goes when the layer opens, if its first stop is a button.
    virtual QWidget* preferredFocus() const { return nullptr; }
    // The panel's button that has the keyboard focus and that Enter presses, or null.
    QAbstractButton* enterButton() const;

private:
    void cover();
    void focusPanel();
    void giveFocusBack();
    bool owns(const QObject* object) const;

    QPointer<QWidget> window_;
    QPointer<QWidget> context_;
    QPointer<QWidget> opener_;
    Placement placement_;
    QFrame* panel_;
    QVBoxLayout* panelLayout_;
    bool dismissible_ = true;
    bool finished_ = false;
    int maxPanelWidth_;
};

// A dialog: a bold title, content, and buttons along the bottom right.
class AppDialog : public ModalOverlay {
    Q_OBJECT
public:
    // `title` may be empty (no title line).
    AppDialog(QWidget* context, const QString& title);

    // The content area; `scrollable` puts long content in a scroll area of limited height.
    void setContent(QWidget* content, bool scrollable = false);
    // Adds a button that closes the dialog with `result`.
    QPushButton* addButton(const QString& text, int result, bool primary = false,
                           bool destructive = false);
    // A button that does not close by itself.
    void addCustomButton(QPushButton* button);
    QLabel* titleLabel() const { return title_; }
    // Enter presses the focused button, or else this one (a primary button added first
    // becomes it by itself); Escape cancels, as in every dialog of the desktop.
    void setDefaultButton(QPushButton* button);
    QPushButton* defaultButton() const;

    // A confirmation with a message, a cancel and a confirm button: true when confirmed.
    static QCoro::Task<bool> confirm(QWidget* context, QString title, QString message,
                                     QString confirmText, QString cancelText,
                                     bool destructive = false);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QWidget* preferredFocus() const override;

private:
    QLabel* title_;
    QVBoxLayout* contentSlot_;
    QWidget* buttonRow_;
    QPointer<QPushButton> defaultButton_;
};

// A sheet rising from the bottom edge, rounded at the top, with an optional title.
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    BottomSheet(QWidget* context, const QString& title = {});
};

}  // namespace app
