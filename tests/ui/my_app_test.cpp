/*
 * Tests the program's root widget: how it picks, switches and saves the language, how texts and
 * layout direction follow, and which window appears when the start fails or is refused. Most tests
 * build a MyApp over an in-memory preference store and a fixed system locale, then look up labels
 * and pages inside it. A language change reaches the screen at once but is written to the store
 * later, so the tests check the texts directly and wait for the saved value. Some tests also save
 * pictures in the screenshots folder of the working directory.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <cstring>

#include "config/app_config.h"
#include "engine/module_entry.h"
#include "l10n/app_localizations.h"
#include "main.h"
#include "pages/main_navigation.h"
#include "pages/security_page.h"
#include "pages/settings_page.h"
#include "services/app_binding.h"
#include "services/preference_store.h"
#include "services/secure_storage.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/text_fit.h"
#include "support/wait.h"
#include "widgets/language_selector.h"
#include "widgets/modal_overlay.h"
#include "widgets/security_cards.h"
#include "widgets/sidebar_items.h"
#include "widgets/startup_error_view.h"

using app::AppLocale;
using app::MyApp;

namespace {

// The leftmost and rightmost columns holding the accent colour in the brand block at the top
// (the shield badge beside the product's name).
std::pair<int, int> AccentSpan(const QImage& image) {
    // Start values that any match replaces. If no pixel matches, the result stays at the image
    // width and -1, with left greater than right.
    int left = image.width(), right = -1;
    // Stops after 90 rows, so accent-coloured parts further down the window do not widen the span.
    for (int y = 0; y < std::min(image.height(), 90); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A tolerance and not an exact match, because smoothed edges blend with the
            // background. Red may lie from 37 to 95, green from 104 to 162, and blue must be above
            // 200.
            if (qAbs(c.red() - 0x42) < 30 && qAbs(c.green() - 0x85) < 30 && c.blue() > 200) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

class MyAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before a test creates its root, which reads the saved language and settings
        // from here.
        app::PreferenceStore::setInstance(&prefs);
        // These tests look at the shell behind the lock gate: auto-lock off keeps it open.
        prefs.setString("settings_vo_anonymous", R"({"security":{"autoLock":false}})");
        MyApp::setSystemLocaleForTesting(AppLocale{"en", "", "US"});
    }
    void TearDown() override {
        // The override and the store instance are static, so both are cleared to keep them from
        // reaching the next test.
        MyApp::setSystemLocaleForTesting(std::nullopt);
        app::PreferenceStore::setInstance(nullptr);
    }
    // Null when there is no such label; a name that occurs more than once gives the first one
    // found.
    static QLabel* label(QWidget* root, const char* name) {
        return root->findChild<QLabel*>(QString::fromLatin1(name));
    }
    testsupport::MemoryPreferenceStore prefs;
};

TEST_F(MyAppTest, FollowsTheSystemUntilALanguageIsChosen) {
    // No language is passed, so the system's decides: en_US is resolved to the supported "en".
    MyApp root(std::nullopt);
    EXPECT_EQ(root.scopeLocale().toString(), "en");
    EXPECT_EQ(root.windowTitle(), "Murelin Local");
    root.resize(1000, 640);  // wide: the sidebar shows the name
    root.show();
    ASSERT_NE(label(&root, "appTitle"), nullptr);
    EXPECT_EQ(label(&root, "appTitle")->text(), "Murelin Local");

    MyApp::setSystemLocaleForTesting(AppLocale{"sv", "", "SE"});
    // A second root, because the changed system locale is meant to be seen by a start that begins
    // after the change.
    MyApp swedish(std::nullopt);
    EXPECT_EQ(swedish.scopeLocale().toString(), "en")
        << "an unsupported system language: English, which a Swedish user reads, not Arabic";
}

TEST_F(MyAppTest, SetLocaleRetranslatesAtOnceAndSavesAfterwards) {
    MyApp root(std::nullopt);
    root.resize(900, 600);
    root.show();
    // The pointer is kept across the language change, so the checks below also show that the same
    // label is given a new text and not replaced by another.
    QLabel* tagline = label(&root, "appTagline");
    const QString english = tagline->text();
    root.setLocale(AppLocale{"zh", "Hant", "TW"});
    EXPECT_EQ(root.scopeLocale().toString(), "zh_Hant_TW");
    EXPECT_EQ(app::l10n(tagline).localeName(), "zh_Hant_TW");
    EXPECT_EQ(tagline->text(), app::l10n(tagline).appTagline()) << "retranslated at once";
    // No event has been processed since setLocale(), so the write, which waits for the event loop,
    // cannot have happened yet.
    EXPECT_FALSE(prefs.getString("app_locale")) << "written after the redraw";
    ASSERT_TRUE(testsupport::waitFor([&] { return prefs.getString("app_locale").has_value(); }));
    EXPECT_EQ(prefs.getString("app_locale"), "zh_Hant_TW");

    // A failing store only costs the persistence.
    prefs.failWrites(true);
    root.setLocale(AppLocale{"de", "", ""});
    // Uses up the whole time-out, so that the failing write has been tried before the checks. The
    // language on the screen is the new one, while the store still holds the previous one.
    testsupport::waitFor([] { return false; }, 50);
    EXPECT_EQ(root.scopeLocale().toString(), "de");
    EXPECT_EQ(prefs.getString("app_locale"), "zh_Hant_TW");
    prefs.failWrites(false);
    (void)english;
}

TEST_F(MyAppTest, TheSavedLocaleIsReadAgainWhenStartUpHadNone) {
    prefs.setString("app_locale", "ja");
    MyApp root(std::nullopt);
    // The root starts without a language and picks up the stored one from the event loop, hence
    // the wait.
    ASSERT_TRUE(testsupport::waitFor([&] { return root.scopeLocale().toString() == "ja"; }));
    EXPECT_EQ(root.chosenLocale(), (AppLocale{"ja", "", ""}));

    // A language given at the start is used although the store still says "ja". chosenLocale()
    // keeps it as it was given, while scopeLocale() is the supported one it resolves to.
    MyApp chosen(AppLocale{"en", "", "US"});
    EXPECT_EQ(chosen.scopeLocale().toString(), "en") << "en_US resolves to en";
    EXPECT_EQ(chosen.chosenLocale(), (AppLocale{"en", "", "US"}));
}

TEST_F(MyAppTest, ArabicRunsRightToLeft) {
    MyApp root(AppLocale{"ar", "", ""});
    root.resize(1000, 640);
    root.show();
    QApplication::processEvents();
    EXPECT_EQ(root.layoutDirection(), Qt::RightToLeft);
    QLabel* title = label(&root, "appTitle");
    ASSERT_NE(title, nullptr);

    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    QImage shot(root.size(), QImage::Format_ARGB32);
    // Draws the widget tree straight into the image, so the pixels checked below do not depend on
    // what covers the window on the desktop.
    root.render(&shot);
    EXPECT_TRUE(shot.save(dir + "/root_ar.png"));
    // The title, drawn in the accent colour, starts at the right edge.
    const auto titleSpan = AccentSpan(shot);
    // In a right-to-left layout the brand block is mirrored, so even its leftmost accent pixel
    // lies in the right half.
    EXPECT_GT(titleSpan.first, root.width() / 2) << "title drawn from x=" << titleSpan.first;

    // The same root is switched back, which shows that the direction follows a change at run time
    // and not just the language at the start.
    root.setLocale(AppLocale{"en", "", ""});
    QApplication::processEvents();
    EXPECT_EQ(root.layoutDirection(), Qt::LeftToRight);
    QImage english(root.size(), QImage::Format_ARGB32);
    root.render(&english);
    EXPECT_LT(AccentSpan(english).second, root.width() / 2);
}

TEST_F(MyAppTest, TextsFitInArabicJapaneseAndGerman) {
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    for (const char* locale : {"ar", "ja", "de"}) {
        MyApp root(AppLocale{locale, "", ""});
        root.resize(1000, 640);
        root.show();
        QApplication::processEvents();
        EXPECT_EQ(root.scopeLocale().toString(), locale);
        for (QLabel* label : root.findChildren<QLabel*>()) {
            // Hidden labels may never have been laid out, so their widths say nothing about cut
            // text.
            if (!label->isVisible())
                continue;
            if (label->property("elides").toBool())
                continue;  // one line with an ellipsis
            if (!label->pixmap().isNull())
                continue;  // an icon
            EXPECT_FALSE(label->text().isEmpty())
                << locale << ": " << label->objectName().toStdString();
            // The size hint is the width the text asks for; a label narrower than that would lose
            // part of it.
            EXPECT_GE(label->width(), label->sizeHint().width())
                << locale << ": " << label->objectName().toStdString() << " is cut";
        }
        QImage shot(root.size(), QImage::Format_ARGB32);
        root.render(&shot);
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/root_%1.png").arg(locale)));
    }
}

// The start-up error window: every message whole, wrapped in a readable column, in the
// window's language, from the narrowest wide window to a full 1366x768 screen.
TEST_F(MyAppTest, AStartUpFailureIsSaidWholeInTheUsersLanguage) {
    using Kind = app::StartupErrorView::Failure::Kind;
    struct Case {
        const char* what;
        // An exception_ptr can hold errors of unrelated types in one table, even the plain int of
        // the last case, which has no message to show.
        std::exception_ptr error;
        Kind kind;
        const char* english;
    };
    const Case cases[] = {
        {"no secret service",
         std::make_exception_ptr(app::SecureStorageError("unavailable", "no service")),
         Kind::kNoSecretService,
         "Murelin Local keeps its keys in the desktop's secret store, and no secret service is "
         "answering. Start a keyring (for example GNOME Keyring), then open Murelin Local "
         "again. Nothing was changed."},
        {"the secret store failed",
         std::make_exception_ptr(app::SecureStorageError("store_failed", "locked")),
         Kind::kSecretStore,
         "Murelin Local could not read its keys from the desktop's secret store, so it stopped "
         "before changing anything. The secret store said: locked"},
        {"the settings database failed",
         std::make_exception_ptr(app::PreferenceStoreError("disk I/O error")), Kind::kSettings,
         "Murelin Local could not open its settings database, so it stopped before changing "
         "anything. The database said: disk I/O error"},
        {"another error", std::make_exception_ptr(std::runtime_error("boom")), Kind::kOther,
         "An error stopped the start before anything was changed: boom"},
        {"an error without a text", std::make_exception_ptr(42), Kind::kUnknown,
         "An unexpected error stopped the start before anything was changed."},
    };
    const QString dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sorts the error into a kind and is called once per case; the same failure is then shown
        // in each language and size.
        const app::StartupErrorView::Failure failure = app::StartupErrorView::failureFor(c.error);
        EXPECT_EQ(failure.kind, c.kind);
        for (const char* locale : {"en", "de", "ar", "ja"}) {
            for (const QSize size : {QSize(769, 600), QSize(1366, 768)}) {
                SCOPED_TRACE(std::string(locale) + " at " + std::to_string(size.width()));
                app::StartupErrorView view(failure, AppLocale{locale, "", ""});
                view.resize(size);
                view.show();
                QApplication::processEvents();
                QLabel* message = view.messageLabel();
                if (std::string(locale) == "en") {
                    EXPECT_EQ(message->text(), c.english);
                    EXPECT_EQ(view.titleLabel()->text(), "Murelin Local could not start");
                } else {
                    EXPECT_NE(message->text(), c.english) << "translated";
                }
                // Compares two conditions, so it fails both when Arabic is not right-to-left and
                // when another language is.
                EXPECT_EQ(view.layoutDirection() == Qt::RightToLeft, std::string(locale) == "ar");
                EXPECT_TRUE(testsupport::cutTexts(&view).isEmpty())
                    << testsupport::cutTexts(&view).join("; ").toStdString();
                // Holds for the 1366 pixel window as well: the extra room becomes margin and does
                // not lengthen the lines.
                EXPECT_LE(message->width(), 640) << "a column the eye can follow";
                // This message is long enough to need several lines, so a label of one line's
                // height would mean that the wrapping was not taken into account.
                if (c.kind == Kind::kNoSecretService) {
                    EXPECT_GE(message->height(), 2 * message->fontMetrics().height())
                        << "laid out on the lines it needs, not one";
                    // One picture per language is enough, so the wide size is skipped.
                    if (size.width() == 769) {
                        QImage shot(view.size(), QImage::Format_ARGB32);
                        view.render(&shot);
                        EXPECT_TRUE(
                            shot.save(dir + QStringLiteral("/startup_error_%1.png").arg(locale)));
                    }
                }
            }
        }
    }
}

// The language chosen where a user chooses it: the settings row and its selector, in the whole
// program with every page built and the dashboard listing the sample vault's two empty passwords
// (its pages rebuild cards while they are retranslated). Every page speaks the new language at
// once and the choice is stored, in both editions.
TEST_F(MyAppTest, ALanguageChosenInTheSettingsReachesEveryPageAndIsStored) {
    // The fixture installs no secure store, but the vault and security pages built here need one.
    testsupport::MemorySecureStorage secure;
    app::SecureStorage::setInstance(&secure);
    for (const char* feature : {"single", "account"}) {
        SCOPED_TRACE(feature);
        // Both passes share the fixture's store. Without this the second would begin in German and
        // with the vault of the first, and choosing German would prove nothing.
        prefs.remove("app_locale");
        prefs.remove("vault_categories");
        app::AppConfig::resetForTesting();
        app::AppConfig::setEnvironmentReader([feature](const char* name) -> std::optional<QString> {
            return std::strcmp(name, "FEATURE") == 0 ? std::optional<QString>(feature)
                                                     : std::nullopt;
        });
        app::AppConfig::initialize();
        {
            // The inner block destroys the root before the next pass resets the configuration, so
            // no page is alive while the edition changes.
            MyApp root(std::nullopt);
            root.resize(1100, 760);
            root.show();
            auto* nav = root.findChild<app::MainNavigation*>();
            ASSERT_TRUE(nav);
            // Pages are built one after another in the background, so this gets a longer time-out
            // than the other waits.
            ASSERT_TRUE(testsupport::waitFor(
                [&] { return nav->findChildren<app::ShellPage*>().size() == nav->pageCount(); },
                10000));
            auto* security = qobject_cast<app::SecurityPage*>(nav->page(app::tabs::kSecurity));
            ASSERT_TRUE(security);
            ASSERT_TRUE(testsupport::waitFor([&] {
                return !security->model()->isLoading() && security->attentionCards().size() == 2;
            })) << "the sample vault's two empty passwords need attention";

            // Each page's sidebar has an item for the same tab, so the visible one is picked: it
            // is the item a user could click. Null when the tab has none on the screen.
            auto visibleItem = [&](int tab) -> app::NavButton* {
                for (app::NavButton* item : root.findChildren<app::NavButton*>()) {
                    if (item->tab() == tab && item->isVisible()) {
                        return item;
                    }
                }
                return nullptr;
            };
            ASSERT_TRUE(visibleItem(app::tabs::kSettings));
            QTest::mouseClick(visibleItem(app::tabs::kSettings), Qt::LeftButton);
            auto* settings = qobject_cast<app::SettingsPage*>(nav->page(app::tabs::kSettings));
            ASSERT_TRUE(settings);
            ASSERT_TRUE(testsupport::waitFor([&] { return settings->languageRow()->isVisible(); }));
            QTest::mouseClick(settings->languageRow(), Qt::LeftButton);
            app::LanguageRow* german = nullptr;
            // The selector opens after the click has been handled, so both the overlay and the row
            // are looked up again on each try, and either may still be missing.
            ASSERT_TRUE(testsupport::waitFor([&] {
                app::ModalOverlay* top = app::ModalOverlay::topmost(settings);
                german = top ? top->findChild<app::LanguageRow*>("languageRow_de") : nullptr;
                return german && german->isVisible();
            }));
            QTest::mouseClick(german, Qt::LeftButton);
            // The scope changes first and the store follows, so they are waited for in that order.
            ASSERT_TRUE(
                testsupport::waitFor([&] { return root.scopeLocale().toString() == "de"; }));
            ASSERT_TRUE(testsupport::waitFor([&] { return prefs.getString("app_locale") == "de"; }))
                << "the choice is stored";

            const app::AppLocalizations& de = app::l10n(security);
            EXPECT_EQ(de.localeName(), "de");
            EXPECT_EQ(settings->languageRow()->text(), QStringLiteral("Deutsch (German)"));
            // The cards are asked for again after the switch, because retranslating can rebuild
            // them and pointers from before might no longer be valid.
            ASSERT_EQ(security->attentionCards().size(), 2u);
            // The expected texts come from the page's own German localization, so the check stays
            // right when a translation is reworded.
            for (const app::AttentionCard* card : security->attentionCards()) {
                EXPECT_EQ(card->badgeText(), de.securityIssueLabelWeak());
            }
            ASSERT_FALSE(security->issuesCard()->rows().empty());
            EXPECT_EQ(
                security->issuesCard()->rows().front()->findChild<QLabel*>("issueHeading")->text(),
                de.securityIssueWeakPasswords());
            EXPECT_EQ(security->statisticsCard()->label(1), de.securityStatisticsStrongPasswords());
            // Drained once while the root is alive and again after it is gone, so work left by
            // this pass cannot run during the next.
            testsupport::drainPendingWork();
        }
        testsupport::drainPendingWork();
    }
    // The secure store is a local of this test and the fixture's TearDown() does not know of it,
    // so the shared pointer is cleared before the object goes.
    app::AppConfig::resetForTesting();
    app::SecureStorage::setInstance(nullptr);
}

// A start the program refused (another copy holds the data, an unsafe runtime folder): the window
// says why in the system's language, and nothing of the user's is read, not even the saved one.
TEST_F(MyAppTest, ARefusedStartSaysWhyWithoutOpeningAStore) {
    QWidget* shown = nullptr;
    engine::ModuleContext context;
    // Stands in for the host: the root view is only remembered and not put into a window, so the
    // test can look at it.
    context.setRootView = [&shown](QWidget* root) { shown = root; };
    context.startupRefusal = "the session's runtime folder (XDG_RUNTIME_DIR) cannot be used";
    app::AppBinding::ensureInitialized(&context);
    // German is stored but the system locale is English, and reads and writes fail from here on.
    // An English title therefore shows that the saved language was not used.
    prefs.setString("app_locale", "de");
    prefs.failReads(true);
    prefs.failWrites(true);

    app::showStartupRefusal(app::AppBinding::startupRefusal());
    auto* view = qobject_cast<app::StartupErrorView*>(shown);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->titleLabel()->text(), "Murelin Local could not start");
    EXPECT_EQ(view->messageLabel()->text(),
              "An error stopped the start before anything was changed: the session's runtime "
              "folder (XDG_RUNTIME_DIR) cannot be used");
    // The callback kept just the pointer and gave the widget no parent, so the test deletes it.
    delete shown;
}

TEST_F(MyAppTest, NoScopeIsAProgrammingError) {
    // A widget with no localization scope above it: l10n() throws instead of falling back to some
    // language, so the mistake shows at its first use.
    QWidget orphan;
    EXPECT_THROW(app::l10n(&orphan), std::logic_error);
}

}  // namespace
