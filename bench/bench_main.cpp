// Benchmarks of the library's hot paths. The call frame is measured here:
// borrowing an instance, copying and registering a result, giving it back.
#include <benchmark/benchmark.h>

#include <string>

#include "TAVRO.h"
#include "api/Registry.h"

namespace {

void BM_RegisterText(benchmark::State& state) {
    const std::string sText(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        tavro::TrimReturnedBuffers();
        benchmark::DoNotOptimize(tavro::RegisterText(sText.c_str()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sText.size()));
}
BENCHMARK(BM_RegisterText)->RangeMultiplier(8)->Range(64, 256 << 10);

void BM_UninitialisedCall(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(TAVRO_ParagraphProcess("x", 1));
}
BENCHMARK(BM_UninitialisedCall)->ThreadRange(1, 8);

}  // namespace

BENCHMARK_MAIN();
