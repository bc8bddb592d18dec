// The warrior image: what the assembler makes of one source and the engine
// loads into core. Cells are in the instruction set's numbering, with both
// fields already reduced into the core the image was assembled for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "isa.h"

namespace skirmond {

struct warrior_t {
  std::optional<std::int32_t> pin;        // PIN operand as evaluated (unreduced), when the source gave one
  std::int32_t start = 0;                 // first cell to execute
  std::uint32_t coresize = 0;             // the core size the fields are reduced for
  std::string name;
  std::string version;
  std::string date;
  std::string author;
  std::vector<insn_t> code;               // the cells, as many as the warrior is long

  bool operator==(const warrior_t&) const = default;
};

// True when some cell of the image is LDP or STP: only then can a process of
// the warrior ever reach its p-space, since opcodes are copied within the
// core but never made.
[[nodiscard]] inline bool uses_pspace(const warrior_t& w) {
  for (const insn_t& cell : w.code) {
    const unsigned op = insn_opcode(cell.packed);
    if (op == static_cast<unsigned>(opcode::ldp) || op == static_cast<unsigned>(opcode::stp)) return true;
  }
  return false;
}

}  // namespace skirmond
