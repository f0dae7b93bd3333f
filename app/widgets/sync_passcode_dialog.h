// The sender's question for the receiving device's lock PIN, after its pairing code was read.
// The field takes the focus at once, hides what is typed as dots, holds at most six characters
// and filters none. OK closes with the text only when it is exactly six decimal digits; Enter in
// the field closes with any six characters (the receiver decides); Cancel and Escape give up. A
// click outside does not close it. Each closing takes effect after the press has been handled.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "widgets/modal_overlay.h"

class QLineEdit;
class QPushButton;

namespace app {

class SyncPasscodeDialog : public AppDialog {
    Q_OBJECT
public:
    explicit SyncPasscodeDialog(QWidget* context);
    ~SyncPasscodeDialog() override;

    // The passcode as typed; none when the user gave up or the dialog went away.
    static QCoro::Task<std::optional<QString>> ask(QWidget* context);

    QLineEdit* field() const { return field_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* okButton() const { return ok_; }
    // What the dialog closes with; set just before it closes.
    const std::optional<QString>& passcode() const { return passcode_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeWith(std::optional<QString> passcode);

    QLineEdit* field_;
    QPushButton* cancel_;
    QPushButton* ok_;
    std::optional<QString> passcode_;
    bool closing_ = false;
};

}  // namespace app
