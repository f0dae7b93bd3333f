// The vault page's search at size: 10,000 entries in 100 categories (50,000 for the typed
// query), filtered on every keystroke. The target is 5 ms or less per keystroke on one core at
// 10,000 (taskset -c 0).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <map>
#include <memory>

#include "large_vault.h"
#include "page_models/vault_page_model.h"
#include "services/encryption_service.h"
#include "support/app/memory_preference_store.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

namespace {

struct Fixture {
    testsupport::MemoryPreferenceStore prefs;
    testsupport::MemorySecureStorage secure;
    std::unique_ptr<app::VaultPageModel> model;

    explicit Fixture(int entries) {
        install();
        app::VaultData vault = bench::LargeVault(entries);
        prefs.setString("vault_categories", QString::fromStdString(vault.encode()));
        model = load();
    }

    void install() {
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);
    }

    static std::unique_ptr<app::VaultPageModel> load() {
        auto made = std::make_unique<app::VaultPageModel>();
        testsupport::runTask(made->loadCategories());
        return made;
    }
};

// One fixture per size, kept for the whole run; the one asked for is the installed one.
Fixture& Shared(int entries = 10000) {
    static std::map<int, std::unique_ptr<Fixture>> made;
    std::unique_ptr<Fixture>& fixture = made[entries];
    if (!fixture) {
        fixture = std::make_unique<Fixture>(entries);
    }
    fixture->install();
    return *fixture;
}

size_t ShownEntries(const app::VaultShownCategories& shown) {
    size_t n = 0;
    for (const auto& section : shown) {
        n += section.entries.size();
    }
    return n;
}

// Each iteration is one keystroke of the query, typed from its first character to its last and
// then again from the start (or, widening, backspaced from the whole query to its first
// letter and cleared, and again).
void TypeQuery(benchmark::State& state, const QString& query, bool widening = false,
               int entries = 10000) {
    app::VaultPageModel& model = *Shared(entries).model;
    QStringList keystrokes;
    for (qsizetype i = 1; i <= query.size(); ++i) {
        keystrokes << query.left(i);
    }
    if (widening) {
        std::reverse(keystrokes.begin(), keystrokes.end());
        keystrokes.removeFirst();
        keystrokes << QString();
    }
    model.setSearchQuery(query);
    (void)model.filteredCategories();  // the texts of every entry are lowered once
    size_t i = 0;
    size_t shown = 0;
    for (auto _ : state) {
        model.setSearchQuery(keystrokes[static_cast<qsizetype>(i++ % keystrokes.size())]);
        shown = ShownEntries(model.filteredCategories());
        benchmark::DoNotOptimize(shown);
    }
    model.setSearchQuery(QString());
    state.counters["hits_at_end"] = static_cast<double>(
        ShownEntries((model.setSearchQuery(query), model.filteredCategories())));
    model.setSearchQuery(QString());
}

// The argument is the number of entries.
void BM_KeystrokeNarrowingQuery(benchmark::State& state) {
    TypeQuery(state, QStringLiteral("number 4242"), false, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_KeystrokeNarrowingQuery)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(50000);

void BM_KeystrokeWidening(benchmark::State& state) {
    TypeQuery(state, QStringLiteral("number 4242"), true, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_KeystrokeWidening)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(50000);

void BM_KeystrokeTwoTerms(benchmark::State& state) {
    TypeQuery(state, QStringLiteral("category 7 team 42"));
}
BENCHMARK(BM_KeystrokeTwoTerms)->Unit(benchmark::kMillisecond);

// A term that every entry holds: the whole vault is shown.
void BM_KeystrokeEveryEntryMatches(benchmark::State& state) {
    TypeQuery(state, QStringLiteral("example.com"));
}
BENCHMARK(BM_KeystrokeEveryEntryMatches)->Unit(benchmark::kMillisecond);

// Late in every text and found nowhere: each entry is read to its end.
void BM_KeystrokeNothingMatches(benchmark::State& state) {
    TypeQuery(state, QStringLiteral("team 42x"));
}
BENCHMARK(BM_KeystrokeNothingMatches)->Unit(benchmark::kMillisecond);

// The first keystroke after the page was made: the texts were lowered during the load.
void BM_FirstKeystrokeAfterLoad(benchmark::State& state) {
    Shared();  // the 10,000 entries are the stored vault
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<app::VaultPageModel> model = Fixture::load();
        state.ResumeTiming();
        model->setSearchQuery(QStringLiteral("n"));
        benchmark::DoNotOptimize(ShownEntries(model->filteredCategories()));
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstKeystrokeAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(10);

// A redraw without a search: every category with all its entries.
void BM_RedrawWithoutSearch(benchmark::State& state) {
    app::VaultPageModel& model = *Shared().model;
    for (auto _ : state) {
        model.setSearchQuery(QStringLiteral(" "));
        model.setSearchQuery(QString());
        benchmark::DoNotOptimize(ShownEntries(model.filteredCategories()));
    }
}
BENCHMARK(BM_RedrawWithoutSearch)->Unit(benchmark::kMillisecond);

}  // namespace
