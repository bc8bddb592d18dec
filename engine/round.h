// The scheduling around the instruction step that both round engines share:
// setting up the slots, appending to a queue, deaths with their budget
// reduction, the split's process limit and early-end test, and the end of the
// round. Only the engines include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/engine.h"
#include "engine/pspace.h"
#include "engine/step.h"

namespace skirmond {

// Entries of the process queue's buffer past its end, which the two-warrior
// chain uses in place of a test for the end at every append and removal: a
// chain of up to 4096 cycles runs on into them, and the entries it left there
// are moved to their places from the start of the queue when it ends (see
// dispatch.cpp).
inline constexpr std::size_t sim_queue_spare = 4 * 4096 + 8;

// The state of one round that outlives a cycle. The table engine copies
// the budget into a local for the loop and hands it to the helpers below.
struct sim_round_t {
  field_t* queue_begin = nullptr;
  field_t* queue_end = nullptr;
  std::uint32_t maxprocs = 0;
  bool early_end = false;          // the early-end test is made (round log off)
  std::uint32_t live = 0;
  std::uint64_t initial = 0;       // the budget the round started with
  std::uint64_t removed = 0;       // budget taken away by deaths rather than spent
  std::size_t ndeaths = 0;
  bool cut_short = false;          // the last cycle ended the round before its decrement
};

// Gives every slot one process at its reduced start address in its stretch of
// the shared queue (slot k's begins at (n - 1 - k) * maxprocs, so each tail
// grows toward the stretch of the warrior that plays just before it) and links
// the slots into a ring in slot order. Needs at least one warrior.
inline sim_round_t sim_round_begin(engine_t& engine, const round_rules_t& rules,
                                   std::span<const field_t> starting_order, std::span<pspace_t* const> pspaces) {
  const std::uint32_t n = engine.nwarriors;
  const std::uint32_t size = engine.coresize;
  sim_round_t r;
  r.queue_begin = engine.process_queue.data();
  r.queue_end = r.queue_begin + engine.process_queue.size();
  r.maxprocs = engine.maxprocs;
  r.early_end = rules.early_end;
  engine_warrior_t* const ew = engine.slots.data();
  for (std::uint32_t k = 0; k < n; ++k) {
    engine_warrior_t& e = ew[k];
    e.nprocs = 1;
    e.slot = static_cast<std::int32_t>(k);
    e.pspace = pspaces[k];
    e.head = r.queue_begin + std::size_t{n - 1 - k} * r.maxprocs;
    *e.head = starting_order[k] < size ? starting_order[k] : static_cast<field_t>(starting_order[k] % size);
    e.tail = e.head + 1;
    e.next = &ew[k + 1 == n ? 0 : k + 1];
    e.prev = &ew[k == 0 ? n - 1 : k - 1];
  }
  r.live = n;
  r.initial = rules.cycles > 0 ? static_cast<std::uint64_t>(rules.cycles) * n : 0;
  return r;
}

// Appends one process entry to the warrior's queue.
[[gnu::always_inline]] inline void sim_enqueue(const sim_round_t& r, engine_warrior_t& w, field_t address) {
  *w.tail = address;
  if (++w.tail == r.queue_end) w.tail = r.queue_begin;
}

// The process just taken from w died. When it was w's last, w is recorded in
// deaths, unlinked and its share of the budget removed. True when the round
// is over at once (at most one warrior left).
inline bool sim_round_die(sim_round_t& r, engine_warrior_t& w, std::uint64_t& budget, std::span<std::int32_t> deaths) {
  if (--w.nprocs != 0) return false;
  deaths[r.ndeaths++] = w.slot;
  w.prev->next = w.next;
  w.next->prev = w.prev;
  const std::uint64_t share = budget / r.live;
  budget -= share;
  r.removed += share;
  if (--r.live > 1) return false;
  r.cut_short = true;
  return true;
}

// True when every live warrior holds more processes than its share of the
// budget. The walk starts after w and takes w last.
inline bool sim_every_share_spent(const engine_warrior_t* w, std::uint64_t live, std::uint64_t budget) {
  const engine_warrior_t* x = w;
  do {
    x = x->next;
    if (live * x->nprocs <= budget) return false;
  } while (x != w);
  return true;
}

// After a split queued its continuation: the new process at spawn while the
// process limit allows.
[[gnu::always_inline]] inline void sim_round_spawn(const sim_round_t& r, engine_warrior_t& w, field_t spawn) {
  if (w.nprocs < r.maxprocs) {
    sim_enqueue(r, w, spawn);
    ++w.nprocs;
  }
}

// Below this budget a split must make the early-end test: no warrior holds
// more than maxprocs, so only a budget below live * maxprocs can be spent by
// every share. 0 when the test is not made.
inline std::uint64_t sim_early_end_below(const sim_round_t& r) {
  return r.early_end ? std::uint64_t{r.live} * r.maxprocs : 0;
}

// The early-end test after a split of w; true (and the round cut short) when
// every live warrior holds more processes than its share of the budget.
inline bool sim_round_early_end(sim_round_t& r, const engine_warrior_t& w, std::uint64_t budget) {
  if (budget < sim_early_end_below(r) && sim_every_share_spent(&w, r.live, budget)) {
    r.cut_short = true;
    return true;
  }
  return false;
}

// A split's new process, then the early-end test. True when the round is over.
inline bool sim_round_split(sim_round_t& r, engine_warrior_t& w, field_t spawn, std::uint64_t budget) {
  sim_round_spawn(r, w, spawn);
  return sim_round_early_end(r, w, budget);
}

// Counts the round's instructions. Returns what happened.
inline round_result_t sim_round_end(const sim_round_t& r, std::uint64_t budget,
                                    std::span<const std::int32_t> deaths) {
  round_result_t result;
  result.instructions = r.initial - budget - r.removed + (r.cut_short ? 1 : 0);
  result.budget_left = budget;
  result.survivors = r.live;
  result.deaths = deaths.first(r.ndeaths);
  return result;
}

// The end of a round the stop flag cut off: marked so, and worth nothing.
inline round_result_t sim_round_stopped(const sim_round_t& r, std::uint64_t budget,
                                        std::span<const std::int32_t> deaths) {
  round_result_t result = sim_round_end(r, budget, deaths);
  result.stopped = true;
  return result;
}

// The plain engine: one step a cycle, evaluated from the cell, then its
// outcome applied to the queue with the helpers above. After every cycle,
// watch(w, pc, ir, ao, bo, s, spawned) sees the warrior that ran, its cell as
// it was, both operands, the outcome and whether a split added a process;
// play_round_plain watches nothing, the trace records it all. Built twice:
// a round that no flag can stop never looks for one.
template <bool Stoppable, class Watch>
round_result_t sim_play_plain_loop(engine_t& engine, const round_rules_t& rules,
                                   std::span<const field_t> starting_order, std::span<pspace_t* const> pspaces,
                                   Watch&& watch) {
  if (engine.nwarriors == 0) return {};
  const std::span<std::int32_t> deaths(engine.deaths);
  const sim_core_t core = sim_core_of(engine);
  sim_round_t r = sim_round_begin(engine, rules, starting_order, pspaces);
  std::uint64_t budget = r.initial;
  engine_warrior_t* w = engine.slots.data();

  // Stretches of at most sim_stop_stretch cycles, with the stop flag read
  // before each: the loop's one test of the budget also finds a stretch's end
  // (a death that takes budget away only ends one sooner).
  [[maybe_unused]] std::uint64_t stretch_end = budget;
  while (budget != 0) {
    if constexpr (Stoppable) {
      if (budget <= stretch_end) [[unlikely]] {
        if (rules.stop->load(std::memory_order_relaxed)) return sim_round_stopped(r, budget, deaths);
        stretch_end = budget > sim_stop_stretch ? budget - sim_stop_stretch : 0;
      }
    }
    const field_t pc = *w->head;
    if (++w->head == r.queue_end) w->head = r.queue_begin;
    const sim_cell_t ir = core.cells[pc];
    operand_t ao;
    operand_t bo;
    sim_evaluate(core, pc, ir, ao, bo);
    const sim_step_t s = sim_operate(core, pc, ir, ao, bo, *w->pspace);
    bool over = false;
    bool spawned = false;
    if (s.kind == outcome::die) [[unlikely]] {
      over = sim_round_die(r, *w, budget, deaths);
    } else {
      sim_enqueue(r, *w, s.next);
      if (s.kind == outcome::split) {
        const std::uint32_t before = w->nprocs;
        over = sim_round_split(r, *w, s.spawn, budget);
        spawned = w->nprocs > before;
      }
    }
    watch(*w, pc, ir, ao, bo, s, spawned);
    if (over) break;
    --budget;
    w = w->next;
  }
  return sim_round_end(r, budget, deaths);
}

template <class Watch>
round_result_t sim_play_plain(engine_t& engine, const round_rules_t& rules, std::span<const field_t> starting_order,
                              std::span<pspace_t* const> pspaces, Watch&& watch) {
  if (rules.stop == nullptr || rules.stop == &never_stop) {
    return sim_play_plain_loop<false>(engine, rules, starting_order, pspaces, watch);
  }
  return sim_play_plain_loop<true>(engine, rules, starting_order, pspaces, watch);
}

}  // namespace skirmond
