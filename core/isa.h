// The instruction set, in the one numbering the assembler emits and the engine
// runs: opcodes, modifiers and addressing modes, their names, a line on what
// each opcode does, and the core cell that holds one instruction.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace skirmond {

// An unsigned core address or field value, always in 0 .. coresize - 1.
using field_t = std::uint16_t;

enum class opcode : std::uint8_t {
  dat = 0, spl, mov, djn, add, jmz, sub, seq, sne, slt, jmn, jmp, nop, mul, mod, div, ldp, stp
};
inline constexpr int opcode_count = 18;

enum class modifier : std::uint8_t { f = 0, a, b, ab, ba, x, i };
inline constexpr int modifier_count = 7;

enum class mode : std::uint8_t {
  direct = 0,    // $
  immediate,     // #
  b_indirect,    // @
  b_predec,      // <
  b_postinc,     // >
  a_indirect,    // *
  a_predec,      // {
  a_postinc,     // }
};
inline constexpr int mode_count = 8;

// One opcode's name and what it does, by opcode number.
struct opcode_info_t {
  std::string_view name;
  std::string_view meaning;
};
inline constexpr std::array<opcode_info_t, opcode_count> opcode_info = {{
    {"DAT", "ends the process that executes it"},
    {"SPL", "goes on at the next cell and starts a new process at the A-target"},
    {"MOV", "copies the A-value (or the whole A-cell) into the B-target"},
    {"DJN", "decrements the B-target and jumps to the A-target unless it became zero"},
    {"ADD", "adds the A-value to the B-target"},
    {"JMZ", "jumps to the A-target when the B-value is zero"},
    {"SUB", "subtracts the A-value from the B-target"},
    {"SEQ", "skips the next cell when the A- and B-values are equal (also written CMP)"},
    {"SNE", "skips the next cell when the A- and B-values differ"},
    {"SLT", "skips the next cell when the A-value is less than the B-value"},
    {"JMN", "jumps to the A-target when the B-value is not zero"},
    {"JMP", "jumps to the A-target"},
    {"NOP", "does nothing and goes on at the next cell"},
    {"MUL", "multiplies the B-target by the A-value"},
    {"MOD", "replaces the B-target by its remainder by the A-value; zero ends the process"},
    {"DIV", "divides the B-target by the A-value; zero ends the process"},
    {"LDP", "loads the p-space cell the A-value names into the B-target"},
    {"STP", "stores the A-value into the p-space cell the B-value names"},
}};

inline constexpr std::array<std::string_view, modifier_count> modifier_names = {"F", "A", "B", "AB", "BA", "X", "I"};

// The character of each mode, by mode number.
inline constexpr std::string_view mode_chars = "$#@<>*{}";
static_assert(mode_chars.size() == mode_count);

// One core cell: two fields and the packed operation word.
//
//   packed:  15 14 | 13 ........ 9 | 8 .. 6   | 5 .. 3 | 2 .. 0
//            0  0  |    opcode     | modifier | B-mode | A-mode
//
// packed >> 6 is the operation number (opcode * 8 + modifier) the engine
// dispatches on. A cell of three zero words is DAT.F $0, $0. The cell has no
// default member values so that a large block of cells can be obtained without
// touching its memory; write insn_t{} for a zeroed cell.
struct insn_t {
  field_t a;
  field_t b;
  std::uint16_t packed;
  friend constexpr bool operator==(const insn_t&, const insn_t&) = default;
};
static_assert(sizeof(insn_t) == 6, "a core cell is three 16-bit words");
static_assert(std::is_trivial_v<insn_t>);

constexpr std::uint16_t pack_insn(opcode op, modifier mod, mode amode, mode bmode) {
  return static_cast<std::uint16_t>(
      ((static_cast<unsigned>(op) * 8u + static_cast<unsigned>(mod)) << 6) |
      (static_cast<unsigned>(bmode) << 3) | static_cast<unsigned>(amode));
}
constexpr unsigned insn_operation(std::uint16_t packed) { return (packed >> 6) & 0xFFu; }
constexpr unsigned insn_opcode(std::uint16_t packed) { return (packed >> 9) & 0x1Fu; }
constexpr unsigned insn_modifier(std::uint16_t packed) { return (packed >> 6) & 7u; }
constexpr unsigned insn_bmode(std::uint16_t packed) { return (packed >> 3) & 7u; }
constexpr unsigned insn_amode(std::uint16_t packed) { return packed & 7u; }

// Bits 0-13 of a packed word; a cell in core never has bits 14-15 set.
inline constexpr std::uint16_t packed_mask = 0x3FFF;

static_assert(pack_insn(opcode::mov, modifier::i, mode::direct, mode::direct) == 0x0580);
static_assert(pack_insn(opcode::dat, modifier::f, mode::immediate, mode::immediate) == 0x0009);
static_assert(pack_insn(opcode::spl, modifier::b, mode::immediate, mode::direct) == 0x0281);
static_assert(pack_insn(opcode::add, modifier::ab, mode::immediate, mode::b_indirect) == 0x08D1);
static_assert(pack_insn(opcode::stp, modifier::i, mode::a_postinc, mode::a_postinc) == 0x23BF);

// The cell in the load-file notation, "MOV.I $0, $1". With a core size, a
// field above half the core is shown as its negative counterpart ($-1 rather
// than $7999), which assembles back to the same cell; with 0 fields show as
// they are. Opcode numbers the set does not hold show as NOP, modifier 7 as F.
[[nodiscard]] std::string insn_text(const insn_t& cell, std::uint32_t coresize = 0);

}  // namespace skirmond
