// The sign-in page of the account edition. For now it offers only to continue as a guest,
// which puts a new navigation shell in its place.
#pragma once

#include <QWidget>

class QPushButton;

namespace app {

class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);

    // Shows a new navigation shell in this page's place in the route stack.
    void continueAsGuest();

    // The sign-in page takes the place of the page `from` is in, in the nearest route stack
    // (the root one for the shell, whose wrappers stay).
    static void replaceShownPage(QWidget* from);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();

    QPushButton* guestButton_;
};

}  // namespace app
