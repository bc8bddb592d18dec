// A fixed workload for instruction counting (for example under callgrind):
// plays the given number of rounds (default 20) of every matchup, or of the
// one named by the second argument, and prints the simulated cycles, so host
// instructions per simulated cycle is one division.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "bench/warriors.h"

int main(int argc, char** argv) {
  const std::uint32_t rounds = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 20;
  bench::arena_t arena;
  if (!arena.init()) {
    std::cerr << "memory alloc failed.\n";
    return 1;
  }
  std::uint64_t total = 0;
  const std::string_view only = argc > 2 ? argv[2] : "";
  for (const bench::matchup_t& m : bench::matchups()) {
    if (!only.empty() && m.name != only) continue;
    std::uint64_t cycles = 0;
    for (std::uint32_t t = 0; t < rounds; ++t) cycles += arena.play(m, t);
    std::cout << m.name << ' ' << cycles << '\n';
    total += cycles;
  }
  std::cout << "total " << total << '\n';
  return 0;
}
