// The warrior image: what the assembler makes of one source and the engine
// loads into core. Cells are in the instruction set's numbering, with both
// fields already reduced into the core the image was assembled for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isa.h"

namespace skirmond {

inline constexpr std::int32_t pin_none = -1;
inline constexpr std::int32_t pin_given = -2;

struct warrior_t {
  std::int32_t pin = 0;                   // PIN operand as evaluated (unreduced)
  std::int32_t pin_status = 0;            // pin_none or pin_given
  std::int32_t length = 0;                // number of cells in code
  std::int32_t start = 0;                 // first cell to execute
  std::uint32_t coresize = 0;             // the core size the fields are reduced for
  std::string name;
  std::string version;
  std::string date;
  std::string author;
  std::vector<insn_t> code;               // empty when length is 0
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
