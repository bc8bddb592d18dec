#include "driver/run.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <span>
#include <vector>

#include "driver/place.h"
#include "driver/pool.h"
#include "driver/random.h"
#include "driver/results.h"
#include "driver/threads.h"
#include "engine/trace.h"

namespace skirmond {

namespace {

round_rules_t rules_of(const battle_t& battle, const battle_options_t& options, const play_watch_t& watch) {
  return {battle.settings.cycles, options.early_end, watch.stop};
}

// Rounds ended, for whoever watches.
void count_rounds(const play_watch_t& watch, std::uint64_t rounds) {
  if (watch.rounds_done != nullptr && rounds != 0) watch.rounds_done->fetch_add(rounds, std::memory_order_relaxed);
}
void count_round(const play_watch_t& watch) { count_rounds(watch, 1); }

// A thread's rounds are told to the watch a few at a time: rounds that end
// early take a few microseconds, and every thread adding to one count after
// each would keep its line moving between them.
constexpr std::uint32_t rounds_told_at_once = 64;
struct round_counter_t {
  const play_watch_t& watch;
  std::uint32_t pending = 0;
  void one() {
    if (++pending == rounds_told_at_once) tell();
  }
  void tell() {
    count_rounds(watch, pending);
    pending = 0;
  }
  ~round_counter_t() { tell(); }
};

// A round as the log shows it.
round_record_t record_of(const battle_t& battle, std::uint64_t left, field_t position, std::uint16_t outcome) {
  return {battle.settings.cycles, left, battle.nwarriors >= 2 ? position : 0u, outcome};
}

// Adds a finished round to the result and the log.
void finish_round(battle_result_t& result, const battle_options_t& options, const round_record_t& record,
                  std::span<const std::uint16_t> outcomes) {
  tally_round(result, outcomes);
  if (options.log != nullptr) *options.log << format_round(record);
  if (options.keep_log) result.log.push_back(record);
}

// Where a battle stands between rounds: the table so far, the round random
// value and the next round to play.
struct progress_t {
  battle_result_t result;
  std::int32_t random = 0;
  std::uint32_t next_round = 0;
  std::uint64_t instructions = 0;  // executed by the rounds played
};

progress_t start_battle(battle_t& battle, const battle_options_t& options) {
  save_pspaces(battle);
  return {empty_result(battle.nwarriors), first_round_random(battle, options), 0, 0};
}

// Each warrior's outcome of round t, by warrior: the survivors unless it died.
void outcomes_of(const round_result_t& rr, std::uint32_t t, std::span<std::uint16_t> outcomes) {
  const auto n = static_cast<std::uint32_t>(outcomes.size());
  for (std::uint32_t k = 0; k < n; ++k) outcomes[slot_warrior(n, t, k)] = static_cast<std::uint16_t>(rr.survivors);
  for (const std::int32_t slot : rr.deaths) outcomes[slot_warrior(n, t, static_cast<std::uint32_t>(slot))] = 0;
}

// Where every warrior finds its outcome of the round in the next one: cell 0
// of its own p-space, which LDP reads.
void keep_outcomes(battle_t& battle, std::span<const std::uint16_t> outcomes) {
  for (std::uint32_t w = 0; w < battle.nwarriors; ++w) pspace_set(*battle.saved_pspaces[w], 0, outcomes[w]);
}

// The core of round p.next_round with every warrior loaded at its place, the
// order of play set and every slot given its warrior's p-space.
void prepare_round(battle_t& battle, progress_t& p) {
  const std::uint32_t n = battle.nwarriors;
  const std::uint32_t t = p.next_round;
  clear_core(battle.engine);
  p.random = place_warriors(battle.settings, battle.positions, p.random);
  load_warriors(battle.engine, battle.warriors, battle.positions);
  start_addresses(battle.settings, battle.warriors, battle.positions, t, battle.starts);
  for (std::uint32_t k = 0; k < n; ++k) battle.pspaces[k] = battle.saved_pspaces[slot_warrior(n, t, k)];
}

// Plays rounds on the calling thread until `until` rounds are done; false
// when the watch's flag stopped them first.
bool run_serial(battle_t& battle, const battle_options_t& options, const play_watch_t& watch, progress_t& p,
                std::uint32_t until) {
  const std::uint32_t n = battle.nwarriors;
  const round_rules_t rules = rules_of(battle, options, watch);
  std::vector<std::uint16_t> outcomes(n);
  round_counter_t counter{watch};
  for (; p.next_round < until; ++p.next_round) {
    if (watch.stopped()) return false;
    prepare_round(battle, p);
    const round_result_t rr = play_round(battle.engine, rules, battle.starts, battle.pspaces);
    if (rr.stopped) return false;
    counter.one();
    p.instructions += rr.instructions;
    outcomes_of(rr, p.next_round, outcomes);
    keep_outcomes(battle, outcomes);
    finish_round(p.result, options, record_of(battle, rr.budget_left, battle.positions[1 % n], outcomes[0]),
                 outcomes);
  }
  return true;
}

// One round handed to a thread: where every warrior goes and starts.
struct round_job_t {
  std::uint32_t round = 0;
  std::vector<field_t> positions;  // by warrior
  std::vector<field_t> starts;     // by slot
};

// A round's outcome waiting in the window for its turn to be counted (its
// warriors' outcomes beside it, in the window's one array of them).
struct round_done_t {
  bool done = false;
  round_record_t record;
};

// Rounds in flight a thread may run ahead of the oldest one not yet counted.
// A thread that the system sets aside for a time slice while it holds a round
// keeps that round from being counted; the others go on until the window is
// full and then wait for it. With 16 rounds a thread they did, on a machine
// busy with other work, for up to four per cent of their time; with 256
// they did not wait at all in the same runs. The window never holds more
// than the rounds left to play, nor, for battles of many warriors, more
// outcomes than window_outcomes_most unless 16 rounds a thread do.
constexpr std::size_t window_rounds_per_thread = 256;
constexpr std::size_t window_rounds_per_thread_least = 16;
constexpr std::size_t window_outcomes_most = std::size_t{1} << 22;

std::size_t window_width(unsigned threads, std::uint32_t rounds_left, std::uint32_t warriors) {
  const std::size_t least = std::size_t{threads} * window_rounds_per_thread_least;
  return std::min({std::size_t{threads} * window_rounds_per_thread, std::size_t{rounds_left},
                   std::max(least, window_outcomes_most / warriors)});
}

// What the threads share: the placement sequence, the window of rounds in
// flight and the result, all under one lock. Placement is drawn in round
// order, so every round gets the positions it gets on one thread; rounds are
// counted and logged in round order as soon as all before them are.
struct rounds_t {
  battle_t& battle;
  const battle_options_t& options;
  thread_pool_t& threads;
  round_rules_t rules;
  std::mutex lock;
  std::condition_variable room;  // a round left the window, or play was stopped
  std::int32_t random = 0;
  std::uint32_t next_round = 0;
  std::uint32_t counted = 0;
  std::vector<round_done_t> window;
  std::vector<std::uint16_t> window_outcomes;  // by window slot, then by warrior
  battle_result_t result;
};

// Takes the next round (false when none is left or play was stopped),
// drawing its placement.
bool take_round(rounds_t& rounds, round_job_t& job) {
  std::unique_lock guard(rounds.lock);
  battle_t& battle = rounds.battle;
  const auto width = static_cast<std::uint32_t>(rounds.window.size());
  rounds.room.wait(guard, [&] {
    return rounds.threads.stopped() || rounds.next_round >= battle.settings.rounds ||
           rounds.next_round < rounds.counted + width;
  });
  if (rounds.next_round >= battle.settings.rounds) return false;
  if (rounds.threads.stopped()) {
    guard.unlock();
    rounds.threads.stop();
    return false;
  }
  job.round = rounds.next_round++;
  rounds.random = place_warriors(battle.settings, job.positions, rounds.random);
  start_addresses(battle.settings, battle.warriors, job.positions, job.round, job.starts);
  return true;
}

// Puts a played round into the window and counts every round now due.
void give_round(rounds_t& rounds, std::uint32_t round, const round_record_t& record,
                std::span<const std::uint16_t> outcomes) {
  const std::lock_guard guard(rounds.lock);
  const std::size_t width = rounds.window.size();
  const std::size_t n = outcomes.size();
  round_done_t& slot = rounds.window[round % width];
  slot.done = true;
  slot.record = record;
  std::copy(outcomes.begin(), outcomes.end(), rounds.window_outcomes.begin() + (round % width) * n);
  bool moved = false;
  for (;;) {
    const std::size_t at = rounds.counted % width;
    round_done_t& due = rounds.window[at];
    if (!due.done) break;
    finish_round(rounds.result, rounds.options, due.record,
                 std::span<const std::uint16_t>(rounds.window_outcomes).subspan(at * n, n));
    count_round(rounds.threads.watch);
    due.done = false;
    ++rounds.counted;
    moved = true;
  }
  if (moved) rounds.room.notify_all();
}

// One thread's rounds, on its own engine and slots' p-spaces (which no round
// of such a battle reaches, but which the engine's slots must have).
void play_rounds(rounds_t& rounds, battle_t& own) {
  const battle_t& battle = rounds.battle;
  const std::uint32_t n = battle.nwarriors;
  round_job_t job;
  job.positions.resize(n);
  job.starts.resize(n);
  std::vector<std::uint16_t> outcomes(n);
  while (take_round(rounds, job)) {
    engine_t& engine = own.engine;
    clear_core(engine);
    load_warriors(engine, battle.warriors, job.positions);
    const round_result_t rr = play_round(engine, rounds.rules, job.starts, own.pspaces);
    if (rr.stopped) {
      rounds.threads.stop();
      return;
    }
    outcomes_of(rr, job.round, outcomes);
    give_round(rounds, job.round, record_of(battle, rr.budget_left, job.positions[1 % n], outcomes[0]), outcomes);
  }
}

// Plays the rounds left on the pool of threads, the calling thread among them
// with the battle's own engine.
std::optional<battle_result_t> run_parallel(battle_t& battle, const battle_options_t& options,
                                            const play_watch_t& watch, unsigned threads, progress_t& p) {
  const std::uint32_t counts[] = {battle.nwarriors};
  thread_pool_t pool(watch, battle.settings, counts);
  rounds_t rounds{battle, options, pool, rules_of(battle, options, watch), {}, {}, p.random, p.next_round,
                  p.next_round, {}, {}, std::move(p.result)};
  rounds.window.resize(window_width(threads, battle.settings.rounds - p.next_round, battle.nwarriors));
  rounds.window_outcomes.resize(rounds.window.size() * battle.nwarriors);
  if (options.keep_log) rounds.result.log.reserve(battle.settings.rounds);
  pool.on_stop = [&rounds] {
    const std::lock_guard guard(rounds.lock);
    rounds.room.notify_all();
  };
  pool.run(threads, true, &battle,
           [&](thread_battles_t& own) { play_rounds(rounds, own.of(battle.nwarriors)); });
  // Every round counted is a whole battle, even when a stop came after.
  if (rounds.counted != battle.settings.rounds) return std::nullopt;
  return std::move(rounds.result);
}

}  // namespace

void save_pspaces(battle_t& battle) {
  for (std::uint32_t k = 0; k < battle.nwarriors; ++k) battle.saved_pspaces[k] = battle.pspaces[k];
}

void load_warriors(engine_t& engine, std::span<const warrior_t* const> warriors, std::span<const field_t> positions) {
  for (std::size_t k = 0; k < warriors.size(); ++k) load_warrior(engine, positions[k], warriors[k]->code);
}

unsigned battle_threads(const battle_t& battle, unsigned requested) {
  unsigned threads = requested != 0 ? requested : default_threads();
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, battle.settings.rounds));
  if (threads <= 1) return 1;
  return any_uses_pspace(battle) ? 1 : threads;
}

std::int32_t first_round_random(const battle_t& battle, const battle_options_t& options) {
  // With a fixed position the run never touches the seed, so it repeats exactly.
  return options.fixed_position != 0
             ? static_cast<std::int32_t>(static_cast<std::uint32_t>(options.fixed_position) - battle.settings.minsep)
             : next_random(options.seed);
}

std::int32_t skip_rounds(battle_t& battle, std::int32_t random, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count; ++k) random = place_warriors(battle.settings, battle.positions, random);
  return random;
}

bool any_uses_pspace(const battle_t& battle) {
  return std::any_of(battle.warriors.begin(), battle.warriors.end(), [](const warrior_t* w) { return uses_pspace(*w); });
}

bool play_round_range(battle_t& battle, const battle_options_t& options, const play_watch_t& watch,
                      std::uint32_t first, std::uint32_t count, std::int32_t random, battle_result_t& result) {
  progress_t p{std::move(result), random, first, 0};
  const bool played = run_serial(battle, options, watch, p, first + count);
  result = std::move(p.result);
  return played;
}

std::optional<battle_result_t> run_battle(battle_t& battle, const battle_options_t& options,
                                          const play_watch_t& watch) {
  const std::uint32_t rounds = battle.settings.rounds;
  const unsigned threads = battle_threads(battle, options.threads);
  progress_t p = start_battle(battle, options);
  if (threads > 1 && options.threads == 0 && thread_setting() == 0) {
    // Unless the number was chosen, the first round shows what a round costs,
    // and the rest stay on this thread when starting threads would cost more.
    if (!run_serial(battle, options, watch, p, 1)) return std::nullopt;
    if (p.instructions * (rounds - 1) < parallel_threshold && !run_serial(battle, options, watch, p, rounds)) {
      return std::nullopt;
    }
  }
  if (threads <= 1 || p.next_round == rounds) {
    if (!run_serial(battle, options, watch, p, rounds)) return std::nullopt;
    return std::move(p.result);
  }
  return run_parallel(battle, options, watch, threads, p);
}

round_result_t trace_battle_round(battle_t& battle, const battle_options_t& options, const play_watch_t& watch,
                                  std::uint32_t round, trace_log_t& log, std::vector<insn_t>& initial_core,
                                  round_record_t& record, std::vector<std::uint16_t>& outcomes) {
  progress_t p = start_battle(battle, options);
  if (any_uses_pspace(battle)) {
    // The earlier rounds leave the p-spaces this one starts from.
    battle_options_t quiet = options;
    quiet.log = nullptr;
    quiet.keep_log = false;
    if (!run_serial(battle, quiet, watch, p, round)) {
      round_result_t stopped;
      stopped.stopped = true;
      return stopped;
    }
  } else {
    for (; p.next_round < round; ++p.next_round) p.random = place_warriors(battle.settings, battle.positions, p.random);
  }
  prepare_round(battle, p);
  initial_core.assign(battle.engine.core.data(), battle.engine.core.data() + battle.engine.coresize);
  const round_result_t rr =
      play_round_traced(battle.engine, rules_of(battle, options, watch), battle.starts, battle.pspaces, log);
  if (rr.stopped) return rr;
  outcomes.resize(battle.nwarriors);
  outcomes_of(rr, round, outcomes);
  keep_outcomes(battle, outcomes);
  record = record_of(battle, rr.budget_left, battle.positions[1 % battle.nwarriors], outcomes[0]);
  return rr;
}

}  // namespace skirmond
