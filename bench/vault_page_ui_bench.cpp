// The vault page on screen at size: 10,000 entries in 100 cards, in the wide layout. Measures
// the first build after the load, one narrowing keystroke, and clearing that search again.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include "config/app_config.h"
#include "large_vault.h"
#include "pages/vault_page.h"
#include "services/app_binding.h"
#include "services/vault_repository.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"

namespace {

struct Screen {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    app::LocalizationScope root{app::AppLocale{"en", "", "US"}};
    app::VaultPage* page = nullptr;

    Screen() {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
        app::AppBinding::setMessenger(nullptr);
        app::VaultData vault = bench::LargeVault();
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
    }
    ~Screen() {
        delete page;
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
    }
    void open() {
        page = new app::VaultPage([](int) {}, {}, &root);
        page->setWideLayout(true);
        page->resize(1400, 875);
        page->show();
        testsupport::waitFor([&] { return !page->isShowingLoading(); }, 120000);
        QApplication::processEvents();
    }
    void type(const QString& text) {
        page->searchField()->setText(text);
        QApplication::processEvents();
    }
};

void BM_PageBuild10k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<Screen>();
        state.ResumeTiming();
        screen->open();
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PageBuild10k)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_NarrowingKeystroke10k(benchmark::State& state) {
    Screen screen;
    screen.open();
    for (auto _ : state) {
        screen.type(QStringLiteral("account number 42"));
        state.PauseTiming();
        screen.type(QString());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NarrowingKeystroke10k)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ClearSearch10k(benchmark::State& state) {
    Screen screen;
    screen.open();
    for (auto _ : state) {
        state.PauseTiming();
        screen.type(QStringLiteral("account number 42"));
        state.ResumeTiming();
        screen.type(QString());
    }
}
BENCHMARK(BM_ClearSearch10k)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
