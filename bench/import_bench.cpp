// Reading an incoming vault text (an imported file or a sync push): hostile shapes of many
// members, up to the largest text accepted, and a real envelope of that size. The goal is any
// text within the limit read in under a second on one core (scripts/bench pins it).
#include <benchmark/benchmark.h>

#include <string>

#include "hostile_json.h"
#include "services/merge_password_service.h"

namespace {

using bench::HostileShape;

void Read(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        app::IncomingTransfer in = app::MergePasswordService::readEnvelope(text);
        benchmark::DoNotOptimize(in);
        if (in.fault != app::IncomingTransfer::Fault::kNone) {
            state.SkipWithError("the text was not read");
        }
    }
    state.counters["MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Members(benchmark::State& state, HostileShape shape) {
    const size_t count = state.range(0) > 0 ? static_cast<size_t>(state.range(0))
                                            : bench::HostileCountWithin(
                                                  shape, app::MergePasswordService::kMaxInputBytes);
    state.counters["members"] = static_cast<double>(count);
    Read(state, bench::HostileJson(shape, count));
}
// 0: as many members as the limit allows.
BENCHMARK_CAPTURE(BM_Members, categories, HostileShape::kCategories)
    ->Arg(25'000)
    ->Arg(200'000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Members, fields, HostileShape::kFields)
    ->Arg(200'000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Members, app_members, HostileShape::kAppMembers)
    ->Arg(200'000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// An envelope of one category filled with ordinary entries up to the limit.
void BM_EntriesAtTheLimit(benchmark::State& state) {
    std::string text = R"({"app":{"fingerprint":""},"data":{"Big":[)";
    const std::string entry =
        R"({"title":"Entry %","password":"","description":"a description of the entry",)"
        R"("updatedTime":"2025-06-01T10:00:00.000"})";
    size_t count = 0;
    while (text.size() + entry.size() + 16 < app::MergePasswordService::kMaxInputBytes) {
        if (count++) {
            text += ',';
        }
        std::string one = entry;
        one.replace(one.find('%'), 1, std::to_string(count));
        text += one;
    }
    text += "]}}";
    state.counters["entries"] = static_cast<double>(count);
    Read(state, text);
}
BENCHMARK(BM_EntriesAtTheLimit)->Unit(benchmark::kMillisecond);

}  // namespace
