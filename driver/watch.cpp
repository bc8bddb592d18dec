#include "driver/watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace skirmond {

namespace {

// How often the watching thread looks at the caller's stop flag, so that a
// stop reaches play well within a tenth of a second whatever the interval.
constexpr std::chrono::milliseconds stop_poll{5};

}  // namespace

bool watched_play(const battle_options_t& options, std::uint64_t rounds_asked,
                  const std::function<bool(const play_watch_t&)>& play) {
  // The count every playing thread adds to and the flag every one of them
  // reads at each chain sit on lines of their own, so that counting rounds
  // does not take the flag's line from the readers.
  alignas(64) std::atomic<std::uint64_t> done{0};
  play_watch_t watch;
  watch.rounds_done = &done;
  if (!options.progress) {
    if (options.stop != nullptr) watch.stop = options.stop;
    return play(watch);
  }

  alignas(64) std::atomic<bool> halt{false};
  watch.stop = &halt;
  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;
  bool played = false;
  std::exception_ptr failure;  // what play threw, passed on once it is joined
  std::thread player;
  try {
    player = std::thread([&] {
      bool result = false;
      std::exception_ptr thrown;
      try {
        result = play(watch);
      } catch (...) {
        thrown = std::current_exception();
      }
      const std::lock_guard guard(lock);
      played = result;
      failure = thrown;
      finished = true;
      ended.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread to spare: play here, with the caller's flag, and report at the end.
    if (options.stop != nullptr) watch.stop = options.stop;
    played = play(watch);
    options.progress(done.load(), rounds_asked);
    return played;
  }

  using clock = std::chrono::steady_clock;
  const auto interval = std::max(options.progress_interval, std::chrono::milliseconds(1));
  auto next_report = clock::now() + interval;
  std::exception_ptr error;
  std::unique_lock guard(lock);
  while (!finished) {
    const auto now = clock::now();
    if (now >= next_report && !error) {
      guard.unlock();
      try {
        options.progress(done.load(), rounds_asked);
      } catch (...) {
        error = std::current_exception();
        halt.store(true);
      }
      guard.lock();
      next_report = clock::now() + interval;
      continue;
    }
    const auto wake = options.stop != nullptr ? std::min(next_report, now + stop_poll) : next_report;
    ended.wait_until(guard, wake, [&] { return finished; });
    if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) halt.store(true);
  }
  guard.unlock();
  player.join();
  if (failure) std::rethrow_exception(failure);
  if (error) std::rethrow_exception(error);
  options.progress(done.load(), rounds_asked);
  return played;
}

}  // namespace skirmond
