// The round played for a viewer: the plain engine's loop with every cycle
// recorded. It shares the step and the scheduling helpers with the engines,
// so the round it plays is the round a battle plays; the battle engines never
// pay for the recording.
#pragma once

#include <span>

#include "core/trace_log.h"
#include "engine/engine.h"

namespace skirmond {

// Plays the round exactly as play_round does and appends the first
// log.max_cycles cycles to log (whose vectors it clears first); later cycles
// are played but not kept, and log.capped says so.
round_result_t play_round_traced(engine_t& engine, const round_rules_t& rules, std::span<const field_t> starting_order,
                             std::span<pspace_t* const> pspaces, trace_log_t& log);

}  // namespace skirmond
