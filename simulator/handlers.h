// The handlers of the table engine (dispatch.cpp): one for every operation
// and mode pair that behaves differently, each the step of step.h with the
// operation and both modes fixed, so the compiler drops the switches of the
// plain engine. The handlers of each opcode are instantiated in their own
// source file (handlers_*.cpp, through handlers.inc), so that the many small
// functions compile in parallel; each exports the 512 handlers of its opcode,
// one per modifier and mode pair.
//
// A handler that ends its cycle normally takes the next warrior's process and
// calls that instruction's handler as its last act, which an optimising
// compiler turns into a jump, so a chain of cycles runs without returning to
// the engine's loop. A chain ends at a warrior's last death, at a split the
// early-end test must follow and after at most sim_chain_limit cycles, which
// also bounds the stack should a compiler keep the calls.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "simulator/cell.h"
#include "simulator/step.h"

// Builds that may keep every call (no optimisation, the address sanitizer)
// end their chains often.
#if defined(__SANITIZE_ADDRESS__)
#define SIM_CALLS_MAY_STAY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_CALLS_MAY_STAY 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(__NO_INLINE__) && !defined(SIM_CALLS_MAY_STAY)
inline constexpr std::uint64_t sim_chain_limit = 4096;
#else
inline constexpr std::uint64_t sim_chain_limit = 16;
#endif
#undef SIM_CALLS_MAY_STAY

// Why a chain ended: its cycles were spent, the executing warrior's last
// process died, or a split (whose new process is already queued) needs the
// early-end test.
enum class sim_event_t : std::uint8_t { chunk_done, died, split };

// What the handlers need beyond the core, pc and the executing warrior, and
// what they report when the chain ends. The cycles left in the chain live
// here rather than in an argument: a handler counts them down in memory, which
// leaves one more register for its step.
struct sim_context_t {
  std::uint64_t magic;  // reduce_magic(size), for MUL and LDP
  field_t two;          // 2 mod size
  field_t* queue_begin;
  field_t* queue_end;
  std::uint32_t maxprocs;
  // A split ends the chain for the early-end test while fewer than this many
  // of the chain's cycles are left (the budget is then below the point where
  // every share may be spent); 0 when no split in the chain needs the test.
  std::uint64_t split_stop = 0;
  std::uint64_t left = 0;  // cycles of the chain not completed (the chain's length when it starts)
  sim_event_t event = sim_event_t::chunk_done;
};

using sim_handler_t = engine_warrior_t* (*)(insn_t*, std::uint32_t, std::uint32_t, engine_warrior_t*, sim_context_t&);

// The handlers of the 512 packed words of one opcode number, indexed by the
// low nine bits (modifier and modes). Each opcode's slice is defined in the
// handlers_*.cpp file of its group.
struct sim_slice_t {
  sim_handler_t handlers[512];
};
extern const sim_slice_t sim_slice_dat, sim_slice_spl, sim_slice_mov, sim_slice_djn, sim_slice_add, sim_slice_jmz,
    sim_slice_sub, sim_slice_seq, sim_slice_sne, sim_slice_slt, sim_slice_jmn, sim_slice_jmp, sim_slice_nop,
    sim_slice_mul, sim_slice_mod, sim_slice_div, sim_slice_ldp, sim_slice_stp;

// The slice of every opcode number the five bits can hold; the numbers above
// 17 run as NOP whatever the modifier, as NOP itself does.
inline constexpr const sim_handler_t* sim_handler_slices[32] = {
    sim_slice_dat.handlers, sim_slice_spl.handlers, sim_slice_mov.handlers, sim_slice_djn.handlers,
    sim_slice_add.handlers, sim_slice_jmz.handlers, sim_slice_sub.handlers, sim_slice_seq.handlers,
    sim_slice_sne.handlers, sim_slice_slt.handlers, sim_slice_jmn.handlers, sim_slice_jmp.handlers,
    sim_slice_nop.handlers, sim_slice_mul.handlers, sim_slice_mod.handlers, sim_slice_div.handlers,
    sim_slice_ldp.handlers, sim_slice_stp.handlers, sim_slice_nop.handlers, sim_slice_nop.handlers,
    sim_slice_nop.handlers, sim_slice_nop.handlers, sim_slice_nop.handlers, sim_slice_nop.handlers,
    sim_slice_nop.handlers, sim_slice_nop.handlers, sim_slice_nop.handlers, sim_slice_nop.handlers,
    sim_slice_nop.handlers, sim_slice_nop.handlers, sim_slice_nop.handlers, sim_slice_nop.handlers,
};

// The handler of every packed word, gathered from the slices when the
// program starts and never changed after; one load finds a cell's handler.
extern const std::array<sim_handler_t, 0x4000> sim_handler_table;

// The handler of a packed word. Bits 14-15 are always 0 in core: loading
// clears them and no operation sets them, so the word indexes the table as it
// is, which keeps a masking step off the path from one cell to the next.
[[gnu::always_inline]] inline sim_handler_t sim_handler(std::uint16_t packed) {
  assert(packed < sim_handler_table.size());
  return sim_handler_table[packed];
}

// One cycle of the representative packed word `word` (see sim_dispatch_word)
// for warrior w at pc, then the rest of the chain. Returns the warrior whose
// cycle ended the chain, with the reason in x.
template <std::uint16_t word>
engine_warrior_t* sim_handle(insn_t* cells, std::uint32_t size, std::uint32_t pc, engine_warrior_t* w,
                             sim_context_t& x) {
  // Where the next warrior's process waits is known before this step: no
  // instruction moves a queue's head. (The entry itself is read after the
  // step, which may have just written it when a lone warrior plays.)
  field_t* const next_entry = w->next->head;
  const sim_core_t core{cells, size, x.magic, x.two};
  const insn_t ir = cells[pc];
  operand_t ao;
  operand_t bo;
  sim_evaluate<insn_amode(word), insn_bmode(word)>(core, pc, ir, ao, bo);
  const sim_step_t s = sim_operate<insn_operation(word)>(core, pc, ir, ao, bo, *w->pspace);
  if (s.kind == outcome::die) {
    // A warrior that keeps other processes loses only this one, which the
    // chain can do itself; its last death goes to the engine's loop.
    if (w->nprocs == 1) {
      x.event = sim_event_t::died;
      return w;
    }
    --w->nprocs;
  } else {
    // The tail stays in a local while a split appends its second entry.
    field_t* tail = w->tail;
    *tail = s.next;
    if (++tail == x.queue_end) tail = x.queue_begin;
    if (s.kind == outcome::split && w->nprocs < x.maxprocs) {
      *tail = s.spawn;
      if (++tail == x.queue_end) tail = x.queue_begin;
      ++w->nprocs;
    }
    w->tail = tail;
  }
  if (s.kind == outcome::split) {
    if (x.left < x.split_stop) {
      x.event = sim_event_t::split;
      return w;
    }
  }
  if (--x.left == 0) {
    x.event = sim_event_t::chunk_done;
    return w;
  }
  const std::uint32_t next = *next_entry;
  // The next warrior is loaded again rather than held through the step, which
  // leaves a register free; the empty statement keeps the compiler from
  // reusing the first load.
  __asm__("" : "+r"(w));
  w = w->next;
  w->head = next_entry + 1 == x.queue_end ? x.queue_begin : next_entry + 1;
  return sim_handler(cells[next].packed)(cells, size, next, w, x);
}


// The slice of opcode number op: the handler of each packed word's
// representative.
template <unsigned op, std::size_t... low>
constexpr sim_slice_t sim_make_slice(std::index_sequence<low...>) {
  return {{&sim_handle<sim_dispatch_word(static_cast<std::uint16_t>(op * 512 + low))>...}};
}
#define SIM_DEFINE_SLICE(name) \
  constexpr sim_slice_t sim_slice_##name = \
      sim_make_slice<static_cast<unsigned>(opcode::name)>(std::make_index_sequence<512>());
