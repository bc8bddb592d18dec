// The table engine behind sim_mw: the loop around the chains of handlers of
// handlers.h, with the scheduling of the plain engine from round.h.
#include <array>
#include <cassert>
#include <cstdint>
#include <span>

#include "driver/battle.h"
#include "simulator/handlers.h"
#include "simulator/round.h"
#include "simulator/sim.h"
#include "simulator/step.h"

namespace {

std::array<sim_handler_t, 0x4000> gather_handlers() {
  std::array<sim_handler_t, 0x4000> table{};
  for (std::uint32_t word = 0; word < table.size(); ++word) {
    table[word] = sim_handler_slices[word >> 9]->handlers[word & 0x1FFu];
  }
  return table;
}

std::array<sim_duo_handler_t, 0x4000> gather_duo_handlers(int k) {
  std::array<sim_duo_handler_t, 0x4000> table{};
  for (std::uint32_t word = 0; word < table.size(); ++word) {
    table[word] = sim_handler_slices[word >> 9]->duo[k][word & 0x1FFu];
  }
  return table;
}

// The split bound of one warrior of the two-warrior chain. A turn of this
// warrior with left turns to go sees cycles - 2 * left of the chain's cycles
// not completed, for the constant cycles given (the chain's length adjusted
// by the warrior's place in it); the chain ends at a split when that is below
// stop, that is while left < ceil((stop + cycles) / 2), where cycles may be
// negative.
std::uint64_t duo_split_stop(std::uint64_t stop, std::int64_t cycles) {
  const std::int64_t twice = static_cast<std::int64_t>(stop) + cycles;
  return twice > 0 ? static_cast<std::uint64_t>((twice + 1) / 2) : 0;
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
int sim_mw_duo(battle_t& battle, sim_round_t& r, std::span<std::int32_t> deaths) {
  const sim_core_t core = sim_core_of(battle);
  const sim_queue_t queue{r.queue_begin, r.queue_end, r.maxprocs};
  engine_warrior_t* const ew = battle.engine_warriors.data();
  sim_duo_t d[2];
  for (int k = 0; k < 2; ++k) {
    d[k] = {ew[k].tail, ew[1 - k].head, ew[k].nprocs, queue, 0, 0, &d[1 - k], ew[k].pspace, core.magic, core.two,
            sim_event_t::chunk_done};
  }
  std::uint64_t budget = r.initial;
  int turn = 0;  // the warrior that plays next
  while (budget != 0) {
    const std::uint64_t chunk = budget < sim_chain_limit ? budget : sim_chain_limit;
    sim_duo_t& first = d[turn];
    sim_duo_t& second = d[1 - turn];
    // The first warrior plays the chain's odd cycles and the last one when
    // the chain is odd.
    const bool first_ends = (chunk & 1) != 0;
    const std::uint64_t first_left = (chunk + 1) / 2 + (first_ends ? 0 : 1);
    const std::uint64_t second_left = chunk / 2 + (first_ends ? 1 : 0);
    first.left = first_left;
    second.left = second_left;
    // The first warrior's turn with left to go sees chunk - 2 * (first_left -
    // left) cycles not completed, the second's one fewer.
    const std::uint64_t after = budget - chunk;
    const std::uint64_t below = sim_early_end_below(r);
    const std::uint64_t stop = below > after ? below - after : 0;
    const auto c = static_cast<std::int64_t>(chunk);
    first.split_stop = duo_split_stop(stop, 2 * static_cast<std::int64_t>(first_left) - c);
    second.split_stop = duo_split_stop(stop, 2 * static_cast<std::int64_t>(second_left) + 1 - c);

    // The first warrior's queue head is held by the second's record.
    field_t*& head = second.other_head;
    const field_t pc = *head;
    if (++head == r.queue_end) head = r.queue_begin;
    const sim_duo_handler_t h = turn == 0 ? sim_duo_handler<0>(core.cells[pc].packed) : sim_duo_handler<1>(core.cells[pc].packed);
    sim_duo_t* const me = h(core.cells, core.size, pc, &first);
    // The cycle that ended the chain with a death or an early-end test is not
    // yet counted.
    budget -= (first_left - first.left) + (second_left - second.left);
    const int k = me == &d[0] ? 0 : 1;
    if (me->event == sim_event_t::died) {
      duo_store(d, ew);
      // With two warriors the first warrior's death ends the round.
      [[maybe_unused]] const bool over = sim_round_die(r, ew[k], budget, deaths);
      assert(over);
      return sim_round_end(battle, r, budget, deaths);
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
  return sim_round_end(battle, r, budget, deaths);
}

}  // namespace

// Filled before main from the slices, which are constants.
const std::array<sim_handler_t, 0x4000> sim_handler_table = gather_handlers();
const std::array<sim_duo_handler_t, 0x4000> sim_duo_handler_table[2] = {gather_duo_handlers(0), gather_duo_handlers(1)};

int sim_mw(battle_t& battle, std::span<const field_t> starting_order, std::span<std::int32_t> deaths) {
  battle.round_insns = 0;
  if (battle.nwarriors == 0) return 0;
  sim_round_t r = sim_round_begin(battle, starting_order);
  if (battle.nwarriors == 2) return sim_mw_duo(battle, r, deaths);
  const sim_core_t core = sim_core_of(battle);
  sim_context_t x{core.magic, core.two, {r.queue_begin, r.queue_end, r.maxprocs}};
  std::uint64_t budget = r.initial;
  engine_warrior_t* w = battle.engine_warriors.data();

  while (budget != 0) {
    const std::uint64_t chunk = budget < sim_chain_limit ? budget : sim_chain_limit;
    // With b the budget once the chain's cycles are spent, a split with left
    // cycles of the chain to go sees the budget b + left.
    const std::uint64_t after = budget - chunk;
    const std::uint64_t below = sim_early_end_below(r);
    x.split_stop = below > after ? below - after : 0;
    const field_t pc = *w->head;
    if (++w->head == r.queue_end) w->head = r.queue_begin;
    x.left = chunk;
    w = sim_handler(core.cells[pc].packed)(core.cells, core.size, pc, w, x);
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
  return sim_round_end(battle, r, budget, deaths);
}
