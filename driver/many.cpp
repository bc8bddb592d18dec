// Many battles on one pool of threads (play_battles in skirmond.h).
//
// Every battle of the set becomes a job in one queue. A thread takes from the
// first job with rounds left either all of it (when some warrior can reach
// its p-space, which ties each round to the ones before it) or the next
// stretch of its rounds: the placement of a stretch's first round is found by
// drawing the placements of the rounds before it, under the queue's lock and
// in round order, so every round is placed as one thread would place it. A
// stretch is a share of all the rounds still to hand out, so that stretches
// shrink as the work runs out and the threads end together; the tables of a
// battle's stretches add up to the battle's table, whatever their order.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "driver/battle.h"
#include "driver/messages.h"
#include "driver/pool.h"
#include "driver/results.h"
#include "driver/run.h"
#include "driver/watch.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

namespace {

// The most rounds in one stretch: a thread draws a stretch's placements
// under the lock, so a long stretch would hold the others up.
constexpr std::uint32_t max_stretch = 1024;

// Stretches handed out per thread over the rounds still to hand out.
constexpr std::uint64_t stretches_per_thread = 4;

// One battle of the set as it plays.
struct job_t {
  std::size_t request = 0;
  std::vector<const warrior_t*> warriors;
  battle_options_t options;  // its seed and fixed position, the set's early end
  bool whole = false;        // plays all its rounds on one thread
  // Under the set's lock:
  std::uint32_t handed_out = 0;  // rounds taken by threads
  std::uint32_t played = 0;      // rounds played and added to result
  std::int32_t random = 0;       // the value round handed_out draws from
  bool random_known = false;
  battle_result_t result;
};

struct set_t {
  explicit set_t(const settings_t& s) : settings(s) {}
  const settings_t& settings;
  unsigned threads = 1;
  std::mutex lock;
  std::vector<job_t> jobs;  // in the order they are handed out
  std::size_t front = 0;    // no job before it has rounds left to hand out
  std::uint64_t left = 0;   // rounds not yet handed out
  thread_pool_t* pool = nullptr;
  // Each battle's numbers handed on as it ends, one call at a time; the
  // first exception a call throws stops the set (the pool keeps it).
  const battle_done_t* battle_done = nullptr;
  std::mutex done_lock;
  bool done_failed = false;
};

// Hands a battle that has just played its last round to the caller's hook.
// Its result no longer changes, so it is read without the set's lock.
void hand_on(set_t& set, const job_t& job) {
  const std::lock_guard guard(set.done_lock);
  if (set.done_failed) return;
  try {
    (*set.battle_done)(job.request, job.result);
  } catch (...) {
    set.done_failed = true;
    set.pool->fail(std::current_exception());
  }
}

// What a thread takes: a job and a stretch of its rounds (all of them for a
// whole job).
struct take_t {
  job_t* job = nullptr;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::int32_t random = 0;
};

// The next piece of work, or no job when none is left or play was stopped.
take_t take(set_t& set, thread_battles_t& battles) {
  const std::lock_guard guard(set.lock);
  take_t t;
  if (set.pool->stopped()) {
    set.pool->stop();
    return t;
  }
  const std::uint32_t rounds = set.settings.rounds;
  while (set.front < set.jobs.size() && set.jobs[set.front].handed_out == rounds) ++set.front;
  if (set.front == set.jobs.size()) return t;
  job_t& job = set.jobs[set.front];
  t.job = &job;
  t.first = job.handed_out;
  if (job.whole) {
    t.count = rounds;
  } else {
    battle_t& battle = battles.of(static_cast<std::uint32_t>(job.warriors.size()));
    if (!job.random_known) {
      job.random = first_round_random(battle, job.options);
      job.random_known = true;
    }
    // A share of all the rounds still to hand out, and never more than a
    // battle's rounds over the threads: one battle's rounds may cost a
    // thousand times another's, and so only a battle cut into as many
    // stretches as there are threads cannot leave one thread at work alone.
    const std::uint64_t share = set.left / (stretches_per_thread * set.threads);
    const std::uint64_t most = std::min<std::uint64_t>({max_stretch, rounds - t.first,
                                                        (std::uint64_t{rounds} + set.threads - 1) / set.threads});
    t.count = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(share, 1, most));
    t.random = job.random;
    job.random = skip_rounds(battle, job.random, t.count);
  }
  job.handed_out += t.count;
  set.left -= t.count;
  return t;
}

// Plays what was taken; false when stopped.
bool play_taken(const take_t& t, battle_t& battle, const play_watch_t& watch, battle_result_t& table) {
  battle.warriors.assign(t.job->warriors.begin(), t.job->warriors.end());
  bool played = false;
  if (t.job->whole) {
    reset_pspaces(battle);
    std::optional<battle_result_t> result = run_battle(battle, t.job->options, watch);
    played = result.has_value();
    if (played) table = std::move(*result);
  } else {
    table = empty_result(battle.nwarriors);
    played = play_round_range(battle, t.job->options, watch, t.first, t.count, t.random, table);
  }
  battle.warriors.clear();
  return played;
}

void add_table(battle_result_t& into, const battle_result_t& from) {
  for (std::size_t k = 0; k < into.table.size(); ++k) into.table[k] += from.table[k];
  into.rounds += from.rounds;
}

// One thread's part: pieces of work until none is left or play is stopped.
void work(set_t& set, thread_battles_t& battles) {
  battle_result_t table;
  for (take_t t; (t = take(set, battles)).job != nullptr;) {
    battle_t& battle = battles.of(static_cast<std::uint32_t>(t.job->warriors.size()));
    if (!play_taken(t, battle, set.pool->watch, table)) {
      set.pool->stop();
      break;
    }
    bool done = false;
    {
      const std::lock_guard guard(set.lock);
      add_table(t.job->result, table);
      t.job->played += t.count;
      done = t.job->played == set.settings.rounds;
    }
    if (done && set.battle_done != nullptr) hand_on(set, *t.job);
  }
}

}  // namespace

battles_outcome_t play_battles(std::span<const warrior_t* const> warriors, std::span<const battle_request_t> battles,
                               const settings_t& settings, const battle_options_t& options,
                               const battle_done_t& battle_done) {
  battles_outcome_t outcome;
  outcome.battles.resize(battles.size());
  settings_t one = settings;
  one.warriors = 1;
  outcome.refusal = check_settings(one);
  if (!outcome.refusal.refused() && (options.log != nullptr || options.keep_log)) {
    outcome.refusal = refuse(set_round_log_message, failure_kind::bad_request);
  }
  if (outcome.refusal.refused()) return outcome;

  set_t set(settings);
  std::vector<job_t> whole;
  std::vector<job_t> split;
  for (std::size_t b = 0; b < battles.size(); ++b) {
    const battle_request_t& request = battles[b];
    battle_outcome_t& result = outcome.battles[b];
    job_t job;
    job.request = b;
    for (const std::uint32_t index : request.warriors) {
      if (index >= warriors.size()) {
        result.refusal = refuse(unknown_warrior_message(b, index, warriors.size()), failure_kind::bad_request);
        break;
      }
      job.warriors.push_back(warriors[index]);
    }
    if (result.refusal.refused()) continue;
    settings_t s = settings;
    s.warriors = static_cast<std::uint32_t>(job.warriors.size());
    result.refusal = check_settings(s);
    if (!result.refusal.refused()) result.refusal = check_warriors(s, job.warriors);
    if (result.refusal.refused()) continue;
    job.result = empty_result(s.warriors);
    if (settings.rounds == 0) {
      result.result = job.result;
      continue;
    }
    job.options.seed = request.seed;
    job.options.fixed_position = request.fixed_position;
    job.options.early_end = options.early_end;
    job.options.threads = 1;
    job.whole = std::any_of(job.warriors.begin(), job.warriors.end(), [](const warrior_t* w) { return uses_pspace(*w); });
    (job.whole ? whole : split).push_back(std::move(job));
  }
  // The battles that cannot be split go first, so that none of them is left
  // to one thread at the end.
  set.jobs = std::move(whole);
  set.jobs.insert(set.jobs.end(), std::make_move_iterator(split.begin()), std::make_move_iterator(split.end()));
  set.left = std::uint64_t{settings.rounds} * set.jobs.size();
  if (set.jobs.empty()) return outcome;
  if (battle_done) set.battle_done = &battle_done;

  const unsigned asked = options.threads != 0 ? options.threads : default_threads();
  set.threads = static_cast<unsigned>(std::clamp<std::uint64_t>(asked, 1, set.left));
  std::vector<std::uint32_t> counts;
  for (const job_t& job : set.jobs) {
    const auto n = static_cast<std::uint32_t>(job.warriors.size());
    if (std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);
  }
  bool had_buffers = true;
  const bool played = watched_play(options, set.left, [&](const play_watch_t& watch) {
    thread_pool_t pool(watch, settings, counts);
    set.pool = &pool;
    // Unless it watches, the calling thread plays too.
    had_buffers = pool.run(set.threads, !options.progress, nullptr,
                           [&set](thread_battles_t& battles) { work(set, battles); }) != 0;
    // Stopped when a battle was left unplayed, not by a stop that came after the last.
    const bool stopped = pool.stopped() &&
              std::any_of(set.jobs.begin(), set.jobs.end(), [&](const job_t& j) { return j.played != settings.rounds; });
    set.pool = nullptr;
    return !stopped;
  });

  for (job_t& job : set.jobs) {
    battle_outcome_t& result = outcome.battles[job.request];
    if (job.played == settings.rounds) {
      result.result = std::move(job.result);
    } else if (!played) {
      result.refusal = refuse(stopped_message, failure_kind::stopped);
    } else {
      result.refusal = refuse(alloc_failed_message, failure_kind::out_of_memory);
    }
  }
  if (!played) {
    outcome.refusal = refuse(stopped_message, failure_kind::stopped);
  } else if (!had_buffers) {
    outcome.refusal = refuse(alloc_failed_message, failure_kind::out_of_memory);
  }
  return outcome;
}

}  // namespace skirmond
