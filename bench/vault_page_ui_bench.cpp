// The vault page on screen at size: 10,000 entries in 100 cards, in the wide layout. Measures
// the first build after the load, one narrowing keystroke, and clearing that search again.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>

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
