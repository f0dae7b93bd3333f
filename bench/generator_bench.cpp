// Generated passwords in bulk: 100,000 of the generator page's default length (16, every set).
#include <benchmark/benchmark.h>

#include "utils/password_generator.h"

namespace {

constexpr int kPasswords = 100'000;
constexpr int kLength = 16;

// As the generator page does: one secure source for every password it makes.
void BM_Generate100kWithOneSource(benchmark::State& state) {
    for (auto _ : state) {
        app::RandomSource source;
        for (int i = 0; i < kPasswords; ++i) {
            const app::SecretBuffer password =
                app::PasswordGenerator::generate(kLength, {}, &source);
            benchmark::DoNotOptimize(password.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPasswords);
}
BENCHMARK(BM_Generate100kWithOneSource)->Unit(benchmark::kMillisecond);

// Calls that pass no source: each makes a fresh secure source of its own.
void BM_Generate100kFreshSourceEach(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kPasswords; ++i) {
            const app::SecretBuffer password = app::PasswordGenerator::generate(kLength);
            benchmark::DoNotOptimize(password.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPasswords);
}
BENCHMARK(BM_Generate100kFreshSourceEach)->Unit(benchmark::kMillisecond);

}  // namespace
