// The settings of a battle, which the assembler publishes to the warriors as
// predefined symbols and the engine and the battle run play by.
#pragma once

#include <algorithm>
#include <cstdint>

namespace skirmond {

struct settings_t {
  std::uint32_t coresize = 8000;  // cells in the core, 1 .. 65536
  std::int32_t cycles = 80000;    // cycles per warrior until a round is a tie
  std::uint32_t maxprocs = 8000;  // process limit per warrior
  std::int32_t maxlen = 100;      // longest warrior, in instructions
  std::uint32_t minsep = 100;     // least distance between two warriors' load addresses
  std::uint32_t warriors = 2;     // warriors in the battle (WARRIORS)
  std::uint32_t rounds = 1;       // rounds of the battle (ROUNDS)
  // Whether warriors may hold the p-space instructions LDP and STP. A hill
  // without p-space refuses such a warrior; the engine keeps every warrior's
  // p-space (and its cell 0, the last round's outcome) either way.
  bool pspace_allowed = true;
};

// Cells of each warrior's p-space: a sixteenth of the core, at least one.
constexpr std::uint32_t pspace_size_of(const settings_t& s) { return std::max<std::uint32_t>(s.coresize / 16, 1); }

// The largest core whose addresses and fields fit the 16-bit cells.
inline constexpr std::uint32_t max_coresize = 65536;

}  // namespace skirmond
