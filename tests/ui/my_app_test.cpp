#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStyle>

#include "main.h"
#include "pages/main_navigation.h"
#include "support/app/memory_preference_store.h"
#include "support/wait.h"

using app::AppLocale;
using app::MyApp;

namespace {

// The leftmost and rightmost columns holding the accent colour in the brand block at the top
// (the shield badge beside the product's name).
std::pair<int, int> AccentSpan(const QImage& image) {
    int left = image.width(), right = -1;
    for (int y = 0; y < std::min(image.height(), 90); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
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
        app::PreferenceStore::setInstance(&prefs);
        // These tests look at the shell behind the lock gate: auto-lock off keeps it open.
        prefs.setString("settings_vo_anonymous", R"({"security":{"autoLock":false}})");
        MyApp::setSystemLocaleForTesting(AppLocale{"en", "", "US"});
    }
    void TearDown() override {
        MyApp::setSystemLocaleForTesting(std::nullopt);
        app::PreferenceStore::setInstance(nullptr);
    }
    static QLabel* label(QWidget* root, const char* name) {
        return root->findChild<QLabel*>(QString::fromLatin1(name));
    }
    testsupport::MemoryPreferenceStore prefs;
};

TEST_F(MyAppTest, FollowsTheSystemUntilALanguageIsChosen) {
    MyApp root(std::nullopt);
    EXPECT_EQ(root.scopeLocale().toString(), "en");
    EXPECT_EQ(root.windowTitle(), "Murelin Local");
    root.resize(1000, 640);  // wide: the sidebar shows the name
    root.show();
    ASSERT_NE(label(&root, "appTitle"), nullptr);
    EXPECT_EQ(label(&root, "appTitle")->text(), "Murelin Local");

    MyApp::setSystemLocaleForTesting(AppLocale{"sv", "", "SE"});
    MyApp swedish(std::nullopt);
    EXPECT_EQ(swedish.scopeLocale().toString(), "en")
        << "an unsupported system language: English, which a Swedish user reads, not Arabic";
}

TEST_F(MyAppTest, SetLocaleRetranslatesAtOnceAndSavesAfterwards) {
    MyApp root(std::nullopt);
    root.resize(900, 600);
    root.show();
    QLabel* tagline = label(&root, "appTagline");
    const QString english = tagline->text();
    root.setLocale(AppLocale{"zh", "Hant", "TW"});
    EXPECT_EQ(root.scopeLocale().toString(), "zh_Hant_TW");
    EXPECT_EQ(app::l10n(tagline).localeName(), "zh_Hant_TW");
    EXPECT_EQ(tagline->text(), app::l10n(tagline).appTagline()) << "retranslated at once";
    EXPECT_FALSE(prefs.getString("app_locale")) << "written after the redraw";
    ASSERT_TRUE(testsupport::waitFor([&] { return prefs.getString("app_locale").has_value(); }));
    EXPECT_EQ(prefs.getString("app_locale"), "zh_Hant_TW");

    // A failing store only costs the persistence.
    prefs.failWrites(true);
    root.setLocale(AppLocale{"de", "", ""});
    testsupport::waitFor([] { return false; }, 50);
    EXPECT_EQ(root.scopeLocale().toString(), "de");
    EXPECT_EQ(prefs.getString("app_locale"), "zh_Hant_TW");
    prefs.failWrites(false);
    (void)english;
}

TEST_F(MyAppTest, TheSavedLocaleIsReadAgainWhenStartUpHadNone) {
    prefs.setString("app_locale", "ja");
    MyApp root(std::nullopt);
    ASSERT_TRUE(testsupport::waitFor([&] { return root.scopeLocale().toString() == "ja"; }));
    EXPECT_EQ(root.chosenLocale(), (AppLocale{"ja", "", ""}));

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
    root.render(&shot);
    EXPECT_TRUE(shot.save(dir + "/root_ar.png"));
    // The title, drawn in the accent colour, starts at the right edge.
    const auto titleSpan = AccentSpan(shot);
    EXPECT_GT(titleSpan.first, root.width() / 2) << "title drawn from x=" << titleSpan.first;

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
            if (!label->isVisible())
                continue;
            if (label->property("elides").toBool())
                continue;  // one line with an ellipsis
            if (!label->pixmap().isNull())
                continue;  // an icon
            EXPECT_FALSE(label->text().isEmpty())
                << locale << ": " << label->objectName().toStdString();
            EXPECT_GE(label->width(), label->sizeHint().width())
                << locale << ": " << label->objectName().toStdString() << " is cut";
        }
        QImage shot(root.size(), QImage::Format_ARGB32);
        root.render(&shot);
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/root_%1.png").arg(locale)));
    }
}

TEST_F(MyAppTest, NoScopeIsAProgrammingError) {
    QWidget orphan;
    EXPECT_THROW(app::l10n(&orphan), std::logic_error);
}

}  // namespace
