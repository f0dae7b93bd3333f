/*
 * Opens the help, privacy and terms dialogs over a real window and compares what their labels show
 * with the localized texts, in order. A table gives each dialog its way to open, its title and its
 * expected texts, and one test walks through it, closing each dialog once by its button and once
 * by a click beside it. A second test clicks the support address and records which links would be
 * opened. It swaps the global link opener and installation settings, which have to be put back at
 * its end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <functional>

#include "config/installation_settings.h"
#include "support/wait.h"
#include "widgets/external_link.h"
#include "widgets/help_support_widget.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/privacy_policy_widget.h"
#include "widgets/terms_of_service_widget.h"

namespace {

using app::AppDialog;
using app::AppLocalizations;
using app::ModalOverlay;

// The text a label shows, rich or plain.
QString shown(const QLabel* label) {
    // Plain text is returned as it stands. Rich text goes through a document, which drops the tags
    // and resolves the entities, so that it can be compared with an ordinary string; line
    // separators become newlines for the same reason.
    if (label->textFormat() != Qt::RichText) {
        return label->text();
    }
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

// The texts of the view's labels from top to bottom (icons have none).
QStringList textsOf(const QWidget* view) {
    QStringList texts;
    // findChildren follows the order in which children were added, which equals top to bottom as
    // long as a view adds its sections in reading order. isVisibleTo leaves out labels hidden
    // within the view, but keeps those merely scrolled out of sight.
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->isVisibleTo(view)) {
            texts << shown(label);
        }
    }
    return texts;
}

// One shown window with an empty page to open dialogs from. The window is declared first because
// the page is created as its child and is deleted with it. The language is fixed to English, on
// which the literal headings in the expected lists depend.
struct Page {
    app::LocalizationScope window{app::AppLocale{"en", "", "US"}};
    QWidget* page = new QWidget(&window);

    Page() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(page);
        window.resize(1000, 760);
        window.show();
        QApplication::processEvents();
    }
    const AppLocalizations& texts() const { return window.table(); }
    // Null when nothing lies over the page, and also when the topmost overlay is not an AppDialog.
    AppDialog* dialog() const { return qobject_cast<AppDialog*>(ModalOverlay::topmost(page)); }
    // Waits for the overlay to go, as it need not vanish within the click that closes it. False
    // means it was still there when the wait ran out.
    bool closed() const {
        return testsupport::waitFor([this] { return ModalOverlay::topmost(page) == nullptr; });
    }
};

// One dialog to test. The expected texts are a function and not a list, because they come from the
// table of a window that exists only once the test is running.
struct Kind {
    const char* name;
    std::function<void(QWidget*)> show;
    const char* title;
    const char* button;
    QStringList (*expected)(const AppLocalizations&);
};

QStringList helpTexts(const AppLocalizations& t) {
    return {t.helpSupportHereToHelp(), t.helpSupportContactUs(), t.helpSupportEmailPrompt(),
            t.helpSupportDetailPrompt()};
}

// The headings are written out with their numbers while the bodies come from the table. A section
// that is missing, moved or misnumbered therefore shows up as a difference.
QStringList privacyTexts(const AppLocalizations& t) {
    return {t.privacyPolicyLastUpdated(),
            t.appName(),
            t.appFormerName(),
            t.privacyPolicyIntroTitle(),
            t.privacyPolicyIntroContent(),
            "1. Information We Collect",
            t.privacyPolicySection1Content(),
            "2. How We Use Your Information",
            t.privacyPolicySection2Content(),
            "3. Data Security and Encryption",
            t.privacyPolicySection3Content(),
            "4. Data Storage",
            t.privacyPolicySection4Content(),
            "5. Third-Party Services",
            t.privacyPolicySection5Content(),
            "6. Your Rights",
            t.privacyPolicySection6Content(),
            "7. Children's Privacy",
            t.privacyPolicySection7Content(),
            "8. Changes to This Privacy Policy",
            t.privacyPolicySection8Content(),
            "9. Contact Us",
            t.privacyPolicySection9Content()};
}

QStringList termsTexts(const AppLocalizations& t) {
    return {t.termsViewTitle(),      t.appName(),
            t.appFormerName(),       "1. Acceptance of Terms",
            t.tosSection1Content(),  "2. Description of Service",
            t.tosSection2Content(),  "3. No Account Required",
            t.tosSection3Content(),  "4. Use of Service",
            t.tosSection4Content(),  "5. Data and Content",
            t.tosSection5Content(),  "6. Service Availability",
            t.tosSection6Content(),  "7. Limitation of Liability",
            t.tosSection7Content(),  "8. Indemnification",
            t.tosSection8Content(),  "9. Intellectual Property",
            t.tosSection9Content(),  "10. Termination",
            t.tosSection10Content(), "11. Changes to Terms",
            t.tosSection11Content(), "12. Governing Law",
            t.tosSection12Content(), "13. Contact Information",
            t.tosSection13Content()};
}

const Kind kKinds[] = {
    {"help", [](QWidget* c) { app::HelpSupportWidget::show(c); }, "Help & Support", "Close",
     helpTexts},
    {"privacy", [](QWidget* c) { app::PrivacyPolicyWidget::show(c); }, "Privacy Policy", "Close",
     privacyTexts},
    {"terms", [](QWidget* c) { app::TermsOfServiceWidget::show(c); }, "Terms of Service", "Close",
     termsTexts},
};

TEST(InfoDialogsTest, ShowTheirTitleAndSectionsInOrderAndCloseByButtonOrOutside) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // A new window for each dialog, so nothing left open by one can be taken for the next.
        Page page;
        kind.show(page.page);
        AppDialog* dialog = page.dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->titleLabel()->text(), kind.title);
        QWidget* view = dialog->findChild<app::InfoView*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(textsOf(view), kind.expected(page.texts()));
        auto* close = dialog->findChild<QPushButton*>("dialogClose");
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->text(), kind.button);

        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_TRUE(page.closed()) << "the button closes it";

        // Opened a second time on the same page, which also shows that closing left nothing behind
        // that would block it.
        kind.show(page.page);
        ASSERT_NE(page.dialog(), nullptr);
        // The AppDialog is itself the overlay that topmost() finds, so a point 4 pixels from its
        // corner lies beside the visible box.
        QTest::mouseClick(page.dialog(), Qt::LeftButton, {}, QPoint(4, 4));
        EXPECT_TRUE(page.closed()) << "a click outside closes it";
    }
}

TEST(InfoDialogsTest, TheSupportAddressOpensTheContactPageAndTheDialogStays) {
    const app::InstallationSettings previous = app::InstallationSettings::current();
    std::vector<QUrl> opened;
    // The opener stands in for the browser and notes each address. It holds a reference to the
    // local vector, so it must be removed before the function returns. Answering false also covers
    // a failed opening, which must not close the dialog.
    app::ExternalLink::setOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return false;  // the browser did not come up: nothing to show for it
    });
    // Only the scheme differs between the two pages: the https one is opened once, the http one
    // not at all, even though the click is the same.
    struct Case {
        const char* contactPage;
        int opens;
    } cases[] = {{"https://help.example/contact", 1}, {"http://help.example/contact", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contactPage);
        opened.clear();
        // Each case starts from a copy of the saved settings, so only the two fields set here
        // differ from them. They are made current before the dialog is built.
        app::InstallationSettings settings = previous;
        settings.supportEmail = QStringLiteral("care@help.example");
        settings.contactPage = QString::fromLatin1(c.contactPage);
        app::InstallationSettings::setCurrent(settings);
        Page page;
        app::HelpSupportWidget::show(page.page);
        ASSERT_NE(page.dialog(), nullptr);
        auto* view = page.dialog()->findChild<app::HelpSupportWidget*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->addressBox()->text(), "care@help.example");

        QTest::mouseClick(view->addressBox(), Qt::LeftButton);
        ASSERT_EQ(static_cast<int>(opened.size()), c.opens);
        if (c.opens) {
            EXPECT_EQ(opened.front(), QUrl(QString::fromLatin1(c.contactPage)));
        }
        // A close that was merely queued by the click would take effect here, so the check after
        // it cannot pass too early.
        QApplication::processEvents();
        EXPECT_NE(page.dialog(), nullptr) << "the dialog stays open";
    }
    app::ExternalLink::setOpener(nullptr);
    app::InstallationSettings::setCurrent(previous);
}

}  // namespace
