// The question an import asks before it merges a file that carries the exporting installation's
// lock PIN: the user types that PIN. Digits only (anything else is dropped as it is typed or
// pasted), six at most, hidden as dots until the eye button shows them. A wrong PIN says so and
// keeps the dialog and the typed digits; there is no limit on attempts. A click outside does
// not close it; the cancel button and Escape give up.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "widgets/modal_overlay.h"

class QLineEdit;
class QToolButton;
class QPushButton;

namespace app {

class ImportPasscodeDialog : public AppDialog {
    Q_OBJECT
public:
    ImportPasscodeDialog(QWidget* context, QString expectedPasscode);
    ~ImportPasscodeDialog() override;

    // True when the PIN was confirmed; false when the user gave up or the dialog went away.
    static QCoro::Task<bool> ask(QWidget* context, QString expectedPasscode);

    QLineEdit* field() const { return field_; }
    QToolButton* eyeButton() const { return eye_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    bool obscured() const { return obscure_; }

    // Closes with true when the typed PIN is the expected one; otherwise says it is not.
    void tryVerify();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setObscured(bool obscure);
    void keepDigits();

    QString expected_;
    bool obscure_ = true;
    QLineEdit* field_;
    QToolButton* eye_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

}  // namespace app
