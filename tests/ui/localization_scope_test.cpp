// The localization scope's retranslation: every widget below it gets one LanguageChange per
// change, parents before children, also when the change comes from the toolkit; a widget that
// rebuilds other widgets while it is retranslated deletes them out of the walk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <vector>

#include "l10n/app_localizations.h"
#include "widgets/localization_scope.h"

namespace {

using app::AppLocale;
using app::LocalizationScope;

// Every LanguageChange of the widgets below, in the order they came.
std::vector<QObject*> g_changes;

class Counted : public QWidget {
public:
    explicit Counted(QWidget* parent) : QWidget(parent) {}
    int changes() const {
        return static_cast<int>(std::count(g_changes.begin(), g_changes.end(), this));
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LanguageChange) {
            g_changes.push_back(this);
        }
    }
};

// A card list as the dashboard keeps one: retranslated, it deletes its rows at once and makes
// them anew in the new language. The rows stand in a widget that comes after it.
class Rebuilding : public Counted {
public:
    Rebuilding(QWidget* parent, QWidget* list) : Counted(parent), list_(list) { rebuild(); }
    const std::vector<QLabel*>& rows() const { return rows_; }

protected:
    void changeEvent(QEvent* event) override {
        Counted::changeEvent(event);
        if (event->type() == QEvent::LanguageChange) {
            rebuild();
        }
    }

private:
    void rebuild() {
        for (QLabel* row : rows_) {
            delete row;
        }
        rows_.clear();
        const QString text =
            LocalizationScope::find(this) ? app::l10n(this).securityIssueLabelWeak() : QString();
        for (int i = 0; i < 3; ++i) {
            auto* row = new QLabel(text, list_);
            // Each with children of its own, which the walk holds too.
            new Counted(row);
            list_->layout()->addWidget(row);
            rows_.push_back(row);
        }
    }

    QWidget* list_;
    std::vector<QLabel*> rows_;
};

TEST(LocalizationScopeTest, EveryWidgetBelowOnceParentsFirstAlsoForTheToolkitsChange) {
    LocalizationScope scope(AppLocale{"en", "", ""});
    auto* page = new Counted(&scope);
    auto* card = new Counted(page);
    auto* line = new Counted(card);
    auto* sibling = new Counted(&scope);
    scope.show();
    QApplication::processEvents();

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a new locale",
         [&] {
             scope.setScopeLocale(AppLocale{"de", "", ""});
         }},
        {"the toolkit's translators changed",
         [&] { QCoreApplication::postEvent(&scope, new QEvent(QEvent::LanguageChange)); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        g_changes.clear();
        change.make();
        // The toolkit's own echo of a change, and posted events, are delivered here.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
        EXPECT_EQ(page->changes(), 1);
        EXPECT_EQ(card->changes(), 1);
        EXPECT_EQ(line->changes(), 1) << "not once more for each widget above it";
        EXPECT_EQ(sibling->changes(), 1);
        EXPECT_EQ(g_changes, (std::vector<QObject*>{page, card, line, sibling}));
    }
}

TEST(LocalizationScopeTest, AWidgetRebuildingWhileRetranslatedDeletesWhatTheWalkHasAhead) {
    LocalizationScope scope(AppLocale{"en", "", ""});
    auto* layout = new QVBoxLayout(&scope);
    auto* owner = new QWidget(&scope);
    layout->addWidget(owner);
    auto* list = new QWidget(&scope);
    new QVBoxLayout(list);
    layout->addWidget(list);
    auto* rebuilding = new Rebuilding(owner, list);
    auto* after = new Counted(&scope);
    scope.show();
    QApplication::processEvents();
    std::vector<QPointer<QLabel>> before(rebuilding->rows().begin(), rebuilding->rows().end());

    g_changes.clear();
    scope.setScopeLocale(AppLocale{"de", "", ""});
    QApplication::processEvents();

    for (const QPointer<QLabel>& old : before) {
        EXPECT_TRUE(old.isNull()) << "deleted in the walk";
    }
    ASSERT_EQ(rebuilding->rows().size(), 3u);
    for (QLabel* row : rebuilding->rows()) {
        EXPECT_EQ(row->text(), app::l10n(row).securityIssueLabelWeak());
        EXPECT_EQ(app::l10n(row).localeName(), "de");
    }
    EXPECT_EQ(rebuilding->changes(), 1);
    EXPECT_EQ(after->changes(), 1) << "the walk goes on past what was deleted";
}

}  // namespace
