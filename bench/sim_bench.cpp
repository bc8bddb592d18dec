// Simulated cycles per second of the round engine on hand-built warriors.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/warriors.h"

namespace {

void bm_round(benchmark::State& state, const bench::matchup_t& m) {
  bench::arena_t arena;
  if (!arena.init()) {
    state.SkipWithError("the buffers could not be obtained");
    return;
  }
  std::uint64_t cycles = 0;
  std::uint32_t t = 0;
  for (auto _ : state) {
    cycles += arena.play(m, t++);
    benchmark::ClobberMemory();
  }
  state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["cycles/round"] = benchmark::Counter(static_cast<double>(cycles) / static_cast<double>(t));
}

const int registered = [] {
  for (const bench::matchup_t& m : bench::matchups()) {
    benchmark::RegisterBenchmark(std::string(m.name).c_str(), bm_round, m)->Unit(benchmark::kMicrosecond);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
