/*
 * Counts round outcomes in one flat table, n + 1 cells per warrior, which must be sized before the
 * first tally, and turns tables and round records into text.
 */
#include "driver/results.h"

#include <cassert>

namespace skirmond {

battle_result_t empty_result(std::uint32_t n) {
  battle_result_t result;
  result.warriors = n;
  result.table.assign(std::size_t{n} * (n + 1), 0);
  return result;
}

void tally_round(battle_result_t& result, std::span<const std::uint16_t> outcomes) {
  const std::uint32_t n = result.warriors;
  for (std::uint32_t k = 0; k < n; ++k) {
    // An outcome of n + 1 would pass for a death, and a larger one would land beyond this
    // warrior's row.
    assert(outcomes[k] <= n);
    // Survivors 1 .. n in columns 0 .. n - 1, a death (0) in column n.
    ++result.table[k * (n + 1) + (outcomes[k] == 0 ? n : outcomes[k] - 1u)];
  }
  ++result.rounds;
}

std::string format_results(const battle_result_t& result, bool matrix) {
  const std::uint32_t n = result.warriors;
  const auto& r = result.table;
  std::string out;
  const auto number = [&out](std::int32_t v, char end) {
    out += std::to_string(v);
    out += end;
  };
  // Two rows of three cells: indexes 2 and 5 hold the deaths and are left out, so rows 0 17 3 and
  // 3 17 0 print as 0 17 and 3 17.
  if (n == 2 && !matrix) {
    number(r[0], ' ');
    number(r[1], '\n');
    number(r[3], ' ');
    number(r[4], '\n');
  } else {
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::int32_t* row = &r[k * (n + 1)];
      for (std::uint32_t c = 0; c < n; ++c) number(row[c], ' ');
      number(row[n], '\n');
    }
  }
  return out;
}

std::string format_round(const round_record_t& record) {
  return std::to_string(record.cycles) + ':' + std::to_string(record.left) + ':' + std::to_string(record.position) +
         ':' + std::to_string(record.outcome) + '\n';
}

}  // namespace skirmond
