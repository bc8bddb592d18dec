// What the table engine's loop (dispatch.cpp) and its two chains of handlers
// share. A handler is the step of step.h with its operation fixed and, for the
// hot words of hot_words.h, both modes fixed too; the other words share one
// handler per operation that reads the modes from the cell. A handler ends its
// cycle by calling the next process's handler, which the compiler turns into
// a jump (docs/engine.md). There are ten handler sets: seven for the chain
// of three warriors or more (handlers_general.h), one for each warrior of the
// two-warrior chain and one for a warrior alone (handlers_duo.h). What they ask of the compiler beyond
// portable C++ is in platform.h.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/isa.h"
#include "engine/buffer.h"
#include "engine/engine.h"
#include "engine/hot_words.h"
#include "engine/platform.h"
#include "engine/round.h"
#include "engine/step.h"

namespace skirmond {

// The most cycles a chain runs before it comes back to the loop. Where the
// calls between handlers may stay calls, each cycle of a chain takes a frame
// of the stack, so chains stay short.
inline constexpr std::uint64_t sim_chain_limit = sim_tail_calls_sure ? 4096 : 16;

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
  std::uintptr_t ahead = 0;  // the next turn's handler, as duo_ahead in sim_frame_t
};

// The handlers return nothing, so that no register holds a result through
// the chain: the one that ends it writes the event and its warrior into the
// context.
using sim_handler_t = void (*)(sim_cell_t* cells, std::size_t size, std::size_t pc, engine_warrior_t* w,
                               sim_context_t* x, std::uint64_t left);

// One warrior's record in the two-warrior chain: its own queue tail and process count, the head of the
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
// The general chain has sim_general_sets handler sets, slot k's turns
// running set k mod sim_general_sets, so that in a battle of up to seven
// warriors each jump predicts one warrior's next instruction as in the
// two-warrior chain; a slot's record points to its set's table.
inline constexpr std::size_t sim_general_sets = 7;
const std::array<sim_handler_t, sim_table_size>* sim_handler_tables();  // sim_general_sets of them
extern const std::array<sim_duo_handler_t, sim_table_size> sim_duo_handler_table[2];  // by warrior
extern const std::array<sim_duo_handler_t, sim_table_size> sim_lone_handler_table;

// What an engine keeps just before its core's cells: copies of the
// two-warrior and lone-warrior tables and the two-warrior records (which the lone warrior's chain uses
// too), so that a handler reaches them at
// constant offsets from the cells, with no address to load first (a table in
// the program's data costs position-independent code a load a cycle). It
// fills a whole number of cells, on processors with 4-byte pointers too.
struct alignas(sizeof(sim_cell_t)) sim_frame_t {
  std::array<sim_duo_handler_t, sim_table_size> duo[2];  // by warrior
  std::array<sim_duo_handler_t, sim_table_size> lone;
  sim_duo_t d[2];
  std::uint64_t duo_left;  // the cycles a two-warrior chain left when it ended
  // The next turn's handler, which the turn before looked up, where it is
  // not kept in a register (sim_chain_ahead).
  std::uintptr_t duo_ahead;
  // Every split of the two-warrior chain ends it for the early-end test (a
  // chain lies wholly below the budget that needs the test or wholly above it).
  bool duo_split_test;
};
static_assert(sizeof(sim_frame_t) % sizeof(sim_cell_t) == 0 && alignof(sim_frame_t) <= 16);
inline constexpr std::size_t sim_frame_cells = sizeof(sim_frame_t) / sizeof(sim_cell_t);

[[gnu::always_inline]] inline sim_frame_t& sim_frame_of(sim_cell_t* cells) {
  return *reinterpret_cast<sim_frame_t*>(cells - sim_frame_cells);
}

// Fills the frame before an engine's core (engine_alloc, once).
void sim_frame_fill(sim_cell_t* cells);

// The handler of a packed word. Bits 14-15 are always 0 in core: loading
// clears them and no operation sets them, so the word indexes the table as it
// is, which keeps a masking step off the path from one cell to the next.
[[gnu::always_inline]] inline sim_handler_t sim_handler(const engine_warrior_t* w, std::uint16_t packed) {
  assert(packed < sim_table_size);
  return static_cast<const sim_handler_t*>(w->handlers)[packed];
}
template <int k>
[[gnu::always_inline]] inline sim_duo_handler_t sim_duo_handler(sim_cell_t* cells, std::uint16_t packed) {
  assert(packed < sim_table_size);
  return sim_frame_of(cells).duo[k][packed];
}
[[gnu::always_inline]] inline sim_duo_handler_t sim_lone_handler(sim_cell_t* cells, std::uint16_t packed) {
  assert(packed < sim_table_size);
  return sim_frame_of(cells).lone[packed];
}

// The next chain of a round whose budget is not 0: its length, and whether
// every split in it needs the early-end test (the test is made while the
// budget is below sim_early_end_below). A chain runs only while the budget
// stays at or above that bound, or only below it, so that a handler tests a
// flag rather than count where the bound falls.
struct sim_chain_t {
  std::uint64_t length;
  bool split_test;
};
inline sim_chain_t sim_next_chain(const sim_round_t& r, std::uint64_t budget) {
  const std::uint64_t below = sim_early_end_below(r);
  if (budget < below) return {std::min(budget, sim_chain_limit), true};
  return {std::min({budget, sim_chain_limit, budget - below + 1}), false};
}

// The two-warrior chain's queue pointers run on past the end into the spare
// entries as on a tape (docs/engine.md). A warrior's head reads an entry on
// the tape where its own tail wrote it, so what no two warriors hold at once
// in the queue they never hold at one place on the tape either.
//
// Before a chain in which a warrior takes at most `turns` processes (and so
// appends at most 2 * turns), when its queue wraps (tail before head) and its
// head may reach the end: if its tail stays below the end through the chain
// and the entries at the start outnumber what the head can take, those the
// head will read past the end are copied there; otherwise all the entries at
// the start are, and its tail moves past the end after them, so that what it
// appends is where its head will read it. (The tail can only reach the end
// of a queue of two warriors' room, 2 * maxprocs + 1, when maxprocs is below
// 2 * turns, so the entries at the start never fill more than 2 * turns of
// the spare room before the chain appends at most 2 * turns more.) A queue
// that does not wrap needs nothing: its head reads past the end only what
// its tail wrote there in the same chain.
void sim_spare_prepare(const sim_round_t& r, const field_t* head, field_t*& tail, std::uint64_t turns);

// After a chain: the warrior's entries on the tape past the end move to their
// places in the queue (no other warrior holds those), and both pointers come
// back into the queue. A chain may pass the end of a short queue many times,
// hence the remainders; they are taken once a chain, not once a cycle.
void sim_spare_fold(const sim_round_t& r, field_t*& head, field_t*& tail);

// Enter the two-warrior chain or the lone warrior's, once its records and
// flag are set, or the general one, at handler h with the chain's first process at pc. Defined
// with the loop, since only the engine's own files know how the handlers
// were compiled and so how they must be called (platform.h). A two-warrior
// chain of more than one cycle needs `ahead`: the other warrior's handler for
// the cell of its next process, which its first turn jumps to.
void sim_duo_enter(sim_duo_handler_t h, sim_cell_t* cells, std::size_t size, std::size_t pc, field_t* tail0,
                   field_t* tail1, std::uint64_t left, sim_duo_handler_t ahead = nullptr);
void sim_lone_enter(sim_duo_handler_t h, sim_cell_t* cells, std::size_t size, std::size_t pc, field_t* tail,
                    field_t* head, std::uint64_t left);
void sim_general_enter(sim_handler_t h, sim_cell_t* cells, std::size_t size, std::size_t pc, engine_warrior_t* w,
                       sim_context_t& x, std::uint64_t left);

// The one operation that writes a whole cell (its B-operand's target), and so
// may change the handler of a process queued at that cell.
inline constexpr int sim_mov_i = static_cast<int>(opcode::mov) * 8 + static_cast<int>(modifier::i);

// One cycle of operation Op with modes AM and BM (sim_from_cell: read from
// the cell) for the process of warrior w at pc: the step, then its outcome
// applied to w's queue, whose tail is w_tail. Returns die only for w's last
// process, which stays counted (the engine's loop records that death); a death
// that leaves w other processes returns next, as does every outcome but a
// split.
//
// With wrap false the tail runs on past the end of the queue into its spare
// entries (the two-warrior chain, which keeps the queue whole around it).
// Given b_target, the B-operand's target goes there: the one cell a MOV.I
// writes whole.
template <int Op, int AM, int BM, bool wrap, class W>
[[gnu::always_inline]] inline outcome sim_turn(sim_cell_t* cells, std::size_t size, std::size_t pc, W& w,
                                               field_t*& w_tail, const sim_queue_t& q, std::uint64_t magic,
                                               field_t two, std::size_t* b_target = nullptr) {
  const sim_core_t core{cells, size, magic, two};
  const sim_cell_t ir = cells[pc];
  operand_t ao;
  operand_t bo;
  sim_evaluate<AM, BM>(core, pc, ir, ao, bo);
  if (b_target != nullptr) *b_target = bo.target;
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

// A handler set: a handler for each hot word, in the order of sim_hot_words,
// a shared one for each operation, in the order of sim_generic_operations,
// and one for each cell past the end of core. Chain names the handlers of one
// chain: Chain::handler<Op, AM, BM>() and Chain::past_end<to>().
template <class Handler>
struct sim_handler_set_t {
  Handler hot[sim_hot_count];
  Handler generic[sim_generic_count];
  Handler past_end[sim_past_end_cells];
};

template <class Chain, std::size_t... h, std::size_t... g>
constexpr sim_handler_set_t<typename Chain::handler_t> sim_make_set(std::index_sequence<h...>,
                                                                    std::index_sequence<g...>) {
  return {{Chain::template handler<static_cast<int>(insn_operation(sim_hot_words[h])),
                                   static_cast<int>(insn_amode(sim_hot_words[h])),
                                   static_cast<int>(insn_bmode(sim_hot_words[h]))>()...},
          {Chain::template handler<sim_generic_operations[g], sim_from_cell, sim_from_cell>()...},
          {Chain::template past_end<0>(), Chain::template past_end<1>()}};
}
template <class Chain>
constexpr sim_handler_set_t<typename Chain::handler_t> sim_make_set() {
  return sim_make_set<Chain>(std::make_index_sequence<sim_hot_count>(), std::make_index_sequence<sim_generic_count>());
}
static_assert(sim_past_end_cells == 2, "sim_make_set names every cell past the end");

// Each set is instantiated in a source file of its own (handlers_*.cpp), so
// that the three compile in parallel.
extern const sim_handler_set_t<sim_handler_t> sim_general0_handlers;
extern const sim_handler_set_t<sim_handler_t> sim_general1_handlers;
extern const sim_handler_set_t<sim_handler_t> sim_general2_handlers;
extern const sim_handler_set_t<sim_handler_t> sim_general3_handlers;
extern const sim_handler_set_t<sim_handler_t> sim_general4_handlers;
extern const sim_handler_set_t<sim_handler_t> sim_general5_handlers;
extern const sim_handler_set_t<sim_handler_t> sim_general6_handlers;
static_assert(sim_general_sets == 7, "a set of the general chain for each name above");
extern const sim_handler_set_t<sim_duo_handler_t> sim_duo0_handlers;
extern const sim_handler_set_t<sim_duo_handler_t> sim_duo1_handlers;
extern const sim_handler_set_t<sim_duo_handler_t> sim_lone_handlers;

}  // namespace skirmond
