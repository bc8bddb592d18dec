// Core cells as the simulator stores them, and the simulator's own numbering
// of opcodes, modifiers and addressing modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

struct pspace_t;

// An unsigned core address or field value, always in 0 .. coresize - 1.
using field_t = std::uint16_t;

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
};
static_assert(sizeof(insn_t) == 6, "a core cell is three 16-bit words");
static_assert(std::is_trivial_v<insn_t>);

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

// A fixed-size block of elements owned by the battle, obtained once and never
// resized. Elements of a trivial type are left uninitialised, so a huge block
// that the operating system grants lazily costs nothing until it is used.
template <class T>
struct buffer_t {
  std::unique_ptr<T[]> cells;
  std::size_t count = 0;

  T* data() const { return cells.get(); }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T* begin() const { return cells.get(); }
  T* end() const { return cells.get() + count; }
  T& operator[](std::size_t i) const { return cells[i]; }
};

// Replaces the buffer's block with one of n elements, followed by room for
// `spare` more past its end that belong to its user (the engine runs a chain
// of cycles on into that room instead of testing for the end of the process
// queue); false (and the buffer left empty) when the memory cannot be had.
// Never throws.
template <class T>
[[nodiscard]] bool buffer_alloc(buffer_t<T>& buffer, std::size_t n, std::size_t spare = 0) {
  buffer.cells.reset();
  buffer.count = 0;
  if (n == 0) return true;
  if (spare > SIZE_MAX / sizeof(T) || n > SIZE_MAX / sizeof(T) - spare) return false;
  buffer.cells.reset(new (std::nothrow) T[n + spare]);
  if (!buffer.cells) return false;
  buffer.count = n;
  return true;
}

// Remainder by a fixed divisor without a division instruction: with
// magic = reduce_magic(d), reduce_by(x, magic, d) is x mod d for every 32-bit x
// and every divisor d from 1 to 2^32 - 1. The low 64 bits of magic * x hold the
// fraction x / d; multiplying that fraction by d gives the remainder in the
// high word. For d = 1 the magic wraps to 0, which yields 0 as it should.
constexpr std::uint64_t reduce_magic(std::uint32_t d) { return UINT64_MAX / d + 1; }
constexpr std::uint32_t reduce_by(std::uint32_t x, std::uint64_t magic, std::uint32_t d) {
  const std::uint64_t fraction = magic * x;
  return static_cast<std::uint32_t>((static_cast<unsigned __int128>(fraction) * d) >> 64);
}
static_assert(reduce_by(17, reduce_magic(5), 5) == 2);
static_assert(reduce_by(0xFFFFFFFFu, reduce_magic(65536), 65536) == 65535);
static_assert(reduce_by(0xFFFFFFFFu, reduce_magic(8000), 8000) == 0xFFFFFFFFu % 8000);
static_assert(reduce_by(12345, reduce_magic(1), 1) == 0);

// One warrior of the warrior table: its converted cells (room for the maximum
// length), the number of valid cells and the offset execution starts from.
struct sim_warrior_t {
  buffer_t<insn_t> code;
  std::int32_t length = 0;
  std::int32_t start = 0;
};

// The engine's record of one slot of the order of play. Its queue is the
// stretch of the shared process queue from head up to, not including, tail;
// each entry is the core address of a process's next instruction.
struct engine_warrior_t {
  field_t* tail = nullptr;
  field_t* head = nullptr;
  std::uint32_t nprocs = 0;
  engine_warrior_t* next = nullptr;
  engine_warrior_t* prev = nullptr;
  std::int32_t slot = 0;
  pspace_t* pspace = nullptr;  // the slot's p-space for LDP and STP
};
