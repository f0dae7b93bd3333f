// The top bar of the vault page in the narrow layout: the brand, the protection status, the
// lock-now button, the user's initial and, in the account edition, a sign-in or sign-out button.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QToolButton;

namespace app {

class VaultHeader : public QWidget {
    Q_OBJECT
public:
    // `isLoggedIn`: the account is signed in, as the page last found it. `onLogout` runs the
    // sign-out confirmation; the sign-in button puts the sign-in page in the current route's
    // place.
    explicit VaultHeader(bool isLoggedIn, std::function<void()> onLogout = {},
                         QWidget* parent = nullptr);

    // The status text and the buttons follow at once, and the initial is worked out again (the
    // guest's "G" when signed out).
    void setLoggedIn(bool isLoggedIn);
    bool isLoggedIn() const { return isLoggedIn_; }
    // Its buttons in the order they appear.
    std::vector<QWidget*> tabStops() const;
    const QString& userInitial() const { return userInitial_; }

    // The lock button: locks now, and says so in the window of `context` when the lock could
    // not be stored (it holds until this run ends, not across a restart).
    static void lockNow(QWidget* context);

signals:
    // The initial has been worked out.
    void userInitialLoaded();
    // The sign-in button was pressed; the page that holds the header opens the sign-in page.
    void signInRequested();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> loadUserInitial();
    void refresh();
    void retranslate();

    bool isLoggedIn_;
    std::function<void()> onLogout_;
    QString userInitial_ = QStringLiteral("U");
    bool translated_ = false;

    QLabel* brand_;
    QLabel* status_;
    QToolButton* lockButton_;
    QLabel* initial_;
    QToolButton* loginButton_;
    QToolButton* logoutButton_;
};

}  // namespace app
