// The execution engine: an engine object owns a core, a process queue and the
// per-slot records, loads warriors into its core and plays rounds in it. It
// prints nothing and never fails once its buffers exist, so one engine per
// thread plays rounds with no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "core/isa.h"
#include "engine/buffer.h"
#include "engine/pspace.h"
#include "engine/step.h"

namespace skirmond {

// The engine's record of one slot of the order of play. Its queue is the
// stretch of the shared process queue from head up to, not including, tail;
// each entry is the core address of a process's next instruction.
struct engine_warrior_t {
  field_t* tail = nullptr;
  field_t* head = nullptr;
  std::uint32_t nprocs = 0;
  engine_warrior_t* next = nullptr;
  engine_warrior_t* prev = nullptr;
  std::int32_t slot = 0;
  pspace_t* pspace = nullptr;  // the slot's p-space for LDP and STP
  const void* handlers = nullptr;  // the general chain's handler table the slot's turns jump through
};

// One engine: its core of coresize cells, a process queue with room for
// maxprocs processes of each of nwarriors slots, and the slots' records.
struct engine_t {
  std::uint32_t coresize = 0;
  std::uint32_t maxprocs = 0;
  std::uint32_t nwarriors = 0;
  buffer_t<sim_cell_t> core;
  buffer_t<field_t> process_queue;           // nwarriors * maxprocs + 1 core addresses
  std::vector<engine_warrior_t> slots;
  std::vector<std::int32_t> deaths;          // slots in order of death, the last round's
};

// The stop flag of a round no one stops.
inline constinit const std::atomic<bool> never_stop{false};

// How a round is played: the cycles each warrior may take until it is a tie,
// whether the round ends early once every warrior holds more processes than
// its share of the cycles left, and a flag that ends it unfinished: the table
// engine reads it before every chain of cycles, the plain engine at least
// every sim_stop_stretch cycles.
struct round_rules_t {
  std::int32_t cycles = 80000;
  bool early_end = true;
  const std::atomic<bool>* stop = &never_stop;
};

// The most cycles the plain engine plays between two readings of the stop flag.
inline constexpr std::uint64_t sim_stop_stretch = std::uint64_t{1} << 16;

// What happened in a round.
struct round_result_t {
  std::uint32_t survivors = 0;
  std::span<const std::int32_t> deaths;  // the slots that died, in order (in the engine's memory)
  std::uint64_t budget_left = 0;         // of cycles * warriors, when the round ended
  std::uint64_t instructions = 0;        // instructions executed
  bool stopped = false;                  // ended unfinished by the stop flag; nothing else holds
};

// Slot k's outcome of the round: the number of survivors if it survived,
// else 0.
[[nodiscard]] inline std::uint16_t slot_outcome(const round_result_t& result, std::uint32_t slot) {
  for (const std::int32_t d : result.deaths) {
    if (static_cast<std::uint32_t>(d) == slot) return 0;
  }
  return static_cast<std::uint16_t>(result.survivors);
}

// Obtains the engine's buffers for the core size, process limit and number of
// warriors; false (the engine left empty) when the memory cannot be had or the
// core size is 0 or above 65536 or the process limit 0. Large blocks are asked
// for without touching their memory.
[[nodiscard]] bool engine_alloc(engine_t& engine, std::uint32_t coresize, std::uint32_t maxprocs,
                             std::uint32_t nwarriors);

// Makes every core cell DAT.F $0, $0.
void clear_core(engine_t& engine);

// Copies cells into core from address on, wrapping at the core size and
// clearing bits 14-15 of each packed word. Fields must lie below the core size.
void load_warrior(engine_t& engine, std::uint32_t address, std::span<const insn_t> cells);

// Plays one round from the given start addresses (one per slot), with slot k
// using pspaces[k]. The round's outcome is the result alone: the caller, who
// keeps the p-spaces from round to round, puts each warrior's outcome where
// its next round finds it.
round_result_t play_round(engine_t& engine, const round_rules_t& rules, std::span<const field_t> starting_order,
                      std::span<pspace_t* const> pspaces);

// The same round played by the plain engine: one switch on the operation and
// one on each mode every cycle. The table engine behind play_round must match it
// exactly; tests and benchmarks select it by name.
round_result_t play_round_plain(engine_t& engine, const round_rules_t& rules,
                                std::span<const field_t> starting_order, std::span<pspace_t* const> pspaces);

// The core as the step sees it: cells, size and the constants derived from it.
sim_core_t sim_core_of(const engine_t& engine);

// Executes the one instruction at pc with the given p-space, exactly as the
// engine's step does, and reports the outcome with the addresses the engine
// would queue.
sim_step_t sim_step(engine_t& engine, pspace_t& pspace, field_t pc);

}  // namespace skirmond
