// Signing out from the sidebar, the vault header and the profile page: a confirmation, then
// the sign-in data is forgotten and the sign-in page becomes the only page at once; the account
// server is told afterwards, on its own, and its answer (or silence) is only logged.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace app {

class LogoutFlow {
public:
    LogoutFlow() = delete;

    // "Logout" / "Are you sure you want to logout?" with Cancel and a red Logout, which runs
    // logout(). Returns at once.
    static void showLogoutDialog(QWidget* context);
    // A modal ring while the sign-in data is removed (the server is not waited for). When
    // removing it failed at first, the orange logoutLocalMessage; then, if `context` is still
    // there, the sign-in page in place of every page.
    static QCoro::Task<> logout(QPointer<QWidget> context);

private:
    static QCoro::Task<> confirmThenLogout(QPointer<QWidget> context);
};

}  // namespace app
