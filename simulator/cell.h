// Core cells as the simulator stores them, and the simulator's own numbering
// of opcodes, modifiers and addressing modes.
#pragma once

#include <cstdint>
#include <vector>

// An unsigned core address or field value, always in 0 .. coresize - 1.
using field_t = std::uint16_t;

// One core cell: two fields and the packed operation word.
//
//   packed:  15 14 | 13 ........ 9 | 8 .. 6   | 5 .. 3 | 2 .. 0
//            0  0  |    opcode     | modifier | B-mode | A-mode
//
// packed >> 6 is the operation number (opcode * 8 + modifier) the engine
// dispatches on. A cell of three zero words is DAT.F $0, $0.
struct insn_t {
  field_t a = 0;
  field_t b = 0;
  std::uint16_t packed = 0;
};
static_assert(sizeof(insn_t) == 6, "a core cell is three 16-bit words");

// Simulator opcode numbers.
enum class opcode : std::uint8_t {
  dat = 0, spl, mov, djn, add, jmz, sub, seq, sne, slt, jmn, jmp, nop, mul, mod, div, ldp, stp
};
inline constexpr int opcode_count = 18;

// Simulator modifier numbers.
enum class modifier : std::uint8_t { f = 0, a, b, ab, ba, x, i };
inline constexpr int modifier_count = 7;

// Simulator addressing-mode numbers.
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

static_assert(pack_insn(opcode::mov, modifier::i, mode::direct, mode::direct) == 0x0580);
static_assert(pack_insn(opcode::dat, modifier::f, mode::immediate, mode::immediate) == 0x0009);
static_assert(pack_insn(opcode::spl, modifier::b, mode::immediate, mode::direct) == 0x0281);
static_assert(pack_insn(opcode::add, modifier::ab, mode::immediate, mode::b_indirect) == 0x08D1);
static_assert(pack_insn(opcode::stp, modifier::i, mode::a_postinc, mode::a_postinc) == 0x23BF);

// One warrior of the warrior table: its converted cells (room for the maximum
// length), the number of valid cells and the offset execution starts from.
struct sim_warrior_t {
  std::vector<insn_t> code;
  std::int32_t length = 0;
  std::int32_t start = 0;
};

// The engine's record of one slot of the order of play. Its queue is the
// stretch of the shared process queue from head up to, not including, tail.
struct engine_warrior_t {
  insn_t** tail = nullptr;
  insn_t** head = nullptr;
  std::uint32_t nprocs = 0;
  engine_warrior_t* next = nullptr;
  engine_warrior_t* prev = nullptr;
  std::int32_t slot = 0;
};
