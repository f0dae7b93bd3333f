#include "pages/shell_pages.h"

#include "pages/password_generator_page.h"
#include "pages/placeholder_page.h"
#include "pages/profile_page.h"
#include "pages/security_page.h"
#include "pages/settings_page.h"
#include "pages/sync_data_page.h"
#include "pages/totp_page.h"
#include "pages/vault_page.h"
#include "widgets/sidebar_items.h"

namespace app {

ShellPage* createShellPage(const ShellPageArgs& args, QWidget* parent) {
    // Tab order: 0 vault, 1 generator, 2 security, 3 authenticator, 4 sync, 5 settings,
    // 6 profile. A tab whose screen exists gets it here, built from the same arguments, e.g.
    //   case tabs::kVault: return new VaultPage(args.onItemTapped, args.registerTabSelected,
    //   parent);
    // (tab indexes in widgets/sidebar_items.h); every other tab has a placeholder.
    switch (args.tab) {
        case tabs::kVault:
            return new VaultPage(args.onItemTapped, args.registerTabSelected, parent);
        case tabs::kGenerator:
            return new PasswordGeneratorPage(args.onItemTapped, parent);
        case tabs::kSecurity:
            return new SecurityPage(args.onItemTapped, args.registerTabSelected, parent);
        case tabs::kAuthenticator:
            return new TotpPage(args.onItemTapped, args.registerTabSelected, parent);
        case tabs::kSync:
            return new SyncDataPage(args.onItemTapped, args.registerTabSelected, parent);
        case tabs::kSettings:
            return new SettingsPage(args.onItemTapped, args.registerTabSelected, parent);
        case tabs::kProfile:
            return new ProfilePage(args.onItemTapped, args.registerTabSelected, parent);
        default:
            break;
    }
    return new PlaceholderPage(args.tab, args.onItemTapped, args.registerTabSelected, parent);
}

}  // namespace app
