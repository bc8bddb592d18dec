// The table engine behind sim_mw: the loop around the chains of handlers of
// handlers.h, with the scheduling of the plain engine from round.h.
#include <array>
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
  for (std::uint32_t word = 0; word < table.size(); ++word) table[word] = sim_handler_slices[word >> 9][word & 0x1FFu];
  return table;
}

}  // namespace

// Filled before main from the slices, which are constants.
const std::array<sim_handler_t, 0x4000> sim_handler_table = gather_handlers();

int sim_mw(battle_t& battle, std::span<const field_t> starting_order, std::span<std::int32_t> deaths) {
  battle.round_insns = 0;
  if (battle.nwarriors == 0) return 0;
  sim_round_t r = sim_round_begin(battle, starting_order);
  const sim_core_t core = sim_core_of(battle);
  sim_context_t x{core.magic, core.two, r.queue_begin, r.queue_end, r.maxprocs};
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
