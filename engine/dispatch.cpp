// The table engine behind play_round: the loop around the chains of handlers of
// handlers.h, with the scheduling of the plain engine from round.h. The stop
// flag is read once before every chain, so a round ends within a chain's
// length (at most sim_chain_limit cycles) of it being set.
#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/engine.h"
#include "engine/handlers.h"
#include "engine/platform.h"
#include "engine/round.h"
#include "engine/step.h"

namespace skirmond {

namespace {

// Every packed word's handler's place in a set, worked out once: below
// sim_hot_count the hot word's own handler when the word's representative is
// hot, else sim_hot_count plus its operation's place among the shared ones.
const std::array<std::uint16_t, 0x4000>& handler_places() {
  static const std::array<std::uint16_t, 0x4000> places = [] {
    std::array<std::int16_t, 0x4000> hot_index;
    hot_index.fill(-1);
    for (std::size_t i = 0; i < sim_hot_count; ++i) hot_index[sim_hot_words[i]] = static_cast<std::int16_t>(i);
    std::array<std::uint16_t, 256> generic_index{};
    for (std::size_t i = 0; i < sim_generic_count; ++i) {
      generic_index[sim_generic_operations[i]] = static_cast<std::uint16_t>(sim_hot_count + i);
    }
    std::array<std::uint16_t, 0x4000> p;
    for (std::uint32_t word = 0; word < 0x4000; ++word) {
      const std::uint16_t rep = sim_dispatch_word(static_cast<std::uint16_t>(word));
      const int hot = hot_index[rep];
      p[word] = hot >= 0 ? static_cast<std::uint16_t>(hot) : generic_index[insn_operation(rep)];
    }
    return p;
  }();
  return places;
}

// The table of every packed word's handler from one set.
template <class Handler>
void gather_handlers(const sim_handler_set_t<Handler>& set, std::array<Handler, sim_table_size>& table) {
  const std::array<std::uint16_t, 0x4000>& places = handler_places();
  for (std::size_t i = 0; i < sim_past_end_cells; ++i) table[0x4000 + i] = set.past_end[i];
  for (std::uint32_t word = 0; word < 0x4000; ++word) {
    const std::uint16_t place = places[word];
    table[word] = place < sim_hot_count ? set.hot[place] : set.generic[place - sim_hot_count];
  }
}
template <class Handler>
std::array<Handler, sim_table_size> gathered(const sim_handler_set_t<Handler>& set) {
  std::array<Handler, sim_table_size> table;
  gather_handlers(set, table);
  return table;
}

// Into a chain. The two-warrior chain takes both queue heads in the
// registers its handlers may keep them in (platform.h).
[[gnu::always_inline]] inline void duo_enter(sim_duo_handler_t h, sim_cell_t* cells, std::size_t size,
                                             std::size_t pc, field_t* tail0, field_t* tail1, std::uint64_t left,
                                             sim_duo_handler_t ahead = nullptr) {
  sim_frame_t& frame = sim_frame_of(cells);
  const sim_duo_t* const d = frame.d;
  frame.duo_ahead = reinterpret_cast<std::uintptr_t>(ahead);
  sim_enter(h, cells, size, pc, tail0, tail1, left, d[1].other_head, d[0].other_head,
            reinterpret_cast<std::uintptr_t>(ahead));
}
// The lone warrior's chain takes the handler of its next process, when its
// queue holds one, as the one looked up a turn ahead.
[[gnu::always_inline]] inline void lone_enter(sim_duo_handler_t h, sim_cell_t* cells, std::size_t size,
                                              std::size_t pc, field_t* tail, field_t* head, std::uint64_t left) {
  sim_frame_t& frame = sim_frame_of(cells);
  const sim_duo_handler_t ahead = head != tail ? sim_lone_handler(cells, cells[*head].packed) : nullptr;
  frame.duo_ahead = reinterpret_cast<std::uintptr_t>(ahead);
  sim_enter(h, cells, size, pc, tail, tail, left, head, nullptr, reinterpret_cast<std::uintptr_t>(ahead));
}
[[gnu::always_inline]] inline void general_enter(sim_handler_t h, sim_cell_t* cells, std::size_t size,
                                                 std::size_t pc, engine_warrior_t* w, sim_context_t& x,
                                                 std::uint64_t left, sim_handler_t ahead = nullptr) {
  x.ahead = reinterpret_cast<std::uintptr_t>(ahead);
  sim_enter(h, cells, size, pc, w, &x, left, nullptr, nullptr, reinterpret_cast<std::uintptr_t>(ahead));
}

// Copies the two-warrior records back into the engine's slot records, whose
// helpers decide deaths and the early end.
void duo_store(const sim_duo_t (&d)[2], engine_warrior_t* ew) {
  for (int k = 0; k < 2; ++k) {
    ew[k].tail = d[k].tail;
    ew[k].head = d[1 - k].other_head;
    ew[k].nprocs = d[k].nprocs;
  }
}

// A round of exactly two warriors: they alternate until one dies, which ends
// the round, so the chain of sim_duo_handle needs no ring.
round_result_t play_round_duo(engine_t& engine, sim_round_t& r, const std::atomic<bool>& stop,
                              std::span<std::int32_t> deaths) {
  const sim_core_t core = sim_core_of(engine);
  const sim_queue_t queue{r.queue_begin, r.queue_end, r.maxprocs};
  engine_warrior_t* const ew = engine.slots.data();
  sim_frame_t& frame = sim_frame_of(core.cells);
  sim_duo_t (&d)[2] = frame.d;
  for (int k = 0; k < 2; ++k) {
    d[k] = {ew[k].tail, ew[1 - k].head, ew[k].nprocs, queue, ew[k].pspace, core.magic, core.two,
            sim_event_t::chunk_done};
  }
  std::uint64_t budget = r.initial;
  int turn = 0;  // the warrior that plays next
  while (budget != 0) {
    if (stop.load(std::memory_order_relaxed)) [[unlikely]] {
      duo_store(d, ew);
      return sim_round_stopped(r, budget, deaths);
    }
    const auto [chunk, split_test] = sim_next_chain(r, budget);
    sim_duo_t& first = d[turn];
    sim_duo_t& second = d[1 - turn];
    frame.duo_split_test = split_test;

    // Each warrior's queue head is held by the other's record. The first
    // warrior plays the chain's first, third, ... cycle, the second the others;
    // the first warrior's head is read once here and once in each of the
    // second's turns, the second's once in each of the first's.
    // (and each warrior's next entry is looked at once more, ahead of its turn).
    const std::uint64_t first_reads = 2 + chunk / 2;
    const std::uint64_t second_reads = 1 + (chunk + 1) / 2;
    sim_spare_prepare(r, second.other_head, first.tail, first_reads);
    sim_spare_prepare(r, first.other_head, second.tail, second_reads);
    const field_t pc = *second.other_head++;
    const std::uint16_t word = core.cells[pc].packed;
    const sim_duo_handler_t h = turn == 0 ? sim_duo_handler<0>(core.cells, word) : sim_duo_handler<1>(core.cells, word);
    const std::uint16_t second_word = core.cells[*first.other_head].packed;
    const sim_duo_handler_t ahead =
        turn == 0 ? sim_duo_handler<1>(core.cells, second_word) : sim_duo_handler<0>(core.cells, second_word);
    d[0].event = d[1].event = sim_event_t::running;
    duo_enter(h, core.cells, core.size, pc, d[0].tail, d[1].tail, chunk, ahead);
    sim_duo_t* const me = d[0].event != sim_event_t::running ? &d[0] : &d[1];
    // The cycle that ended the chain with a death or an early-end test is not
    // yet counted.
    budget -= chunk - frame.duo_left;
    sim_spare_fold(r, second.other_head, first.tail);
    sim_spare_fold(r, first.other_head, second.tail);
    const int k = me == &d[0] ? 0 : 1;
    if (me->event == sim_event_t::died) {
      duo_store(d, ew);
      // With two warriors the first warrior's death ends the round.
      [[maybe_unused]] const bool over = sim_round_die(r, ew[k], budget, deaths);
      assert(over);
      return sim_round_end(r, budget, deaths);
    }
    if (me->event == sim_event_t::split) {
      ew[0].nprocs = d[0].nprocs;
      ew[1].nprocs = d[1].nprocs;
      if (sim_round_early_end(r, ew[k], budget)) break;
      --budget;
    }
    turn = 1 - k;
  }
  duo_store(d, ew);
  return sim_round_end(r, budget, deaths);
}

// A round of one warrior: its chain runs until its last process dies, which
// ends the round, so it needs no ring; its record is the two-warrior chain's
// d[0] and its queue head is kept where that chain keeps warrior 0's.
round_result_t play_round_lone(engine_t& engine, sim_round_t& r, const std::atomic<bool>& stop,
                               std::span<std::int32_t> deaths) {
  const sim_core_t core = sim_core_of(engine);
  engine_warrior_t& w = engine.slots[0];
  sim_frame_t& frame = sim_frame_of(core.cells);
  sim_duo_t& me = frame.d[0];
  me = {w.tail, nullptr, w.nprocs, {r.queue_begin, r.queue_end, r.maxprocs}, w.pspace, core.magic, core.two,
        sim_event_t::chunk_done};
  std::uint64_t budget = r.initial;
  while (budget != 0) {
    if (stop.load(std::memory_order_relaxed)) [[unlikely]] {
      w.tail = me.tail;
      w.nprocs = me.nprocs;
      return sim_round_stopped(r, budget, deaths);
    }
    const auto [chunk, split_test] = sim_next_chain(r, budget);
    frame.duo_split_test = split_test;
    const field_t pc = *w.head;
    if (++w.head == r.queue_end) w.head = r.queue_begin;
    frame.d[1].other_head = w.head;
    me.event = sim_event_t::running;
    lone_enter(sim_lone_handler(core.cells, core.cells[pc].packed), core.cells, core.size, pc, me.tail, w.head,
               chunk);
    w.head = frame.d[1].other_head;
    w.tail = me.tail;
    w.nprocs = me.nprocs;
    // The cycle that ended the chain with a death or an early-end test is not
    // yet counted.
    budget -= chunk - frame.duo_left;
    if (me.event == sim_event_t::died) {
      // A lone warrior's last death ends the round.
      [[maybe_unused]] const bool over = sim_round_die(r, w, budget, deaths);
      assert(over);
      break;
    }
    if (me.event == sim_event_t::split) {
      if (sim_round_early_end(r, w, budget)) break;
      --budget;
    }
  }
  return sim_round_end(r, budget, deaths);
}

}  // namespace

// Before a chain (handlers.h).
static_assert(4 * (sim_chain_limit / 2 + 2) <= sim_queue_spare, "a chain stays within the spare entries");
void sim_spare_prepare(const sim_round_t& r, const field_t* head, field_t*& tail, std::uint64_t turns) {
  if (tail > head || static_cast<std::uint64_t>(r.queue_end - head) >= turns) return;
  const auto n = static_cast<std::uint64_t>(r.queue_end - r.queue_begin);
  const auto at_start = static_cast<std::uint64_t>(tail - r.queue_begin);
  if (at_start >= turns && at_start + 2 * turns < n) {
    std::copy(r.queue_begin, r.queue_begin + turns, r.queue_end);
  } else {
    assert(at_start + 2 * turns <= sim_queue_spare);
    std::copy(r.queue_begin, tail, r.queue_end);
    tail += n;
  }
}

// After a chain: the warrior's entries on the tape past the end move to their
// places in the queue (no other warrior holds those), and both pointers come
// back into the queue. A chain may pass the end of a short queue many times,
// hence the remainders; they are taken once a chain, not once a cycle.
// After a chain (handlers.h).
void sim_spare_fold(const sim_round_t& r, field_t*& head, field_t*& tail) {
  const auto n = static_cast<std::size_t>(r.queue_end - r.queue_begin);
  const auto place = [&r, n](const field_t* p) {
    return r.queue_begin + static_cast<std::size_t>(p - r.queue_begin) % n;
  };
  if (head < tail && tail > r.queue_end) {
    // The entries from head to tail lie one after the other on the tape; the
    // ones past the end move down to places below both ends of the range.
    const field_t* from = std::max<const field_t*>(head, r.queue_end);
    field_t* to = place(from);
    while (from != tail) {
      const auto count = std::min(tail - from, r.queue_end - to);
      to = std::copy(from, from + count, to);
      from += count;
      if (to == r.queue_end) to = r.queue_begin;
    }
  }
  head = place(head);
  tail = place(tail);
}


// Filled before main from the handler sets, which are constants.
const std::array<sim_duo_handler_t, sim_table_size> sim_duo_handler_table[2] = {
    gathered(sim_duo0_handlers),
    gathered(sim_duo1_handlers),
};
const std::array<sim_duo_handler_t, sim_table_size> sim_lone_handler_table = gathered(sim_lone_handlers);

// Filled the first time a round of three warriors or more is played, so that
// a program that plays none never builds them.
const std::array<sim_handler_t, sim_table_size>* sim_handler_tables() {
  static const auto* const tables = [] {
    static std::array<sim_handler_t, sim_table_size> t[sim_general_sets];
    const sim_handler_set_t<sim_handler_t>* const sets[] = {
        &sim_general0_handlers, &sim_general1_handlers, &sim_general2_handlers, &sim_general3_handlers,
        &sim_general4_handlers, &sim_general5_handlers, &sim_general6_handlers};
    static_assert(std::size(sets) == sim_general_sets);
    for (std::size_t k = 0; k < sim_general_sets; ++k) gather_handlers(*sets[k], t[k]);
    return t;
  }();
  return tables;
}

void sim_duo_enter(sim_duo_handler_t h, sim_cell_t* cells, std::size_t size, std::size_t pc, field_t* tail0,
                   field_t* tail1, std::uint64_t left, sim_duo_handler_t ahead) {
  duo_enter(h, cells, size, pc, tail0, tail1, left, ahead);
}

void sim_lone_enter(sim_duo_handler_t h, sim_cell_t* cells, std::size_t size, std::size_t pc, field_t* tail,
                    field_t* head, std::uint64_t left) {
  lone_enter(h, cells, size, pc, tail, head, left);
}

void sim_general_enter(sim_handler_t h, sim_cell_t* cells, std::size_t size, std::size_t pc, engine_warrior_t* w,
                       sim_context_t& x, std::uint64_t left) {
  general_enter(h, cells, size, pc, w, x, left);
}

void sim_frame_fill(sim_cell_t* cells) {
  sim_frame_t& f = sim_frame_of(cells);
  f.duo[0] = sim_duo_handler_table[0];
  f.duo[1] = sim_duo_handler_table[1];
  f.lone = sim_lone_handler_table;
}

round_result_t play_round(engine_t& engine, const round_rules_t& rules, std::span<const field_t> starting_order,
                          std::span<pspace_t* const> pspaces) {
  if (engine.nwarriors == 0) return {};
  const std::span<std::int32_t> deaths(engine.deaths);
  sim_round_t r = sim_round_begin(engine, rules, starting_order, pspaces);
  const std::atomic<bool>& stop = rules.stop != nullptr ? *rules.stop : never_stop;
  if (engine.nwarriors == 2) return play_round_duo(engine, r, stop, deaths);
  if (engine.nwarriors == 1) return play_round_lone(engine, r, stop, deaths);
  const sim_core_t core = sim_core_of(engine);
  sim_context_t x{core.magic, core.two, {r.queue_begin, r.queue_end, r.maxprocs}};
  std::uint64_t budget = r.initial;
  engine_warrior_t* w = engine.slots.data();
  const std::array<sim_handler_t, sim_table_size>* const tables = sim_handler_tables();
  for (std::uint32_t k = 0; k < engine.nwarriors; ++k) w[k].handlers = tables[k % sim_general_sets].data();

  while (budget != 0) {
    if (stop.load(std::memory_order_relaxed)) [[unlikely]] return sim_round_stopped(r, budget, deaths);
    const auto [chunk, split_test] = sim_next_chain(r, budget);
    x.split_test = split_test;
    const field_t pc = *w->head;
    if (++w->head == r.queue_end) w->head = r.queue_begin;
    engine_warrior_t* const nw = w->next;
    general_enter(sim_handler(w, core.cells[pc].packed), core.cells, core.size, pc, w, x, chunk,
                  sim_handler(nw, core.cells[*nw->head].packed));
    w = x.ended;
    // The cycle that ended the chain with a death or an early-end test is not
    // yet counted.
    budget -= chunk - x.left;
    if (x.event == sim_event_t::died) {
      if (sim_round_die(r, *w, budget, deaths)) break;
      --budget;
    } else if (x.event == sim_event_t::split) {
      if (sim_round_early_end(r, *w, budget)) break;
      --budget;
    }
    w = w->next;
  }
  return sim_round_end(r, budget, deaths);
}

}  // namespace skirmond
