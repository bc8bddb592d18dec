/*
 * Runs one piece of work on several threads, giving each its own battle objects so that play
 * shares none of them. Stopping is cooperative: a flag is raised, and the work must poll it and
 * return. Exceptions are held until every thread is joined, then the first is thrown to the
 * caller.
 */
#include "driver/pool.h"

#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace skirmond {

thread_pool_t::thread_pool_t(const play_watch_t& play_watch, const settings_t& settings,
                             std::span<const std::uint32_t> warrior_counts)
    : watch(play_watch), settings_(settings), warrior_counts_(warrior_counts.begin(), warrior_counts.end()) {}

bool thread_pool_t::stopped() const {
  if (stopped_.load(std::memory_order_relaxed)) return true;
  return watch.stopped();
}

void thread_pool_t::stop() {
  // The exchange lets only the first caller through, so on_stop runs at most once.
  if (stopped_.exchange(true)) return;
  if (on_stop) on_stop();
}

void thread_pool_t::fail(std::exception_ptr error) {
  {
    const std::lock_guard guard(lock_);
    if (!first_error_) first_error_ = std::move(error);
  }
  // The lock is released first, so on_stop never runs while it is held.
  stop();
}

bool thread_pool_t::play(battle_t* own, const std::function<void(thread_battles_t&)>& work) {
  thread_battles_t battles;
  try {
    // The caller's object is listed but not put in owned_, so it outlives this call; its count is
    // then skipped below.
    if (own != nullptr) battles.by_warriors_[own->nwarriors] = own;
    for (const std::uint32_t n : warrior_counts_) {
      if (battles.by_warriors_.count(n) != 0) continue;
      settings_t s = settings_;
      s.warriors = n;
      battle_ptr battle = battle_create(s);
      if (!battle) return false;
      save_pspaces(*battle);
      battles.by_warriors_[n] = battle.get();
      battles.owned_.emplace(n, std::move(battle));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  try {
    work(battles);
  } catch (...) {
    // An exception leaving a std::thread's function would end the program, so it is stored
    // instead.
    fail(std::current_exception());
  }
  return true;
}

unsigned thread_pool_t::run(unsigned threads, bool calling_thread_plays, battle_t* own,
                            const std::function<void(thread_battles_t&)>& work) {
  std::atomic<unsigned> played{0};
  const auto one_thread = [&](battle_t* its_own) {
    if (play(its_own, work)) played.fetch_add(1, std::memory_order_relaxed);
  };
  // The threads are sized before the first starts, so that none is moved
  // while another runs.
  std::vector<std::thread> started;
  // When the calling thread plays, threads must be at least 1, or the subtraction wraps.
  const unsigned to_start = calling_thread_plays ? threads - 1 : threads;
  started.reserve(to_start);
  for (unsigned i = 0; i < to_start; ++i) {
    try {
      started.emplace_back(one_thread, nullptr);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (calling_thread_plays || started.empty()) one_thread(own);
  for (std::thread& t : started) t.join();
  // The joins make every thread's writes visible, so no lock is needed here.
  if (first_error_) std::rethrow_exception(first_error_);
  return played.load();
}

}  // namespace skirmond
