#include "driver/run.h"

#include <span>

#include "driver/battle.h"
#include "driver/init.h"
#include "driver/place.h"
#include "driver/results.h"
#include "simulator/sim.h"

void save_pspaces(battle_t& battle) {
  for (std::uint32_t k = 0; k < battle.nwarriors; ++k) battle.saved_pspaces[k] = battle.pspaces[k];
}

void load_warriors(battle_t& battle) {
  for (std::uint32_t k = 0; k < battle.nwarriors; ++k) {
    const sim_warrior_t& w = battle.warriors[k];
    (void)sim_load_warrior(battle, battle.positions[k],
                           std::span<const insn_t>(w.code.data(), static_cast<std::size_t>(w.length)));
  }
}

void run_battle(battle_t& battle) {
  clear_results(battle);
  // With a fixed position the run never touches the clock's seed, so it repeats exactly.
  std::int32_t r = battle.fixed_pos != 0
                       ? static_cast<std::int32_t>(static_cast<std::uint32_t>(battle.fixed_pos) - battle.minsep)
                       : rng(battle.seed);
  save_pspaces(battle);
  for (std::uint32_t t = 0; t < battle.rounds; ++t) {
    sim_clear_core(battle);
    r = compute_positions(battle, r);
    load_warriors(battle);
    set_starting_order(battle, t);
    (void)sim_mw(battle, battle.starting_order, battle.deaths);
    accumulate_results(battle);
  }
  output_results(battle);
}
