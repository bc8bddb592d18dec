// The warrior image: what the assembler hands to the rest of the system for
// one source file. Values are relative to the first instruction and already
// reduced modulo the core size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One assembled instruction. op is opcode * 8 + modifier in the assembler's
// numbering (opname, modname); the mode codes are the positions in "#$@<>*{}"
// for 0-4, and (position - 3) | 0x80 for the A-field modes * { }.
struct asm_insn_t {
  std::int32_t a_value = 0;
  std::int32_t b_value = 0;
  std::uint8_t op = 0;
  std::uint8_t a_mode = 0;
  std::uint8_t b_mode = 0;
};

inline constexpr std::int32_t pin_none = -1;
inline constexpr std::int32_t pin_given = -2;

struct warrior_t {
  std::int32_t pin = 0;                   // PIN operand as evaluated (unreduced)
  std::int32_t pin_status = 0;            // pin_none or pin_given
  std::int32_t length = 0;                // number of instructions in code
  std::int32_t start = 0;                 // first instruction to execute
  std::string name;
  std::string version;
  std::string date;
  std::optional<std::string> load_name;   // never filled by the assembler
  std::string author;
  std::vector<asm_insn_t> code;           // empty when length is 0
};
