// The vault page on screen at size: 10,000 and 50,000 entries in 100 cards, in the wide layout.
// Measures what a user waits for: the page built and drawn after the load, and each keystroke
// of a search typed into the real search field one character at a time, backspaced to one
// letter and cleared with Escape, each timed from the key to the page drawn. Targets: one
// frame (16 ms) per keystroke at 10,000 entries, 50 ms at 50,000 (taskset -c 0).
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "config/app_config.h"
#include "large_vault.h"
#include "pages/vault_page.h"
#include "services/app_binding.h"
#include "services/encryption_service.h"
#include "services/vault_repository.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/category_section.h"
#include "widgets/localization_scope.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A frame is over once nothing more was painted for this long (the wait is not counted).
constexpr milliseconds kSettle{100};
constexpr milliseconds kLimit{60000};

// The query typed: it narrows from every entry ("n") to a handful ("number 4242").
const QString kQuery = QStringLiteral("number 4242");

// Counts the paints of every widget, leaving out the search field's caret blinking on its own
// (a region a few pixels wide, painted in the field and in every widget below it).
class PaintWatch : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            static_cast<QPaintEvent*>(event)->region().boundingRect().width() > 12) {
            ++paints;
        }
        return false;
    }
};

double ResidentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

// One keystroke: the field holds `before`, then the key comes.
struct Keystroke {
    const char* kind;  // type, backspace, clear
    QString before;
    Qt::Key key;  // Qt::Key_unknown: the next character of the query
    QString after;
};

struct Screen {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    app::LocalizationScope root{app::AppLocale{"en", "", "US"}};
    app::VaultPage* page = nullptr;
    PaintWatch watch;

    explicit Screen(int entries) {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppBinding::setMessenger(nullptr);
        app::VaultData vault = bench::LargeVault(entries);
        // Short descriptions, as most vaults have.
        for (app::VaultCategory& category : vault.categories) {
            for (app::VaultEntry& entry : category.entries) {
                entry.set("description", "work account");
            }
        }
        (void)app::VaultRepository::instance().save(vault);
        app::AppTheme::apply(&root);
        root.resize(1400, 875);
        root.show();
        qApp->installEventFilter(&watch);
    }
    ~Screen() {
        qApp->removeEventFilter(&watch);
        delete page;
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }

    // Seconds from making the page to its first drawing with the categories in it.
    double open() {
        const Clock::time_point start = Clock::now();
        const int before = watch.paints;
        page = new app::VaultPage([](int) {}, {}, &root);
        page->setWideLayout(true);
        page->resize(1400, 875);
        page->show();
        return untilDrawn(start, before, [this] { return !page->isShowingLoading(); });
    }

    // Runs the event loop until what was set off at `start` is on the screen: `ready` holds, a
    // paint came after that (unless `mustPaint` is false), and for kSettle neither a paint came
    // nor a turn of the loop had work. Answers the seconds from `start` to the last paint, or a
    // negative number when nothing was drawn within kLimit.
    double untilDrawn(Clock::time_point start, int paintsBefore,
                      const std::function<bool()>& ready = {}, bool mustPaint = true) {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QTimer tick;  // wakes the wait below every millisecond
        tick.start(1);
        int seen = paintsBefore;
        bool drawn = !mustPaint;
        Clock::time_point last = start;
        Clock::time_point calm = start;
        for (;;) {
            const Clock::time_point turn = Clock::now();
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
            const Clock::time_point now = Clock::now();
            // A turn that only waited for the tick takes well under two milliseconds.
            if (now - turn > milliseconds(2)) {
                calm = now;
            }
            if (watch.paints != seen) {
                seen = watch.paints;
                calm = now;
                if (!ready || ready()) {
                    drawn = true;
                    last = now;
                }
            }
            if (drawn && now - calm >= kSettle) {
                return std::chrono::duration<double>(last - start).count();
            }
            if (now - start > kLimit) {
                return -1;
            }
        }
    }

    // Puts `text` in the search field as if typed, and lets the page finish drawing it.
    void prepare(const QString& text) {
        QLineEdit* field = page->searchField();
        field->setFocus();
        const int before = watch.paints;
        if (field->text() != text) {
            field->setText(text);
        }
        field->deselect();
        field->end(false);
        (void)untilDrawn(Clock::now(), before, {}, false);
    }

    // Seconds from the key to the page drawn.
    double strike(const Keystroke& stroke) {
        QLineEdit* field = page->searchField();
        const Clock::time_point start = Clock::now();
        const int before = watch.paints;
        if (stroke.key == Qt::Key_unknown) {
            QTest::keyClick(field, stroke.after.back().toLatin1());
        } else {
            QTest::keyClick(field, stroke.key);
        }
        return untilDrawn(start, before);
    }

    size_t shownEntries() const {
        size_t n = 0;
        for (const auto& category : page->model()->filteredCategories()) {
            n += category.entries.size();
        }
        return n;
    }
};

// One screen at a time: each installs the stores the page reads. The last one is left to the
// end of the process: its widgets cannot outlive the application object, which main ends
// first.
Screen& Shared(int entries) {
    static Screen* screen = nullptr;
    static int made = 0;
    if (!screen || made != entries) {
        delete screen;
        screen = new Screen(entries);
        made = entries;
        if (screen->open() < 0) {
            qFatal("the vault page was never drawn");
        }
    }
    return *screen;
}

std::vector<Keystroke> Keystrokes() {
    std::vector<Keystroke> made;
    for (qsizetype i = 1; i <= kQuery.size(); ++i) {
        made.push_back({"type", kQuery.left(i - 1), Qt::Key_unknown, kQuery.left(i)});
    }
    for (qsizetype i = kQuery.size(); i > 1; --i) {
        made.push_back({"backspace", kQuery.left(i), Qt::Key_Backspace, kQuery.left(i - 1)});
    }
    // Escape clears the field: from the one letter left, and from the whole query at once.
    made.push_back({"clear", kQuery.left(1), Qt::Key_Escape, QString()});
    made.push_back({"clear", kQuery, Qt::Key_Escape, QString()});
    return made;
}

void BM_PageBuild(benchmark::State& state, int entries) {
    for (auto _ : state) {
        Screen screen(entries);
        const double seconds = screen.open();
        if (seconds < 0) {
            state.SkipWithError("the vault page was never drawn");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["resident_MiB"] = ResidentMiB();
    }
}

void BM_Keystroke(benchmark::State& state, int entries, const Keystroke& stroke) {
    Screen& screen = Shared(entries);
    for (auto _ : state) {
        screen.prepare(stroke.before);
        const double seconds = screen.strike(stroke);
        if (seconds < 0 || screen.page->searchField()->text() != stroke.after) {
            state.SkipWithError("the keystroke was not drawn");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["shown"] = static_cast<double>(screen.shownEntries());
}

// One category of 1,000 entries built and laid out, then drawn again with the same entries
// (which keeps every row). Budget: under a second for the build on one core.
void BM_CategorySection1000(benchmark::State& state) {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    app::PreferenceStore::setInstance(&prefs);
    app::SecureStorage::setInstance(&secure);
    app::LocalizationScope root{app::AppLocale{"en", "", "US"}};
    app::AppTheme::apply(&root);
    root.resize(900, 700);
    root.show();
    const QString stored =
        testsupport::runTask(app::EncryptionService::encryptPassword(QStringLiteral("same")));
    auto inputs = [&] {
        app::CategorySectionInputs made;
        made.categoryName = QStringLiteral("Big");
        for (quint64 id = 1; id <= 1000; ++id) {
            made.entries.push_back(
                {id, {QStringLiteral("Entry %1").arg(id), stored, QStringLiteral("note"), false}});
        }
        return made;
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto* scroll = new QScrollArea(&root);
        scroll->setWidgetResizable(true);
        scroll->resize(900, 700);
        scroll->show();
        app::CategorySectionInputs first = inputs();
        state.ResumeTiming();
        auto* section = new app::CategorySection(std::move(first), {});
        scroll->setWidget(section);
        section->show();
        QApplication::processEvents();
        state.PauseTiming();
        if (section->rows().size() != 1000u) {
            state.SkipWithError("the section did not build its rows");
        }
        delete scroll;
        state.ResumeTiming();
    }
    app::SecureStorage::setInstance(nullptr);
    app::PreferenceStore::setInstance(nullptr);
}
BENCHMARK(BM_CategorySection1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Named by the size, the kind of keystroke and the text it leaves in the field, in the order a
// user types them.
const bool kRegistered = [] {
    for (const int entries : {10000, 50000}) {
        const std::string size = std::to_string(entries);
        benchmark::RegisterBenchmark(("BM_PageBuild/" + size).c_str(), BM_PageBuild, entries)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
        for (const Keystroke& stroke : Keystrokes()) {
            const std::string name =
                "BM_Keystroke/" + size + "/" + stroke.kind + "/\"" +
                (stroke.key == Qt::Key_Escape ? stroke.before : stroke.after).toStdString() + "\"";
            benchmark::RegisterBenchmark(name.c_str(), BM_Keystroke, entries, stroke)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(3);
        }
    }
    return true;
}();

}  // namespace
