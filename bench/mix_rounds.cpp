// The benchmark mix as a fixed workload: plays the given number of rounds
// (default 20) of every pair of the mix, or of the one named by the second
// argument, and prints per pair the simulated cycles, the seconds the rounds
// took and cycles per second, then the same over the mix. With --reference
// the plain engine plays instead of play_round (where the tree has one). With
// --sample N (and --warriors K, 2 by default) the workload is a fixed sample
// of N battles of K warriors of one hill each from the shared corpus in
// place of the mix; a battle whose warriors do not assemble is left out.
//
// Assembly happens before the first round and loading outside the engine,
// so a count restricted to the engine's round function (callgrind's
// --toggle-collect) sees only the rounds.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/mix.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  bench::round_engine_t engine = &skirmond::play_round;
  std::uint32_t sample = 0;
  std::uint32_t warriors = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if ((a == "--sample" || a == "--warriors") && i + 1 < argc) {
      (a == "--sample" ? sample : warriors) = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--reference") {
#ifdef SKIRMOND_HAS_REFERENCE
      engine = &skirmond::play_round_plain;
#else
      std::cerr << "this tree has no reference engine\n";
      return 1;
#endif
    } else {
      args.push_back(a);
    }
  }
  const std::uint32_t rounds = !args.empty() ? static_cast<std::uint32_t>(std::strtoul(args[0].data(), nullptr, 10)) : 20;
  const std::string_view only = args.size() > 1 ? args[1] : "";

  std::uint64_t total = 0;
  double total_seconds = 0;
  std::cout << std::fixed << std::setprecision(3);
  const std::vector<bench::pair_t> pairs = sample != 0 ? bench::sample_pairs(SKIRMOND_SOURCE_DIR, sample, warriors)
                                                       : bench::mix_pairs(SKIRMOND_SOURCE_DIR);
  for (const bench::pair_t& p : pairs) {
    if (!only.empty() && p.name != only) continue;
    bench::mix_arena_t arena;
    std::string why;
    if (!arena.load(p, why)) {
      if (sample != 0) continue;
      std::cerr << p.name << ": " << why << '\n';
      return 1;
    }
    const auto begin = std::chrono::steady_clock::now();
    std::uint64_t cycles = 0;
    for (std::uint32_t t = 0; t < rounds; ++t) cycles += arena.play(t, engine);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::cout << p.name << ' ' << cycles << ' ' << seconds << ' ' << std::setprecision(1)
              << static_cast<double>(cycles) / seconds / 1e6 << " Mcycles/s\n"
              << std::setprecision(3);
    total += cycles;
    total_seconds += seconds;
  }
  std::cout << "mix " << total << ' ' << total_seconds << ' ' << std::setprecision(1)
            << static_cast<double>(total) / total_seconds / 1e6 << " Mcycles/s\n";
  return 0;
}
