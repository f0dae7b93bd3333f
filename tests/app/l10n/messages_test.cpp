/*
 * Checks the translated message tables: which getters must return the same text, which English
 * sentences are fixed word for word, and whether arguments survive in each language. Tables come
 * from the same locale lookup throughout, either one by one or for all supported locales through
 * AllTables. Checks that run over several languages mostly attach the locale name to a failure,
 * because the line number alone would not show which table is wrong. The last test covers the
 * inheritance between the Chinese tables.
 */
#include <gtest/gtest.h>

#include "l10n/app_localizations_tables.h"
#include "l10n/l10n.h"

using app::AppLocale;
using app::AppLocalizations;

namespace {

// Builds one table per supported locale, so a newly supported locale is covered by the looping
// tests without a change here. The returned vector owns the tables; a range-for directly over the
// call keeps it alive until the loop ends.
std::vector<std::unique_ptr<AppLocalizations>> AllTables() {
    std::vector<std::unique_ptr<AppLocalizations>> tables;
    for (const AppLocale& locale : app::supportedAppLocales()) {
        tables.push_back(app::lookupAppLocalizations(locale));
    }
    return tables;
}

using Accessor = QString (AppLocalizations::*)() const;

// Each pair names two getters that must agree within one table, not across languages. Pairs can
// chain: vaultEntryPinnedTooltip equals vaultCopyCodeTooltip, which equals
// totpQuickSearchCopyCode, so changing one translation means changing all three. Only getters
// without arguments fit Accessor, so the others are compared one by one after the inner loop.
TEST(MessagesTest, SharedTextsAreEqualInEveryLocale) {
    struct Pair {
        const char* names;
        Accessor a;
        Accessor b;
    } pairs[] = {
        {"navSecurity", &AppLocalizations::navSecurity, &AppLocalizations::settingsSecurityTitle},
        {"navSettings", &AppLocalizations::navSettings, &AppLocalizations::settingsTitle},
        {"navProfile", &AppLocalizations::navProfile, &AppLocalizations::profileTitle},
        {"vaultCenterButtonLabel", &AppLocalizations::vaultCenterButtonLabel,
         &AppLocalizations::vaultAddCategoryTitle},
        {"vaultCopyCodeTooltip", &AppLocalizations::vaultCopyCodeTooltip,
         &AppLocalizations::totpQuickSearchCopyCode},
        {"vaultEntryPinnedTooltip", &AppLocalizations::vaultEntryPinnedTooltip,
         &AppLocalizations::vaultCopyCodeTooltip},
        {"securityStatisticsItemLabel", &AppLocalizations::securityStatisticsItemLabel,
         &AppLocalizations::profileTotalPasswords},
        {"tosLastUpdated", &AppLocalizations::tosLastUpdated,
         &AppLocalizations::privacyPolicyLastUpdated},
        {"termsViewTitle", &AppLocalizations::termsViewTitle, &AppLocalizations::tosLastUpdated},
        {"commonClose/privacy", &AppLocalizations::commonClose,
         &AppLocalizations::privacyPolicyDialogButton},
        {"commonClose/terms", &AppLocalizations::commonClose, &AppLocalizations::termsDialogButton},
        {"commonClose/dismiss", &AppLocalizations::commonClose,
         &AppLocalizations::dialogDismissButton},
        {"settingsAnalytics", &AppLocalizations::settingsAnalyticsSectionTitle,
         &AppLocalizations::settingsAnalytics},
        {"settingsAnalyticsText", &AppLocalizations::settingsAnalyticsSectionText,
         &AppLocalizations::settingsAnalyticsDescription},
        {"profileHelpDialogTitle", &AppLocalizations::profileHelpDialogTitle,
         &AppLocalizations::settingsHelpSupport},
        {"verifyCodePageText", &AppLocalizations::verifyCodePageText,
         &AppLocalizations::settingsImportVerifyPasscodeConfirm},
        {"emailFieldLabel", &AppLocalizations::emailFieldLabel, &AppLocalizations::profileEmail},
        {"profileDeleteAllPasswordsTitle", &AppLocalizations::profileDeleteAllPasswordsTitle,
         &AppLocalizations::profileDeleteAllPasswords},
        {"profileDeleteAccountTitle", &AppLocalizations::profileDeleteAccountTitle,
         &AppLocalizations::profileDeleteAccount},
        {"registerCodeSendFailed", &AppLocalizations::registerCodeSendFailed,
         &AppLocalizations::verificationCodeSendFailed},
        {"verificationCodeLabel", &AppLocalizations::verificationCodeLabel,
         &AppLocalizations::totpVerificationCode},
        {"dialogConfirmButton", &AppLocalizations::dialogConfirmButton,
         &AppLocalizations::syncSuccessOk},
        {"importPasscodeCancelButton", &AppLocalizations::importPasscodeCancelButton,
         &AppLocalizations::commonCancel},
    };
    for (const auto& table : AllTables()) {
        for (const auto& pair : pairs) {
            // The getters are called through pointers to members of the base class, and the call
            // still reaches the table's own override. One list of pairs thus serves each language.
            EXPECT_EQ(((*table).*pair.a)(), ((*table).*pair.b)())
                << table->localeName().toStdString() << ": " << pair.names;
        }
        // Count and suffix are separate arguments, and the caller picks the suffix: "s" for 3, an
        // empty one for 1. Both getters must treat them alike.
        EXPECT_EQ(table->settingsMinuteAgo(3, "s"), table->profileMinuteAgo(3, "s"));
        EXPECT_EQ(table->settingsHourAgo(1, ""), table->profileHourAgo(1, ""));
        // From here to the encryption value, the texts are the same in each language, so they are
        // compared with literals rather than with another getter.
        EXPECT_EQ(table->appName(), "Murelin Local");
        EXPECT_EQ(table->passwordHint(), QString::fromUtf8("••••••••"));
        EXPECT_EQ(table->verificationCodeHint(), "000000");
        EXPECT_EQ(table->settingsEncryptionValue(), "AES-256");
        const QString locale = table->localeName();
        // The Portuguese table is exempt: its two delete texts may differ. The match is on the
        // exact name pt, so a regional variant under another name would still be checked.
        if (locale != "pt") {
            EXPECT_EQ(table->commonDelete(), table->totpDeleteAction()) << locale.toStdString();
        }
        // Likewise only the table named exactly zh is exempt. The Traditional tables have to pass
        // this check, as the last test states again.
        if (locale != "zh") {
            EXPECT_EQ(table->trayAutoStart(), table->settingsAutoStartTitle())
                << locale.toStdString();
        }
    }
}

// Fixes whole sentences, so a change of wording has to be made here as well. The plural comes from
// the suffix argument and not from the number: 2 with "s" gives passwords, and 2 with an empty
// suffix would give password.
TEST(MessagesTest, EnglishTextsThatCarryADecision) {
    const auto en = app::lookupAppLocalizations(AppLocale{"en", "", ""});
    EXPECT_EQ(en->vaultCategoryExists("Work"), "Category \"Work\" already exists");
    // The count appears as plain digits, 1234 and not 1,234.
    EXPECT_EQ(en->vaultDeleteCategoryMessage("Work", 1234),
              "Are you sure you want to delete category \"Work\"? This will also delete all 1234 "
              "entries in this category.");
    EXPECT_EQ(en->securityRecommendationsUpdateWeak(1, ""), "Update 1 weak password");
    EXPECT_EQ(en->securityRecommendationsUpdateWeak(2, "s"), "Update 2 weak passwords");
    // Here the suffix is empty and the text still says passwords, so this sentence is plural by
    // itself, unlike the ones that append the suffix.
    EXPECT_EQ(en->securityIssuePasswordsAffected(1234, ""), "1234 passwords affected");
    EXPECT_EQ(en->settingsMinuteAgo(1, ""), "1 minute ago");
    EXPECT_EQ(en->settingsMinuteAgo(5, "s"), "5 minutes ago");
    EXPECT_EQ(en->passwordCopiedAutoClear(),
              "Password copied to clipboard, and will be cleared in 30s");
    EXPECT_EQ(en->vaultTitleMaxLength(), "Title cannot exceed 255 characters");
    EXPECT_EQ(en->appUpdateRequiredMessage("2.3.0"),
              "Version 2.3.0 is available. Download it to continue using the app.");
}

// Word order differs between languages, so only the presence of each argument is checked.
// Searching for "1234" in one piece also fails if a language inserts a grouping mark, as in 1.234.
TEST(MessagesTest, PlaceholdersAndNumbersInEveryLocale) {
    for (const auto& table : AllTables()) {
        const std::string locale = table->localeName().toStdString();
        EXPECT_TRUE(table->vaultDeleteCategoryMessage("Work", 1234).contains("1234")) << locale;
        EXPECT_TRUE(table->vaultDeleteCategoryMessage("Work", 1234).contains("Work")) << locale;
        EXPECT_TRUE(table->vaultMoveEntrySnackbar("Bank").contains("Bank")) << locale;
        EXPECT_TRUE(table->vaultDecryptPasswordError("bad tag").contains("bad tag")) << locale;
        // The hot-key label does not change the tip.
        EXPECT_EQ(table->hideToBackgroundTipMessage("Ctrl+Alt+P"),
                  table->hideToBackgroundTipMessage("anything"))
            << locale;
    }
}

// The cast is made on the raw pointer, so it yields null for a table of another class while the
// unique_ptr keeps ownership. A Traditional table detached from the simplified one would fail here
// even if its texts were complete.
TEST(MessagesTest, TraditionalTablesFallBackToTheSimplifiedOne) {
    for (const AppLocale& locale : {AppLocale{"zh", "Hant", "TW"}, AppLocale{"zh", "Hant", "HK"}}) {
        const auto table = app::lookupAppLocalizations(locale);
        // Derived from the simplified table: what it does not override reads as there.
        EXPECT_NE(dynamic_cast<const app::AppLocalizationsZh*>(table.get()), nullptr);
        // The tray item follows the table's own start-up title, not the simplified wording.
        EXPECT_EQ(table->trayAutoStart(), table->settingsAutoStartTitle());
    }
}

}  // namespace
