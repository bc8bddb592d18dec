#include "driver/results.h"

#include <algorithm>
#include <cassert>

#include "driver/battle.h"

void clear_results(battle_t& battle) {
  std::fill(battle.results.begin(), battle.results.end(), 0);
}

void accumulate_results(battle_t& battle) {
  const std::uint32_t n = battle.nwarriors;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint16_t v = pspace_get(*battle.saved_pspaces[k], 0);
    assert(v <= n);
    ++battle.results[k * (n + 1) + v];
  }
  if (battle.cycle_logging == 1) {
    // A lone warrior has no warrior 1 whose distance the line could show.
    const int position = n >= 2 ? battle.positions[1] : 0;
    *battle.out << position << ':' << pspace_get(*battle.saved_pspaces[0], 0) << '\n';
  }
}

void output_results(battle_t& battle) {
  const std::uint32_t n = battle.nwarriors;
  const auto& r = battle.results;
  std::ostream& out = *battle.out;
  if (n == 2 && battle.matrix == 0) {
    out << r[1] << ' ' << r[2] << '\n' << r[4] << ' ' << r[5] << '\n';
  } else {
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::int32_t* row = &r[k * (n + 1)];
      for (std::uint32_t c = 1; c <= n; ++c) out << row[c] << ' ';
      out << row[0] << '\n';
    }
  }
  out.flush();
}
