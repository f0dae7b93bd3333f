/*
 * Asks for confirmation, signs out and swaps in the sign-in page as detached coroutines that hold
 * the calling widget in a QPointer, because it can be destroyed during either wait and is tested
 * again after each.
 */
#include "pages/logout_flow.h"

#include "pages/login_page.h"
#include "services/account_session.h"
#include "utils/detached_task.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/progress_overlay.h"
#include "widgets/snack_bar.h"

namespace app {

void LogoutFlow::showLogoutDialog(QWidget* context) {
    if (context && LocalizationScope::find(context)) {
        startDetached(confirmThenLogout(QPointer<QWidget>(context)), QStringLiteral("Logout"));
    }
}

QCoro::Task<> LogoutFlow::confirmThenLogout(QPointer<QWidget> context) {
    const AppLocalizations& t = l10n(context);
    const bool confirmed =
        co_await AppDialog::confirm(context, t.logoutTitle(), t.logoutConfirmMessage(),
                                    t.logoutTitle(), t.commonCancel(), true);
    if (confirmed && context) {
        co_await logout(context);
    }
}

QCoro::Task<> LogoutFlow::logout(QPointer<QWidget> context) {
    QPointer<ProgressOverlay> progress = context ? new ProgressOverlay(context) : nullptr;
    const SignOutResult result = co_await AccountSession::signOut();
    // Comes before the early return, so the ring is also told to close when the context has gone.
    ProgressOverlay::close(progress);
    if (!context) {
        co_return;
    }
    // The scope is looked up again after the wait; without one the warning is skipped, but the
    // sign-in page still comes.
    if (!result.clean && LocalizationScope::find(context)) {
        SnackBar::show(context, l10n(context).logoutLocalMessage(), SnackBar::kDefaultDuration,
                       SnackBar::Kind::Warning);
    }
    LoginPage::replaceEveryPage(context);
}

}  // namespace app
