// Signing out from the sidebar, the vault header and the profile page: a confirmation, then
// the account server is told, the sign-in data is forgotten and the sign-in page becomes the
// only page. The local sign-out never depends on the server's answer.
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
    // A modal ring while the server is told; the sign-in data goes whatever it answers. When
    // removing it failed at first, the orange logoutLocalMessage; then, if `context` is still
    // there, the sign-in page in place of every page.
    static QCoro::Task<> logout(QPointer<QWidget> context);

private:
    static QCoro::Task<> confirmThenLogout(QPointer<QWidget> context);
};

}  // namespace app
