// The handlers of the table engine (dispatch.cpp), each the step of step.h
// with its operation fixed and, for the hot words of hot_words.h, both modes
// fixed too; the other words share one handler per operation that reads the
// modes from the cell. A handler ends its cycle by calling the next process's
// handler, which the compiler turns into a jump (see docs/engine.md). There
// are three sets, chosen by the template parameter Chain: the chain of any
// number of warriors (sim_general) and one for each warrior of the
// two-warrior chain (0 and 1).
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/isa.h"
#include "engine/buffer.h"
#include "engine/engine.h"
#include "engine/hot_words.h"
#include "engine/step.h"

namespace skirmond {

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

// The process queue limits a turn needs, constant for a round.
struct sim_queue_t {
  field_t* begin;
  field_t* end;
  std::uint32_t maxprocs;
};

// Why a chain ended: its cycles were spent, the executing warrior's last
// process died, or a split (whose new process is already queued) needs the
// early-end test. In the two-warrior chain both records hold running while
// the chain runs, and the one whose turn ended it tells.
enum class sim_event_t : std::uint8_t { chunk_done, died, split, running };

// What the handlers need beyond the core, pc, the executing warrior and the
// chain's cycles not completed (which go from handler to handler as an
// argument), and what they report when the chain ends.
struct sim_context_t {
  std::uint64_t magic;  // reduce_magic(size), for MUL and LDP
  field_t two;          // 2 mod size
  sim_queue_t queue;
  std::uint64_t left = 0;  // the chain's cycles not completed when it ended
  sim_event_t event = sim_event_t::chunk_done;
  // Every split of the chain ends it for the early-end test (a chain lies
  // wholly below the budget that needs the test or wholly above it).
  bool split_test = false;
  engine_warrior_t* ended = nullptr;  // the warrior whose cycle ended the chain
};

// The handlers return nothing, so that no register holds a result through
// the chain: the one that ends it writes the event and its warrior into the
// context.
using sim_handler_t = void (*)(sim_cell_t* cells, std::size_t size, std::size_t pc, engine_warrior_t* w,
                               sim_context_t& x, std::uint64_t left);

// One warrior's record in the two-warrior chain (sim_duo_handle, in
// handlers_duo.h): its own queue tail and process count, the head of the
// other warrior's queue and copies of the round's constants, so that a
// handler reaches everything through the one record.
struct sim_duo_t {
  field_t* tail;
  field_t* other_head;  // where the other warrior's next process waits
  std::uint32_t nprocs;
  sim_queue_t queue;
  pspace_t* pspace;
  std::uint64_t magic;
  field_t two;
  sim_event_t event;
};

// A two-warrior handler finds both records, and the tables it jumps through,
// in the frame before the core's cells (sim_frame_t), at fixed offsets from
// the cells it receives. Both warriors' queue tails go from handler to
// handler in registers (a record's tail is written when the chain ends), and
// so do the chain's cycles not completed, left. They return nothing: the
// record whose event is no longer running ended the chain, and the frame
// holds the cycles it left, so no register holds a result through the chain.
using sim_duo_handler_t = void (*)(sim_cell_t* cells, std::size_t size, std::size_t pc, field_t* tail0,
                                   field_t* tail1, std::uint64_t left);

// The handler of every packed word, gathered from the handler sets below when
// the program starts and never changed after. Past the 16384 words come the
// words of the two cells past the end of core.
inline constexpr std::size_t sim_table_size = 0x4000 + sim_past_end_cells;
extern const std::array<sim_handler_t, sim_table_size> sim_handler_table;
extern const std::array<sim_duo_handler_t, sim_table_size> sim_duo_handler_table[2];  // by warrior

// What an engine keeps just before its core's cells: copies of the three
// tables and the two-warrior records, so that a handler reaches them at
// constant offsets from the cells, with no address to load first (one
// instruction a cycle fewer than a table in the program's data, which
// position-independent code reaches through a load).
struct sim_frame_t {
  std::array<sim_handler_t, sim_table_size> general;
  std::array<sim_duo_handler_t, sim_table_size> duo[2];  // by warrior
  sim_duo_t d[2];
  std::uint64_t duo_left;  // the cycles a two-warrior chain left when it ended
  // Every split of the two-warrior chain ends it for the early-end test (a
  // chain lies wholly below the budget that needs the test or wholly above it).
  bool duo_split_test;
};
static_assert(sizeof(sim_frame_t) % sizeof(sim_cell_t) == 0 && alignof(sim_frame_t) <= 16);
inline constexpr std::size_t sim_frame_cells = sizeof(sim_frame_t) / sizeof(sim_cell_t);

[[gnu::always_inline]] inline sim_frame_t& sim_frame_of(sim_cell_t* cells) {
  return *reinterpret_cast<sim_frame_t*>(cells - sim_frame_cells);
}

// Fills the frame before an engine's core (sim_alloc, once).
void sim_frame_fill(sim_cell_t* cells);

// The handler of a packed word. Bits 14-15 are always 0 in core: loading
// clears them and no operation sets them, so the word indexes the table as it
// is, which keeps a masking step off the path from one cell to the next.
[[gnu::always_inline]] inline sim_handler_t sim_handler(sim_cell_t* cells, std::uint16_t packed) {
  assert(packed < sim_table_size);
  return sim_frame_of(cells).general[packed];
}
template <int k>
[[gnu::always_inline]] inline sim_duo_handler_t sim_duo_handler(sim_cell_t* cells, std::uint16_t packed) {
  assert(packed < sim_table_size);
  return sim_frame_of(cells).duo[k][packed];
}

// Where g++ builds for x86-64, the handlers are built to use every register
// but the frame pointer without saving any (engine/CMakeLists.txt), so a chain
// is entered through a call that tells the compiler it keeps nothing; elsewhere
// it is a plain call.
#if defined(SKIRMOND_HANDLERS_USE_EVERY_REGISTER)
template <class Handler, class A3, class A4, class A5>
[[gnu::always_inline]] inline void sim_enter(Handler h, sim_cell_t* cells, std::size_t size, std::size_t pc, A3 a3,
                                             A4 a4, A5 a5, field_t* head0 = nullptr, field_t* head1 = nullptr) {
  register field_t* h0 __asm__("r12") = head0;
  register field_t* h1 __asm__("r13") = head1;
  register sim_cell_t* r0 __asm__("rdi") = cells;
  register std::size_t r1 __asm__("rsi") = size;
  register std::size_t r2 __asm__("rdx") = pc;
  register A3 r3 __asm__("rcx") = a3;
  register A4 r4 __asm__("r8") = a4;
  register A5 r5 __asm__("r9") = a5;
  register Handler target __asm__("rax") = h;
  // Past the red zone, on a stack aligned to 16 bytes as a call needs, with
  // the caller's stack pointer kept on it.
  __asm__ volatile(
      "mov %%rsp, %%r10\n\t"
      "sub $128, %%rsp\n\t"
      "and $-16, %%rsp\n\t"
      "push %%r10\n\t"
      "sub $8, %%rsp\n\t"
      "call *%%rax\n\t"
      "add $8, %%rsp\n\t"
      "pop %%rsp"
      : "+r"(r0), "+r"(r1), "+r"(r2), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(target), "+r"(h0), "+r"(h1)
      :
      : "rbx", "r10", "r11", "r14", "r15", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
        "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15",
#if defined(__AVX512F__)
        // Built for processors with more vector registers, the handlers may use those too.
        "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26",
        "xmm27", "xmm28", "xmm29", "xmm30", "xmm31", "k1", "k2", "k3", "k4", "k5", "k6", "k7",
#endif
        "memory", "cc");
}
#endif

// Enter the two-warrior chain, once its records and flag are set, or the
// general one.
inline void sim_duo_enter(sim_duo_handler_t h, sim_cell_t* cells, std::size_t size, std::size_t pc, field_t* tail0,
                          field_t* tail1, std::uint64_t left) {
#if defined(SKIRMOND_HANDLERS_USE_EVERY_REGISTER)
  // The chain keeps both queue heads in registers of their own
  // (handlers_duo.h).
  const sim_duo_t* const d = sim_frame_of(cells).d;
  sim_enter(h, cells, size, pc, tail0, tail1, left, d[1].other_head, d[0].other_head);
#else
  h(cells, size, pc, tail0, tail1, left);
#endif
}
inline void sim_general_enter(sim_handler_t h, sim_cell_t* cells, std::size_t size, std::size_t pc,
                              engine_warrior_t* w, sim_context_t& x, std::uint64_t left) {
#if defined(SKIRMOND_HANDLERS_USE_EVERY_REGISTER)
  sim_enter(h, cells, size, pc, w, &x, left);
#else
  h(cells, size, pc, w, x, left);
#endif
}

// One cycle of operation Op with modes AM and BM (sim_from_cell: read from
// the cell) for the process of warrior w at pc: the step, then its outcome
// applied to w's queue, whose tail is w_tail. Returns die only for w's last
// process, which stays counted (the engine's loop records that death); a death
// that leaves w other processes returns next, as does every outcome but a
// split.
//
// With wrap false the tail runs on past the end of the queue into its spare
// entries (the two-warrior chain, which keeps the queue whole around it).
template <int Op, int AM, int BM, bool wrap, class W>
[[gnu::always_inline]] inline outcome sim_turn(sim_cell_t* cells, std::size_t size, std::size_t pc, W& w,
                                               field_t*& w_tail, const sim_queue_t& q, std::uint64_t magic,
                                               field_t two) {
  const sim_core_t core{cells, size, magic, two};
  const sim_cell_t ir = cells[pc];
  operand_t ao;
  operand_t bo;
  sim_evaluate<AM, BM>(core, pc, ir, ao, bo);
  const sim_step_t s = sim_operate<Op, false>(core, pc, ir, ao, bo, *w.pspace);
  if (s.kind == outcome::die) {
    if (w.nprocs == 1) return outcome::die;
    --w.nprocs;
    return outcome::next;
  }
  // The tail stays in a local while a split appends its second entry.
  field_t* tail = w_tail;
  *tail = s.next;
  ++tail;
  if (wrap && tail == q.end) tail = q.begin;
  if (s.kind == outcome::split && w.nprocs < q.maxprocs) {
    *tail = s.spawn;
    ++tail;
    if (wrap && tail == q.end) tail = q.begin;
    ++w.nprocs;
  }
  w_tail = tail;
  return s.kind == outcome::split ? outcome::split : outcome::next;
}

// One cycle for warrior w at pc, then the rest of the chain. The warrior whose
// cycle ended the chain and the reason are left in x.
template <int Op, int AM, int BM>
void sim_handle(sim_cell_t* cells, std::size_t size, std::size_t pc, engine_warrior_t* w, sim_context_t& x,
                std::uint64_t left) {
#if defined(__x86_64__)
  // The entry jump of sim_duo_handle: 4 to 5 % more cycles per second over
  // three-warrior battles, 1 to 5 % over one-warrior ones.
  __asm__ goto("jmp %l0" : : : : entered);
entered:
#endif
  const outcome o = sim_turn<Op, AM, BM, true>(cells, size, pc, *w, w->tail, x.queue, x.magic, x.two);
  // Each way out writes the context itself: as one exit the chain took 45.6
  // instead of 43.9 host instructions per cycle over three-warrior battles.
  if (o == outcome::die) {
    x.event = sim_event_t::died;
    x.ended = w;
    x.left = left;
    return;
  }
  if (o == outcome::split && x.split_test) {
    x.event = sim_event_t::split;
    x.ended = w;
    x.left = left;
    return;
  }
  if (--left == 0) {
    x.event = sim_event_t::chunk_done;
    x.ended = w;
    x.left = 0;
    return;
  }
  // The next warrior and its process are read after the step (which may have
  // just written that entry when a lone warrior plays), so that nothing of
  // them holds a register through the step.
  w = w->next;
  field_t* const entry = w->head;
  const std::size_t next = *entry;
  w->head = entry + 1 == x.queue.end ? x.queue.begin : entry + 1;
  sim_handler(cells, cells[next].packed)(cells, size, next, w, x, left);
}

// The two-warrior handlers, defined in handlers_duo.h.
template <int Op, int AM, int BM, int k>
void sim_duo_handle(sim_cell_t* cells, std::size_t size, std::size_t pc, field_t* tail0, field_t* tail1,
                    std::uint64_t left);
template <std::size_t to, int k>
void sim_duo_handle_past_end(sim_cell_t* cells, std::size_t size, std::size_t, field_t* tail0, field_t* tail1,
                             std::uint64_t left);

// The handlers of the cells past the end of core: the process goes on at
// cell `to` with no cycle spent.
template <std::size_t to>
void sim_handle_past_end(sim_cell_t* cells, std::size_t size, std::size_t, engine_warrior_t* w, sim_context_t& x,
                         std::uint64_t left) {
  sim_handler(cells, cells[to].packed)(cells, size, to, w, x, left);
}

// The handler sets: Chain is sim_general for the chain of any number of
// warriors, or the warrior (0 or 1) of the two-warrior chain.
inline constexpr int sim_general = -1;
template <int Chain>
using sim_chain_handler_t = std::conditional_t<Chain == sim_general, sim_handler_t, sim_duo_handler_t>;

template <int Chain, int Op, int AM, int BM>
constexpr sim_chain_handler_t<Chain> sim_handler_of() {
  if constexpr (Chain == sim_general) {
    return &sim_handle<Op, AM, BM>;
  } else {
    return &sim_duo_handle<Op, AM, BM, Chain>;
  }
}

// One set: a handler for each hot word, in the order of sim_hot_words, and a
// shared one for each operation, in the order of sim_generic_operations.
template <int Chain>
struct sim_handler_set_t {
  sim_chain_handler_t<Chain> hot[sim_hot_count];
  sim_chain_handler_t<Chain> generic[sim_generic_count];
  sim_chain_handler_t<Chain> past_end[sim_past_end_cells];
};

template <int Chain, std::size_t to>
constexpr sim_chain_handler_t<Chain> sim_past_end_handler_of() {
  if constexpr (Chain == sim_general) {
    return &sim_handle_past_end<to>;
  } else {
    return &sim_duo_handle_past_end<to, Chain>;
  }
}

template <int Chain, std::size_t... h, std::size_t... g>
constexpr sim_handler_set_t<Chain> sim_make_set(std::index_sequence<h...>, std::index_sequence<g...>) {
  return {{sim_handler_of<Chain, static_cast<int>(insn_operation(sim_hot_words[h])),
                          static_cast<int>(insn_amode(sim_hot_words[h])),
                          static_cast<int>(insn_bmode(sim_hot_words[h]))>()...},
          {sim_handler_of<Chain, sim_generic_operations[g], sim_from_cell, sim_from_cell>()...},
          {sim_past_end_handler_of<Chain, 0>(), sim_past_end_handler_of<Chain, 1>()}};
}
template <int Chain>
constexpr sim_handler_set_t<Chain> sim_make_set() {
  return sim_make_set<Chain>(std::make_index_sequence<sim_hot_count>(), std::make_index_sequence<sim_generic_count>());
}

// Each set is instantiated in a source file of its own (handlers_*.cpp), so
// that the three compile in parallel.
extern const sim_handler_set_t<sim_general> sim_general_handlers;
extern const sim_handler_set_t<0> sim_duo0_handlers;
extern const sim_handler_set_t<1> sim_duo1_handlers;

}  // namespace skirmond
