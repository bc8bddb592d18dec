// Rounds per second of one battle spread over 1, 2, 4, 8 and all threads:
// 500 rounds of a pair from the no-p-space hill (our own examples when the
// shared warriors are absent), played through the public API with a fixed
// position, so every thread count plays the same rounds. Beside it, the
// machine's own ceiling: as many threads each playing the whole battle on its
// own, with nothing shared but the images.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "include/skirmond/skirmond.h"

namespace {

constexpr std::uint32_t bench_rounds = 500;

struct pair_t {
  skirmond::settings_t settings;
  std::vector<skirmond::warrior_t> images;
};

const pair_t& the_pair() {
  static const pair_t pair = [] {
    pair_t p;
    p.settings = skirmond::find_hill("94nop")->settings;
    p.settings.rounds = bench_rounds;
    const std::filesystem::path shared = std::filesystem::path(SKIRMOND_SOURCE_DIR) / ".." / "shared" / "warriors" / "94nop";
    std::vector<std::filesystem::path> files = {shared / "binarypaper.red", shared / "bluefunk.red"};
    if (!std::filesystem::exists(files[0]) || !std::filesystem::exists(files[1])) {
      files = {std::filesystem::path(SKIRMOND_SOURCE_DIR) / "examples" / "paper.red",
               std::filesystem::path(SKIRMOND_SOURCE_DIR) / "examples" / "scanner.red"};
    }
    for (const auto& f : files) p.images.push_back(skirmond::assemble_file(f.string(), p.settings, &std::cerr).warrior);
    return p;
  }();
  return pair;
}

void BM_Threads(benchmark::State& state) {
  const pair_t& p = the_pair();
  const std::vector<const skirmond::warrior_t*> warriors = {&p.images[0], &p.images[1]};
  skirmond::battle_options_t o;
  o.fixed_position = 2000;
  o.threads = state.range(0) == 0 ? skirmond::default_threads() : static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    const skirmond::battle_outcome_t r = skirmond::play_battle(warriors, p.settings, o);
    if (r.refusal.refused()) state.SkipWithError(r.refusal.message.c_str());
    benchmark::DoNotOptimize(r.result.table.data());
  }
  state.counters["threads"] = o.threads;
  state.counters["rounds/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * bench_rounds, benchmark::Counter::kIsRate);
}
// 0 stands for all the CPUs the process may run on.
BENCHMARK(BM_Threads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SeparateBattles(benchmark::State& state) {
  const pair_t& p = the_pair();
  const std::vector<const skirmond::warrior_t*> warriors = {&p.images[0], &p.images[1]};
  skirmond::battle_options_t o;
  o.fixed_position = 2000;
  o.threads = 1;
  const unsigned n = state.range(0) == 0 ? skirmond::default_threads() : static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < n; ++i) {
      threads.emplace_back([&] { benchmark::DoNotOptimize(skirmond::play_battle(warriors, p.settings, o).result.table.data()); });
    }
    for (std::thread& t : threads) t.join();
  }
  state.counters["threads"] = n;
  state.counters["rounds/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * bench_rounds * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SeparateBattles)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
