// The instruction step: operand evaluation and the effect of every operation
// on the core. The engine and the single-step test entry both run this code.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/isa.h"
#include "engine/buffer.h"
#include "engine/pspace.h"

namespace skirmond {

// sum - size when sum is at least size, else sum: the reduction of a sum
// below 2 * size into the core. Where the compiler has the builtin, the
// subtraction's own borrow decides, so the reduction is one subtraction and
// a conditional move on its flags; elsewhere a comparison gives the same.
#if defined(__has_builtin)
#if __has_builtin(__builtin_sub_overflow)
#define SIM_SUB_OVERFLOW_BUILTIN 1
#endif
#endif
template <class T>
[[gnu::always_inline]] constexpr T sim_reduce_once(T sum, T size) {
#if defined(SIM_SUB_OVERFLOW_BUILTIN)
  T reduced = 0;
  return __builtin_sub_overflow(sum, size, &reduced) ? sum : reduced;
#else
  return sum < size ? sum : sum - size;
#endif
}
#undef SIM_SUB_OVERFLOW_BUILTIN

// x + y reduced into the core, for a 32-bit sum below 2 * size: one
// conditional subtraction. Every address and field sum goes through here;
// size is at most 65536, so the sum never overflows.
// The result stays 32 bits wide so that indexing the core with it needs no
// further extension.
constexpr std::uint32_t core_wrap(std::uint32_t sum, std::uint32_t size) { return sim_reduce_once(sum, size); }

// A cell as the engine holds it in core: an instruction's three words and a
// fourth that is never read, so that a cell lies at eight times its address
// and every cell access takes one address computation fewer than with six
// bytes. It converts to and from insn_t, the cell everywhere else.
struct sim_cell_t {
  field_t a;
  field_t b;
  std::uint16_t packed;
  std::uint16_t spare;

  sim_cell_t() = default;
  constexpr sim_cell_t(field_t a_field, field_t b_field, std::uint16_t packed_word)
      : a(a_field), b(b_field), packed(packed_word), spare(0) {}
  constexpr sim_cell_t(const insn_t& c) : a(c.a), b(c.b), packed(c.packed), spare(0) {}  // NOLINT: converts
  constexpr operator insn_t() const { return insn_t{a, b, packed}; }                       // NOLINT: converts
};
static_assert(sizeof(sim_cell_t) == 8 && std::is_trivial_v<sim_cell_t>);

// The same for a core address that indexes the core, in a register as wide as
// a pointer so that indexing needs no extension.
constexpr std::size_t core_index(std::size_t sum, std::size_t size) { return sim_reduce_once(sum, size); }

// The table engine's core has two cells past its end, at addresses size and
// size + 1, whose packed words (0x4000 and 0x4001, which no cell in core
// holds) send a process to cells 0 and 1: its handlers then queue pc + 1 and
// pc + 2 without reducing them, and the reduction is left to the rare
// process that reaches the end.
inline constexpr std::size_t sim_past_end_cells = 2;

// What the engine needs of the core for one step, held in locals for a round.
struct sim_core_t {
  sim_cell_t* cells = nullptr;
  std::size_t size = 0;
  std::uint64_t magic = 0;  // reduce_magic(size), for MUL and LDP
  field_t two = 0;          // 2 mod size, the distance of a skip
};

// How the executing process goes on.
enum class outcome : std::uint8_t {
  next,   // at the executing cell + 1
  skip,   // at the executing cell + 2
  jump,   // at the A-target
  split,  // at the executing cell + 1, and a new process at the A-target
  die,    // the process ends
};

// The outcome of one step with the addresses to queue: next for every outcome
// but die, spawn (the A-target) for a split.
struct sim_step_t {
  outcome kind = outcome::next;
  field_t next = 0;
  field_t spawn = 0;
};

// An evaluated operand: the designated cell, the two fields captured from it,
// and the whole cell as captured, which MOV.I copies with one store (its
// packed word is the cell's still: operand evaluation changes fields only).
// A step that never reads the whole cell leaves its load out.
struct operand_t {
  std::size_t target;
  std::uint64_t cell;
  field_t a;
  field_t b;
};

// Evaluates one operand of the instruction at pc whose copy is ir: n is the
// operand's field in ir, m its addressing mode number. Applies the pre-decrement
// before the target is chosen and the post-increment after the values are
// captured, so a post-increment whose pointer is its own target captures the
// old value.
[[gnu::always_inline]] inline operand_t sim_operand(sim_cell_t* core, std::size_t size, std::size_t pc,
                                                  const sim_cell_t& ir, field_t n, unsigned m) {
  if (m == static_cast<unsigned>(mode::immediate)) return {pc, std::bit_cast<std::uint64_t>(ir), ir.a, ir.b};
  const std::size_t p = core_index(pc + n, size);
  sim_cell_t& ptr = core[p];
  std::size_t t = p;
  switch (static_cast<mode>(m)) {
    case mode::direct:
    case mode::immediate:
      break;
    case mode::b_indirect:
      t = core_index(p + ptr.b, size);
      break;
    case mode::a_indirect:
      t = core_index(p + ptr.a, size);
      break;
    // The target comes from the decremented value as computed, which the
    // compiler knows to lie below the core size, not from the field stored.
    case mode::b_predec: {
      const std::size_t v = core_index(ptr.b + size - 1, size);
      ptr.b = static_cast<field_t>(v);
      t = core_index(p + v, size);
      break;
    }
    case mode::a_predec: {
      const std::size_t v = core_index(ptr.a + size - 1, size);
      ptr.a = static_cast<field_t>(v);
      t = core_index(p + v, size);
      break;
    }
    case mode::b_postinc: {
      const field_t old = ptr.b;
      t = core_index(p + old, size);
      const operand_t r{t, std::bit_cast<std::uint64_t>(core[t]), core[t].a, core[t].b};
      ptr.b = static_cast<field_t>(core_index(old + std::size_t{1}, size));
      return r;
    }
    case mode::a_postinc: {
      const field_t old = ptr.a;
      t = core_index(p + old, size);
      const operand_t r{t, std::bit_cast<std::uint64_t>(core[t]), core[t].a, core[t].b};
      ptr.a = static_cast<field_t>(core_index(old + std::size_t{1}, size));
      return r;
    }
  }
  return {t, std::bit_cast<std::uint64_t>(core[t]), core[t].a, core[t].b};
}

// Writes d / s, or d mod s, into dst; false when s is 0, which leaves dst as
// it was. The one place where a division by zero is decided.
template <bool remainder>
[[nodiscard]] inline bool sim_divide(field_t& dst, field_t d, field_t s) {
  if (s == 0) return false;
  dst = static_cast<field_t>(remainder ? d % s : d / s);
  return true;
}

constexpr unsigned sim_operation(opcode op, modifier mod) {
  return static_cast<unsigned>(op) * 8u + static_cast<unsigned>(mod);
}

// True for the modes whose evaluation changes nothing in core ($ # @ *).
constexpr bool sim_mode_is_pure(unsigned m) {
  return m == static_cast<unsigned>(mode::direct) || m == static_cast<unsigned>(mode::immediate) ||
         m == static_cast<unsigned>(mode::b_indirect) || m == static_cast<unsigned>(mode::a_indirect);
}

// The packed word (bits 0-13) of the representative whose step behaves
// exactly like packed's: operations that the step below treats alike share
// one, and so do the B-modes of DAT, SPL, JMP and NOP and the A-modes of DAT
// and NOP whose target and values those operations never use (only the side
// effects of < > { } count there). Bits 14-15 are ignored. The table engine
// dispatches on this word (docs/engine.md).
constexpr std::uint16_t sim_dispatch_word(std::uint16_t packed) {
  const auto o = [](opcode x) { return static_cast<unsigned>(x); };
  const auto m = [](modifier x) { return static_cast<unsigned>(x); };
  const unsigned op = (packed >> 9) & 0x1Fu;
  const unsigned mod = insn_modifier(packed);
  unsigned am = insn_amode(packed);
  unsigned bm = insn_bmode(packed);
  const auto is = [op, o](opcode x) { return op == o(x); };

  unsigned operation = o(opcode::nop) * 8u;
  if (op >= static_cast<unsigned>(opcode_count)) {
    // Opcodes the conversion never produces continue, as NOP does.
  } else if (is(opcode::dat) || is(opcode::spl)) {
    operation = op * 8u;
  } else if (mod == 7) {
    // So does modifier 7 of every other opcode.
  } else if (is(opcode::add) || is(opcode::sub) || is(opcode::mul) || is(opcode::div) || is(opcode::mod) ||
             is(opcode::slt)) {
    operation = op * 8u + (mod == m(modifier::i) ? m(modifier::f) : mod);
  } else if (is(opcode::jmz) || is(opcode::jmn) || is(opcode::djn)) {
    const unsigned group = mod == m(modifier::a) || mod == m(modifier::ba)   ? m(modifier::a)
                           : mod == m(modifier::b) || mod == m(modifier::ab) ? m(modifier::b)
                                                                             : m(modifier::f);
    operation = op * 8u + group;
  } else if (is(opcode::ldp) || is(opcode::stp)) {
    const bool as_b = mod == m(modifier::f) || mod == m(modifier::x) || mod == m(modifier::i);
    operation = op * 8u + (as_b ? m(modifier::b) : mod);
  } else if (is(opcode::jmp)) {
    operation = o(opcode::jmp) * 8u;
  } else if (!is(opcode::nop)) {
    operation = op * 8u + mod;  // MOV, SEQ and SNE: every modifier differs
  }
  const unsigned kept = operation >> 3;
  const bool b_unused =
      kept == o(opcode::dat) || kept == o(opcode::spl) || kept == o(opcode::jmp) || kept == o(opcode::nop);
  const bool a_unused = kept == o(opcode::dat) || kept == o(opcode::nop);
  if (b_unused && sim_mode_is_pure(bm)) bm = 0;
  if (a_unused && sim_mode_is_pure(am)) am = 0;
  return static_cast<std::uint16_t>((operation << 6) | (bm << 3) | am);
}
static_assert(sim_dispatch_word(0x0009) == 0x0000, "DAT.F #, # behaves as DAT.F $, $");
static_assert(sim_dispatch_word(pack_insn(opcode::add, modifier::i, mode::immediate, mode::direct)) ==
              pack_insn(opcode::add, modifier::f, mode::immediate, mode::direct));

// An operation or mode left to the cell: the step reads it from the packed word.
inline constexpr int sim_from_cell = -1;

// Both operands of the instruction at pc whose copy is ir, A first, then B,
// whose side effects are all in core before the operation runs. The modes
// come from ir unless fixed by the template arguments (the table engine's
// handlers of hot words fix both).
template <int AMode = sim_from_cell, int BMode = sim_from_cell>
[[gnu::always_inline]] inline void sim_evaluate(const sim_core_t& c, std::size_t pc, const sim_cell_t& ir, operand_t& ao,
                                                operand_t& bo) {
  const unsigned amode = AMode == sim_from_cell ? insn_amode(ir.packed) : static_cast<unsigned>(AMode);
  const unsigned bmode = BMode == sim_from_cell ? insn_bmode(ir.packed) : static_cast<unsigned>(BMode);
  ao = sim_operand(c.cells, c.size, pc, ir, ir.a, amode);
  bo = sim_operand(c.cells, c.size, pc, ir, ir.b, bmode);
}

// Performs the operation of the instruction at pc whose copy is ir, on its
// evaluated operands, for a warrior whose p-space is ps, and turns the outcome
// into the addresses to queue.
//
// This and the operand evaluation above are the product's inner loop: a
// change here needs a figure from bench/ (cycles per second and host
// instructions per simulated cycle) before and after. Operand values are
// captured once, and one switch on the operation number leads to short cases
// that all end at the one place that turns the outcome into the addresses to
// queue. It is always inlined, so the engine keeps the core and the operands
// in registers.
//
// With the default the operation comes from ir (the plain engine). The
// table engine instantiates it once per operation that behaves differently
// (see sim_dispatch_word): with a constant the compiler folds the switch away
// and only that case's code is left, so every opcode's semantics stay written
// once, here.
template <int Operation = sim_from_cell, bool wrap_next = true>
[[gnu::always_inline]] inline sim_step_t sim_operate(const sim_core_t& c, std::size_t pc, const sim_cell_t& ir,
                                                     const operand_t& ao, const operand_t& bo, pspace_t& ps) {
  using enum opcode;
  using enum modifier;
  sim_cell_t* const core = c.cells;
  const auto size = static_cast<std::uint32_t>(c.size);
  const field_t a_a = ao.a, a_b = ao.b, b_a = bo.a, b_b = bo.b;
  sim_cell_t& dst = core[bo.target];

  const auto plus = [size](field_t d, field_t s) { return static_cast<field_t>(core_wrap(std::uint32_t{d} + s, size)); };
  const auto minus = [size](field_t d, field_t s) {
    return static_cast<field_t>(core_wrap(std::uint32_t{d} + (size - s), size));
  };
  const auto times = [&c](field_t d, field_t s) {
    return static_cast<field_t>(reduce_by(std::uint32_t{d} * s, c.magic, c.size));
  };
  const auto decr = [size](field_t v) { return static_cast<field_t>(core_wrap(std::uint32_t{v} + size - 1, size)); };
  // A p-space cell may hold a survivor count as large as the core size.
  const auto load = [&c, &ps](field_t index) {
    return static_cast<field_t>(reduce_by(pspace_get(ps, index), c.magic, c.size));
  };

  outcome o = outcome::next;
  switch (Operation == sim_from_cell ? insn_operation(ir.packed) : static_cast<unsigned>(Operation)) {
    // DAT and SPL decide by the opcode alone, whatever the modifier.
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
      o = outcome::die;
      break;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
      o = outcome::split;
      break;

    case sim_operation(mov, a): dst.a = a_a; break;
    case sim_operation(mov, b): dst.b = a_b; break;
    case sim_operation(mov, ab): dst.b = a_a; break;
    case sim_operation(mov, ba): dst.a = a_b; break;
    case sim_operation(mov, f): dst.a = a_a; dst.b = a_b; break;
    case sim_operation(mov, x): dst.b = a_a; dst.a = a_b; break;
    case sim_operation(mov, i):
      // One store of the cell as captured (its spare word is never read).
      dst = std::bit_cast<sim_cell_t>(ao.cell);
      break;

    case sim_operation(add, a): dst.a = plus(b_a, a_a); break;
    case sim_operation(add, b): dst.b = plus(b_b, a_b); break;
    case sim_operation(add, ab): dst.b = plus(b_b, a_a); break;
    case sim_operation(add, ba): dst.a = plus(b_a, a_b); break;
    case sim_operation(add, f):
    case sim_operation(add, i): dst.a = plus(b_a, a_a); dst.b = plus(b_b, a_b); break;
    case sim_operation(add, x): dst.b = plus(b_b, a_a); dst.a = plus(b_a, a_b); break;

    case sim_operation(sub, a): dst.a = minus(b_a, a_a); break;
    case sim_operation(sub, b): dst.b = minus(b_b, a_b); break;
    case sim_operation(sub, ab): dst.b = minus(b_b, a_a); break;
    case sim_operation(sub, ba): dst.a = minus(b_a, a_b); break;
    case sim_operation(sub, f):
    case sim_operation(sub, i): dst.a = minus(b_a, a_a); dst.b = minus(b_b, a_b); break;
    case sim_operation(sub, x): dst.b = minus(b_b, a_a); dst.a = minus(b_a, a_b); break;

    case sim_operation(mul, a): dst.a = times(b_a, a_a); break;
    case sim_operation(mul, b): dst.b = times(b_b, a_b); break;
    case sim_operation(mul, ab): dst.b = times(b_b, a_a); break;
    case sim_operation(mul, ba): dst.a = times(b_a, a_b); break;
    case sim_operation(mul, f):
    case sim_operation(mul, i): dst.a = times(b_a, a_a); dst.b = times(b_b, a_b); break;
    case sim_operation(mul, x): dst.b = times(b_b, a_a); dst.a = times(b_a, a_b); break;

    case sim_operation(div, a): if (!sim_divide<false>(dst.a, b_a, a_a)) o = outcome::die; break;
    case sim_operation(div, b): if (!sim_divide<false>(dst.b, b_b, a_b)) o = outcome::die; break;
    case sim_operation(div, ab): if (!sim_divide<false>(dst.b, b_b, a_a)) o = outcome::die; break;
    case sim_operation(div, ba): if (!sim_divide<false>(dst.a, b_a, a_b)) o = outcome::die; break;
    case sim_operation(div, f):
    case sim_operation(div, i): {
      const bool ok_a = sim_divide<false>(dst.a, b_a, a_a);
      const bool ok_b = sim_divide<false>(dst.b, b_b, a_b);
      if (!ok_a || !ok_b) o = outcome::die;
      break;
    }
    case sim_operation(div, x): {
      const bool ok_b = sim_divide<false>(dst.b, b_b, a_a);
      const bool ok_a = sim_divide<false>(dst.a, b_a, a_b);
      if (!ok_a || !ok_b) o = outcome::die;
      break;
    }

    case sim_operation(mod, a): if (!sim_divide<true>(dst.a, b_a, a_a)) o = outcome::die; break;
    case sim_operation(mod, b): if (!sim_divide<true>(dst.b, b_b, a_b)) o = outcome::die; break;
    case sim_operation(mod, ab): if (!sim_divide<true>(dst.b, b_b, a_a)) o = outcome::die; break;
    case sim_operation(mod, ba): if (!sim_divide<true>(dst.a, b_a, a_b)) o = outcome::die; break;
    case sim_operation(mod, f):
    case sim_operation(mod, i): {
      const bool ok_a = sim_divide<true>(dst.a, b_a, a_a);
      const bool ok_b = sim_divide<true>(dst.b, b_b, a_b);
      if (!ok_a || !ok_b) o = outcome::die;
      break;
    }
    case sim_operation(mod, x): {
      const bool ok_b = sim_divide<true>(dst.b, b_b, a_a);
      const bool ok_a = sim_divide<true>(dst.a, b_a, a_b);
      if (!ok_a || !ok_b) o = outcome::die;
      break;
    }

    case sim_operation(seq, a): if (a_a == b_a) o = outcome::skip; break;
    case sim_operation(seq, b): if (a_b == b_b) o = outcome::skip; break;
    case sim_operation(seq, ab): if (a_a == b_b) o = outcome::skip; break;
    case sim_operation(seq, ba): if (a_b == b_a) o = outcome::skip; break;
    case sim_operation(seq, f): if (a_a == b_a && a_b == b_b) o = outcome::skip; break;
    case sim_operation(seq, x): if (a_a == b_b && a_b == b_a) o = outcome::skip; break;
    case sim_operation(seq, i):
      if (a_a == b_a && a_b == b_b && core[ao.target].packed == dst.packed) o = outcome::skip;
      break;

    case sim_operation(sne, a): if (a_a != b_a) o = outcome::skip; break;
    case sim_operation(sne, b): if (a_b != b_b) o = outcome::skip; break;
    case sim_operation(sne, ab): if (a_a != b_b) o = outcome::skip; break;
    case sim_operation(sne, ba): if (a_b != b_a) o = outcome::skip; break;
    case sim_operation(sne, f): if (a_a != b_a || a_b != b_b) o = outcome::skip; break;
    case sim_operation(sne, x): if (a_a != b_b || a_b != b_a) o = outcome::skip; break;
    case sim_operation(sne, i):
      if (a_a != b_a || a_b != b_b || core[ao.target].packed != dst.packed) o = outcome::skip;
      break;

    case sim_operation(slt, a): if (a_a < b_a) o = outcome::skip; break;
    case sim_operation(slt, b): if (a_b < b_b) o = outcome::skip; break;
    case sim_operation(slt, ab): if (a_a < b_b) o = outcome::skip; break;
    case sim_operation(slt, ba): if (a_b < b_a) o = outcome::skip; break;
    case sim_operation(slt, f):
    case sim_operation(slt, i): if (a_a < b_a && a_b < b_b) o = outcome::skip; break;
    case sim_operation(slt, x): if (a_a < b_b && a_b < b_a) o = outcome::skip; break;

    case sim_operation(jmp, a): case sim_operation(jmp, b): case sim_operation(jmp, ab):
    case sim_operation(jmp, ba): case sim_operation(jmp, f): case sim_operation(jmp, x):
    case sim_operation(jmp, i):
      o = outcome::jump;
      break;

    case sim_operation(jmz, a):
    case sim_operation(jmz, ba): if (b_a == 0) o = outcome::jump; break;
    case sim_operation(jmz, b):
    case sim_operation(jmz, ab): if (b_b == 0) o = outcome::jump; break;
    case sim_operation(jmz, f): case sim_operation(jmz, x):
    case sim_operation(jmz, i): if (b_a == 0 && b_b == 0) o = outcome::jump; break;

    case sim_operation(jmn, a):
    case sim_operation(jmn, ba): if (b_a != 0) o = outcome::jump; break;
    case sim_operation(jmn, b):
    case sim_operation(jmn, ab): if (b_b != 0) o = outcome::jump; break;
    case sim_operation(jmn, f): case sim_operation(jmn, x):
    case sim_operation(jmn, i): if (b_a != 0 || b_b != 0) o = outcome::jump; break;

    // DJN decrements the field as it is in core now but decides from the
    // captured value: a captured 1 falls through, a captured 0 jumps.
    case sim_operation(djn, a):
    case sim_operation(djn, ba):
      dst.a = decr(dst.a);
      if (b_a != 1) o = outcome::jump;
      break;
    case sim_operation(djn, b):
    case sim_operation(djn, ab):
      dst.b = decr(dst.b);
      if (b_b != 1) o = outcome::jump;
      break;
    case sim_operation(djn, f): case sim_operation(djn, x):
    case sim_operation(djn, i):
      dst.a = decr(dst.a);
      dst.b = decr(dst.b);
      if (b_a != 1 || b_b != 1) o = outcome::jump;
      break;

    case sim_operation(ldp, a): dst.a = load(a_a); break;
    case sim_operation(ldp, ab): dst.b = load(a_a); break;
    case sim_operation(ldp, ba): dst.a = load(a_b); break;
    case sim_operation(ldp, b): case sim_operation(ldp, f): case sim_operation(ldp, x):
    case sim_operation(ldp, i): dst.b = load(a_b); break;

    case sim_operation(stp, a): pspace_set(ps, b_a, a_a); break;
    case sim_operation(stp, ab): pspace_set(ps, b_b, a_a); break;
    case sim_operation(stp, ba): pspace_set(ps, b_a, a_b); break;
    case sim_operation(stp, b): case sim_operation(stp, f): case sim_operation(stp, x):
    case sim_operation(stp, i): pspace_set(ps, b_b, a_b); break;

    // NOP, and operation numbers the conversion never produces, only continue.
    default:
      break;
  }

  // With wrap_next false, the next and skip addresses are left unreduced: the
  // two cells past the end of core (sim_past_end_cells) send them to cells 0
  // and 1.
  const auto after = static_cast<field_t>(wrap_next ? core_index(pc + 1, c.size) : pc + 1);
  const auto target = static_cast<field_t>(ao.target);
  switch (o) {
    case outcome::next: return {o, after, 0};
    case outcome::skip: return {o, static_cast<field_t>(wrap_next ? core_index(pc + c.two, c.size) : pc + c.two), 0};
    case outcome::jump: return {o, target, 0};
    case outcome::split: return {o, after, target};
    case outcome::die: break;
  }
  return {outcome::die, 0, 0};
}

// Executes the instruction at pc for a warrior whose p-space is ps: the cell
// is copied once, then its operands are evaluated and its operation performed.
[[gnu::always_inline]] inline sim_step_t sim_exec(const sim_core_t& c, field_t pc, pspace_t& ps) {
  const sim_cell_t ir = c.cells[pc];
  operand_t ao;
  operand_t bo;
  sim_evaluate(c, pc, ir, ao, bo);
  return sim_operate(c, pc, ir, ao, bo, ps);
}

}  // namespace skirmond
