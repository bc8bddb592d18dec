// The one pool of threads under the library's parallel play: the rounds of
// one battle (run.cpp) and a set of battles (many.cpp) both run on it. The
// pool starts the threads (the calling thread among them, or only watching),
// gives each thread battle objects of its own, ends play for every thread
// once one of them sees the caller's stop flag or stops it, keeps the first
// exception a thread throws and passes it on once every thread is joined.
// What the threads play, and in which order their results are counted, is
// the caller's: the pool knows nothing of rounds.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "driver/battle.h"
#include "driver/run.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

// One thread's battle objects, one for each number of warriors it plays,
// made for the pool's settings with their p-spaces saved.
class thread_battles_t {
 public:
  // The object for battles of `warriors` warriors (one the thread was given).
  [[nodiscard]] battle_t& of(std::uint32_t warriors) { return *by_warriors_.at(warriors); }

 private:
  friend class thread_pool_t;
  std::map<std::uint32_t, battle_t*> by_warriors_;
  std::map<std::uint32_t, battle_ptr> owned_;
};

class thread_pool_t {
 public:
  // The pool of one play: `watch` is the caller's stop flag (and round
  // count), `settings` those of its battles, `warrior_counts` the numbers of
  // warriors its battles have (a battle object of each for every thread).
  thread_pool_t(const play_watch_t& watch, const settings_t& settings, std::span<const std::uint32_t> warrior_counts);
  thread_pool_t(const thread_pool_t&) = delete;
  thread_pool_t& operator=(const thread_pool_t&) = delete;

  // Runs work(battles) on `threads` threads, each with battle objects of its
  // own, until every call has returned, and returns how many threads played.
  // The calling thread plays among them unless `calling_thread_plays` is
  // false (it then only waits, and plays alone when no thread can be
  // started); `own`, when given, is its battle object for battles of that
  // many warriors, so that it needs no other. A thread that cannot be
  // started, or whose objects cannot be had, is left out. The first
  // exception a call throws stops the pool and is thrown again here once
  // every thread is joined.
  unsigned run(unsigned threads, bool calling_thread_plays, battle_t* own,
               const std::function<void(thread_battles_t&)>& work);

  // True once play is to end: the caller's flag was seen, stop() was called
  // or a thread threw.
  [[nodiscard]] bool stopped() const;
  // Ends play for every thread; `on_stop`, when set, is called (once, on the
  // stopping thread) so that threads waiting on the caller's state wake.
  void stop();
  // As stop(), keeping the exception when it is the first.
  void fail(std::exception_ptr error);
  std::function<void()> on_stop;

  const play_watch_t& watch;

 private:
  // One thread's part: its objects, then work; false when they cannot be had.
  bool play(battle_t* own, const std::function<void(thread_battles_t&)>& work);

  const settings_t settings_;
  const std::vector<std::uint32_t> warrior_counts_;
  std::atomic<bool> stopped_{false};
  std::mutex lock_;
  std::exception_ptr first_error_;
};

}  // namespace skirmond
