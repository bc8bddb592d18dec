#include "driver/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace skirmond {

namespace {

settings_t small_settings() {
  settings_t s;
  s.coresize = 800;
  s.maxprocs = 80;
  s.minsep = 20;
  s.maxlen = 20;
  return s;
}

// Every thread plays with battle objects of its own, one for each number of
// warriors; the calling thread plays among them with the caller's object.
TEST(Pool, EachThreadHasItsOwnBattles) {
  const settings_t s = small_settings();
  settings_t two = s;
  two.warriors = 2;
  const battle_ptr own = battle_create(two);
  ASSERT_TRUE(own);
  const std::uint32_t counts[] = {2, 3};
  play_watch_t watch;
  thread_pool_t pool(watch, s, counts);
  std::mutex lock;
  std::set<const battle_t*> seen;
  std::set<std::thread::id> threads;
  bool caller_has_own = false;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<unsigned> arrived{0};
  const unsigned played = pool.run(4, true, own.get(), [&](thread_battles_t& battles) {
    {
      const std::lock_guard guard(lock);
      threads.insert(std::this_thread::get_id());
      for (const std::uint32_t n : counts) {
        EXPECT_EQ(battles.of(n).nwarriors, n);
        seen.insert(&battles.of(n));
      }
      if (std::this_thread::get_id() == caller) caller_has_own = &battles.of(2) == own.get();
    }
    // All four hold their objects at once, so that no address is used twice.
    arrived.fetch_add(1);
    while (arrived.load() < 4) std::this_thread::yield();
  });
  EXPECT_EQ(played, 4u);
  EXPECT_EQ(threads.size(), 4u);
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_TRUE(caller_has_own);
  EXPECT_FALSE(pool.stopped());
}

// A thread that throws stops the others, which see stopped(); the first
// exception reaches the caller once every thread has returned.
TEST(Pool, FirstExceptionStopsEveryThread) {
  const std::uint32_t counts[] = {2};
  play_watch_t watch;
  thread_pool_t pool(watch, small_settings(), counts);
  std::atomic<unsigned> returned{0};
  std::atomic<unsigned> thrown{0};
  try {
    pool.run(6, false, nullptr, [&](thread_battles_t&) {
      if (thrown.fetch_add(1) == 0) throw std::runtime_error("first");
      while (!pool.stopped()) std::this_thread::yield();
      returned.fetch_add(1);
      throw std::logic_error("later");
    });
    FAIL() << "no exception passed on";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(returned.load(), 5u);
  EXPECT_TRUE(pool.stopped());
}

// The caller's flag stops the pool without a call to stop(); stop() wakes
// whoever waits through on_stop, once.
TEST(Pool, CallersFlagAndStop) {
  const std::uint32_t counts[] = {2};
  std::atomic<bool> flag{false};
  play_watch_t watch;
  watch.stop = &flag;
  thread_pool_t pool(watch, small_settings(), counts);
  int woken = 0;
  pool.on_stop = [&] { ++woken; };
  EXPECT_FALSE(pool.stopped());
  flag = true;
  EXPECT_TRUE(pool.stopped());
  EXPECT_EQ(woken, 0);
  pool.stop();
  pool.stop();
  EXPECT_EQ(woken, 1);
}

}  // namespace

}  // namespace skirmond
