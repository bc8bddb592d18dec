// The battle simulator: buffers, conversion of warrior images into core cells,
// loading warriors into core, and the execution engine.
#pragma once

#include <cstdint>
#include <span>

#include "simulator/cell.h"
#include "simulator/step.h"

struct battle_t;
struct warrior_t;

// Translates every assembled image into the warrior table: one packed cell per
// instruction with both fields reduced into the core, length and start copied.
void convert_warrior(battle_t& battle, std::span<warrior_t* const> images);

// Obtains every table of the battle at once, sized from the configuration;
// sets pspace_size and creates one initialised p-space per warrior.
// Returns 1 when every table exists, 0 otherwise.
[[nodiscard]] int sim_alloc_bufs(battle_t& battle);

// Releases every table obtained by sim_alloc_bufs.
void sim_free_bufs(battle_t& battle);

// Makes every core cell DAT.F $0, $0.
void sim_clear_core(battle_t& battle);

// Copies cells into core from address on, wrapping at the core size and
// clearing bits 14-15 of each packed word. Always returns 0.
int sim_load_warrior(battle_t& battle, std::uint32_t address, std::span<const insn_t> cells);

// Plays one round from the given start addresses (one per slot). Writes each
// slot's outcome into cell 0 of its p-space and the slots that died, in order,
// into deaths; prints the round-log fragment when cycle logging is on. Returns
// the number of warriors alive at the end; battle.round_insns tells how many
// instructions the round executed.
int sim_mw(battle_t& battle, std::span<const field_t> starting_order, std::span<std::int32_t> deaths);

// The same round played by the plain engine: one switch on the operation and
// one on each mode every cycle. The threaded engine behind sim_mw must match
// it exactly; tests and benchmarks select it by name.
int sim_mw_reference(battle_t& battle, std::span<const field_t> starting_order, std::span<std::int32_t> deaths);

// The core as the step sees it: cells, size and the constants derived from it.
sim_core_t sim_core_of(const battle_t& battle);

// Executes the one instruction at pc for slot, exactly as the engine's step
// does, and reports the outcome with the addresses the engine would queue.
// For tests: it needs the core and the p-spaces of sim_alloc_bufs.
sim_step_t sim_step(battle_t& battle, std::uint32_t slot, field_t pc);
