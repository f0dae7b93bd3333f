// The security tab on screen with a vault of 10,000 entries in 100 categories: what selecting
// the tab costs, from the start of the analysis to the redrawn page (read the store, decode and
// scan off the UI thread, draw the new figures), and the longest time the UI thread was kept
// from its events meanwhile (a 1 ms timer measures the gaps between its ticks). Run pinned to
// one core, the worker and the UI thread share it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <ctime>

#include "page_models/security_page_model.h"
#include "pages/security_page.h"
#include "services/app_binding.h"
#include "services/encryption_service.h"
#include "services/vault_repository.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/localization_scope.h"

namespace {

constexpr int kCategories = 100;
constexpr int kPerCategory = 100;

// A vault with a bit of everything: one password in ten weak, one in five shared with nine
// other entries, changed at times spread over a year (so about three quarters are old).
app::VaultData MixedVault() {
    const app::SecretBuffer key = testsupport::runTask(app::EncryptionService::loadVaultKey());
    app::VaultCipher cipher(key);
    const auto now = app::Clock::now();
    app::VaultData vault;
    for (int c = 0; c < kCategories; ++c) {
        app::VaultCategory category{"Category " + std::to_string(c), {}};
        for (int e = 0; e < kPerCategory; ++e) {
            const int n = c * kPerCategory + e;
            QString password;
            if (n % 10 == 0) {
                password = QStringLiteral("pw%1").arg(n);
            } else if (n % 5 == 1) {
                password = QStringLiteral("Shared#%1!Passw0rd").arg(n % 50);
            } else {
                password = QStringLiteral("Unique#%1!Passw0rd").arg(n);
            }
            app::VaultEntry entry;
            entry.set("title", "Account number " + std::to_string(n) + " at example.com");
            entry.set("password",
                      cipher.encrypt(app::SecureBytes::fromUtf8(password)).toStdString());
            entry.set("description", "work account");
            entry.set("updatedTime",
                      app::Clock::localIsoTimestamp(now - std::chrono::hours(24 * (n % 365)))
                          .toStdString());
            category.entries.push_back(std::move(entry));
        }
        vault.categories.push_back(std::move(category));
    }
    return vault;
}

struct Screen {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    app::LocalizationScope root{app::AppLocale{"en", "", "US"}};
    app::SecurityPage* page = nullptr;

    Screen() {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppBinding::setMessenger(nullptr);
        (void)app::VaultRepository::instance().save(MixedVault());
        app::AppTheme::apply(&root);
        root.resize(1400, 875);
        root.show();
        page = new app::SecurityPage([](int) {}, {}, &root);
        page->setWideLayout(true);
        page->resize(1400, 875);
        page->show();
        testsupport::waitFor([&] { return !page->isShowingLoading(); }, 120000);
        QApplication::processEvents();
    }
};

// Made once and never destroyed: its widgets must not outlive the application object, which
// goes before static objects do.
// The UI thread's own CPU time: what it spent working, not waiting for the core.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

Screen& Shared() {
    static Screen* screen = new Screen;
    return *screen;
}

// A refresh as selecting the tab starts one, until the new figures are drawn.
void BM_TabRefreshScanAndRedraw(benchmark::State& state) {
    Screen& s = Shared();
    app::SecurityPageModel* model = s.page->model();
    double longestStall = 0;
    double longestBusy = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        QElapsedTimer sinceTick;
        double stall = 0;
        // Between two ticks: the wall time (what the user waits, other programs included) and
        // the UI thread's own CPU time (the longest stretch this program kept it from events).
        double busy = 0;
        double cpuAtTick = ThreadCpuMs();
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            stall = std::max(stall, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
            const double cpu = ThreadCpuMs();
            busy = std::max(busy, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        bool drawn = false;
        const QMetaObject::Connection redrawn =
            QObject::connect(model, &app::SecurityPageModel::changed, [&] {
                // The page redraws on the same signal; paint what it now shows.
                s.root.repaint();
                drawn = true;
            });
        wall.start();
        sinceTick.start();
        ticks.start();
        testsupport::runTask(model->analyzeSecurity(true));
        while (!drawn) {
            QApplication::processEvents();
        }
        const double ms = double(wall.nsecsElapsed()) / 1e6;
        ticks.stop();
        stall = std::max(stall, double(sinceTick.nsecsElapsed()) / 1e6);
        busy = std::max(busy, ThreadCpuMs() - cpuAtTick);
        QObject::disconnect(redrawn);
        state.SetIterationTime(ms / 1000.0);
        longestStall = std::max(longestStall, stall);
        longestBusy = std::max(longestBusy, busy);
        if (model->report().counts.total != kCategories * kPerCategory) {
            state.SkipWithError("the scan did not see the vault");
            break;
        }
    }
    state.counters["longest_ui_stall_ms"] = longestStall;
    state.counters["longest_ui_busy_ms"] = longestBusy;
    state.counters["score"] = model->report().score;
}
BENCHMARK(BM_TabRefreshScanAndRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same 1 ms timer with nothing to do for as long as a refresh takes: the gaps the machine
// itself makes (other programs on the core), to read the figure above against.
void BM_TimerGapsWhileIdle(benchmark::State& state) {
    double longestStall = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        double stall = 0;
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            stall = std::max(stall, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        sinceTick.start();
        ticks.start();
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 80) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        longestStall = std::max(longestStall, stall);
    }
    state.counters["longest_ui_stall_ms"] = longestStall;
}
BENCHMARK(BM_TimerGapsWhileIdle)->Unit(benchmark::kMillisecond)->Iterations(7);

// The page drawing a new result, alone (what the UI thread does once the scan is in).
void BM_RedrawWithNewFigures(benchmark::State& state) {
    Screen& s = Shared();
    app::SecurityPageModel* model = s.page->model();
    for (auto _ : state) {
        emit model->changed();
        s.root.repaint();
    }
}
BENCHMARK(BM_RedrawWithNewFigures)->Unit(benchmark::kMillisecond);

}  // namespace
