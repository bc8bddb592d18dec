// The library's battle entry points: a battle on a battle object, a battle
// from its warriors alone, and one round of a battle recorded cycle by cycle.
#include <optional>
#include <string>

#include "driver/battle.h"
#include "driver/messages.h"
#include "driver/place.h"
#include "driver/run.h"
#include "driver/watch.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

// Plays on a battle object the caller can use again: the settings come from the object, the
// warriors from the call. The outcome carries either a refusal or a result.
battle_outcome_t battle_play(battle_t& battle, std::span<const warrior_t* const> warriors,
                             const battle_options_t& options) {
  battle_outcome_t outcome;
  // Checked before the battle is touched, so a refusal here leaves its warriors and p-spaces as
  // they were.
  outcome.refusal = check_warriors(battle.settings, warriors);
  if (outcome.refusal.refused()) return outcome;
  battle.warriors.assign(warriors.begin(), warriors.end());
  reset_pspaces(battle);
  std::optional<battle_result_t> result;
  // The callback reports only whether play finished, so the result leaves it through the captured
  // optional; an empty one means the run was stopped.
  const bool played = watched_play(options, battle.settings.rounds, [&](const play_watch_t& watch) {
    result = run_battle(battle, options, watch);
    return result.has_value();
  });
  // Done on both paths, so the object does not keep pointers to images the caller may free.
  battle.warriors.clear();
  if (!played) {
    outcome.refusal = refuse(stopped_message, failure_kind::stopped);
    return outcome;
  }
  outcome.result = std::move(*result);
  return outcome;
}

battle_outcome_t play_battle(std::span<const warrior_t* const> warriors, settings_t settings,
                             const battle_options_t& options) {
  // The list decides the count, whatever the caller set: three images make it 3. This has to
  // precede check_settings, which then judges the real number.
  settings.warriors = static_cast<std::uint32_t>(warriors.size());
  battle_outcome_t outcome;
  outcome.refusal = check_settings(settings);
  if (outcome.refusal.refused()) return outcome;
  battle_ptr battle = battle_create(settings);
  if (!battle) {
    outcome.refusal = refuse(alloc_failed_message, failure_kind::out_of_memory);
    return outcome;
  }
  return battle_play(*battle, warriors, options);
}

round_trace_t trace_round(std::span<const warrior_t* const> warriors, settings_t settings,
                          const battle_options_t& options, std::uint32_t round, std::uint64_t max_cycles) {
  settings.warriors = static_cast<std::uint32_t>(warriors.size());
  round_trace_t trace;
  trace.refusal = check_settings(settings);
  if (trace.refusal.refused()) return trace;
  // Rounds count from 0, so a battle of 1 round has only round 0. Refusing here comes before the
  // core is allocated.
  if (round >= settings.rounds) {
    trace.refusal = refuse(round_beyond_message(round, settings.rounds), failure_kind::bad_request);
    return trace;
  }
  battle_ptr battle = battle_create(settings);
  if (!battle) {
    trace.refusal = refuse(alloc_failed_message, failure_kind::out_of_memory);
    return trace;
  }
  trace.refusal = check_warriors(settings, warriors);
  if (trace.refusal.refused()) return trace;
  battle_t& b = *battle;
  b.warriors.assign(warriors.begin(), warriors.end());
  reset_pspaces(b);
  const std::uint32_t n = b.nwarriors;
  trace.round = round;
  trace.coresize = settings.coresize;
  trace.warriors = n;
  trace.log.max_cycles = max_cycles;
  round_result_t rr;
  // Round 5 is the sixth, so the watch is told of 6 rounds.
  const bool played = watched_play(options, std::uint64_t{round} + 1, [&](const play_watch_t& watch) {
    rr = trace_battle_round(b, options, watch, round, trace.log, trace.initial_core, trace.record, trace.outcomes);
    return !rr.stopped;
  });
  if (!played) {
    b.warriors.clear();
    // A fresh trace is returned, so the caller never sees a half-filled log or core.
    round_trace_t stopped;
    stopped.refusal = refuse(stopped_message, failure_kind::stopped);
    return stopped;
  }
  trace.positions = b.positions;
  trace.starts = b.starts;
  // Which warrior holds a slot depends on the round, so the mapping is stored for readers of the
  // log, whose steps name slots.
  for (std::uint32_t k = 0; k < n; ++k) trace.slot_warrior.push_back(slot_warrior(n, round, k));
  trace.initial_owner.assign(settings.coresize, -1);
  for (std::uint32_t w = 0; w < n; ++w) {
    for (std::size_t i = 0; i < warriors[w]->code.size(); ++i) {
      // Cells no warrior covers stay -1. The remainder wraps an image past the end of the core: 4
      // cells at 7998 in a core of 8000 own 7998, 7999, 0 and 1.
      trace.initial_owner[(b.positions[w] + i) % settings.coresize] = static_cast<std::int32_t>(w);
    }
  }
  // Copied from the engine, not rebuilt from the log, so it holds even when recording ended at
  // max_cycles.
  trace.final_core.assign(b.engine.core.data(), b.engine.core.data() + settings.coresize);
  // Deaths arrive as slots and are stored as warriors: if slot 0 belongs to warrior 1, its death
  // is listed as 1.
  for (const std::int32_t slot : rr.deaths) trace.deaths.push_back(trace.slot_warrior[static_cast<std::size_t>(slot)]);
  b.warriors.clear();
  return trace;
}

}  // namespace skirmond
