// The authenticator page opened on top of another screen, with a way back. The authenticator's
// own screen is not in the program yet: for now the page shows its title only.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace app {

class TotpPage : public QWidget {
    Q_OBJECT
public:
    // `totpId`: the account to open, empty for none.
    explicit TotpPage(QString totpId = {}, QWidget* parent = nullptr);

    const QString& totpId() const { return totpId_; }
    // Leaves the page (the back button).
    void leave();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();

    QString totpId_;
    QLabel* title_;
};

}  // namespace app
