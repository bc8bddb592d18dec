// The battle run: the rounds from the first random value to the result table,
// on the calling thread or on a pool of threads with one engine each.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/trace_log.h"
#include "driver/battle.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

// What a battle's caller sees of it as it plays: the flag that stops it (read
// between rounds and by the engine within them) and a count to which every
// round adds one as it ends, when there is one.
struct play_watch_t {
  const std::atomic<bool>* stop = &never_stop;
  std::atomic<std::uint64_t>* rounds_done = nullptr;
  bool stopped() const { return stop->load(std::memory_order_relaxed); }
};

// Keeps the p-space table as battle_alloc made it, one per warrior, before
// the first round rotates the engine's table.
void save_pspaces(battle_t& battle);

// Loads every warrior into the cleared core at its position (by warrior).
void load_warriors(engine_t& engine, std::span<const warrior_t* const> warriors, std::span<const field_t> positions);

// Below this many instructions left to play (estimated from the first round),
// starting threads costs more than it saves and one thread plays the rest:
// starting a full pool costs a few milliseconds, about this many instructions.
inline constexpr std::uint64_t parallel_threshold = 2000000;

// The threads a battle of battle.warriors may use for the request (0:
// default_threads): one when some warrior can reach its p-space, which makes
// the rounds depend on each other; never more than the rounds.
[[nodiscard]] unsigned battle_threads(const battle_t& battle, unsigned requested);

// Plays every round of the warriors in battle.warriors (loaded and checked)
// and returns the table. Log lines go to options.log in round order. When the
// thread count is left to the battle (options.threads 0, no SKIRMOND_THREADS),
// the first round plays alone and the rest go to threads only when they are
// worth more than starting them.
// Nothing when the watch's flag stopped it.
[[nodiscard]] std::optional<battle_result_t> run_battle(battle_t& battle, const battle_options_t& options,
                                                        const play_watch_t& watch);

// The round random value the first round of a battle draws its placement from.
[[nodiscard]] std::int32_t first_round_random(const battle_t& battle, const battle_options_t& options);

// The round random value round first + count draws from, given the one round
// `first` draws from (battle.positions is overwritten).
[[nodiscard]] std::int32_t skip_rounds(battle_t& battle, std::int32_t random, std::uint32_t count);

// Plays rounds first .. first + count - 1 of battle.warriors (checked, none
// able to reach its p-space, the p-spaces saved) from the round random value
// round `first` draws from, adding them to result. False when the watch's
// flag stopped it (result then holds some of them).
[[nodiscard]] bool play_round_range(battle_t& battle, const battle_options_t& options, const play_watch_t& watch,
                                    std::uint32_t first, std::uint32_t count, std::int32_t random,
                                    battle_result_t& result);

// True when some warrior of battle.warriors can reach its p-space, which ties
// each round to the ones before it.
[[nodiscard]] bool any_uses_pspace(const battle_t& battle);

// Plays the battle up to round `round` and that round with every cycle
// recorded into log: the placement is drawn from the first random value as the
// battle draws it, and when some warrior can reach its p-space the earlier
// rounds are played too, so that the p-spaces are those the round finds in
// the battle. The core as loaded goes into initial_core, the round's log
// record into record and every warrior's outcome, by warrior, into outcomes.
// The result's stopped flag tells when the watch's flag cut it off.
round_result_t trace_battle_round(battle_t& battle, const battle_options_t& options, const play_watch_t& watch,
                                  std::uint32_t round, trace_log_t& log, std::vector<insn_t>& initial_core,
                                  round_record_t& record, std::vector<std::uint16_t>& outcomes);

}  // namespace skirmond
