// Simulated cycles per second of the round engine: the mix of real warrior
// pairs under their hills' settings (with the plain engine beside it where the
// tree has one), and rounds of hand-built warriors.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/mix.h"
#include "bench/warriors.h"

namespace {

// Each iteration plays one round with the next t, which moves the second warrior and swaps who
// goes first, so a longer run averages over more positions. The arena is set up before the loop
// and its cost stays out of the timing.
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
    // Makes the compiler assume memory is read here, so the round's stores into the core cannot be
    // optimised away.
    benchmark::ClobberMemory();
  }
  state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  // t went up once per iteration, so it is the number of rounds: 240000 cycles over 3 rounds show
  // as 80000.
  state.counters["cycles/round"] = benchmark::Counter(static_cast<double>(cycles) / static_cast<double>(t));
}

void bm_mix_pair(benchmark::State& state, const bench::pair_t& p, bench::round_engine_t engine) {
  bench::mix_arena_t arena;
  std::string why;
  if (!arena.load(p, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::uint64_t cycles = 0;
  std::uint32_t t = 0;
  for (auto _ : state) {
    cycles += arena.play(t++, engine);
    benchmark::ClobberMemory();
  }
  state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["cycles/round"] = benchmark::Counter(static_cast<double>(cycles) / static_cast<double>(t));
}

// The whole mix, one round of each pair per iteration.
void bm_mix(benchmark::State& state, bench::round_engine_t engine) {
  std::vector<bench::pair_t> pairs = bench::mix_pairs(SKIRMOND_SOURCE_DIR);
  std::vector<std::unique_ptr<bench::mix_arena_t>> arenas;
  for (const bench::pair_t& p : pairs) {
    // Held by pointer, so an arena keeps its address while the vector grows.
    arenas.push_back(std::make_unique<bench::mix_arena_t>());
    std::string why;
    if (!arenas.back()->load(p, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  std::uint64_t cycles = 0;
  std::uint32_t t = 0;
  for (auto _ : state) {
    // All pairs play the same t, and their cycles add up, so pairs with long rounds weigh more in
    // the rate.
    for (auto& a : arenas) cycles += a->play(t, engine);
    ++t;
    benchmark::ClobberMemory();
  }
  state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

// The initializer runs before main, so the benchmarks are registered by the time the library looks
// for them.
const int registered_mix = [] {
  struct named_t {
    const char* name;
    bench::round_engine_t engine;
  };
  std::vector<named_t> engines = {{"", &skirmond::play_round}};
#ifdef SKIRMOND_HAS_REFERENCE
  engines.push_back({"/reference", &skirmond::play_round_plain});
#endif
  for (const named_t& e : engines) {
    for (const bench::pair_t& p : bench::mix_pairs(SKIRMOND_SOURCE_DIR)) {
      // The registration keeps its own copy of p, which it needs because the vector is gone after
      // the loop.
      benchmark::RegisterBenchmark(("mix/" + p.name + e.name).c_str(), bm_mix_pair, p, e.engine)
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark((std::string("mix/all") + e.name).c_str(), bm_mix, e.engine)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

const int registered = [] {
  for (const bench::matchup_t& m : bench::matchups()) {
    // A string_view need not end in a null character, hence the std::string before c_str().
    benchmark::RegisterBenchmark(std::string(m.name).c_str(), bm_round, m)->Unit(benchmark::kMicrosecond);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
