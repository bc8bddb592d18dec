// Many battles in one call, and the stop and progress of every play call,
// through the public header only.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "include/skirmond/skirmond.h"

namespace skirmond {
namespace {

using clock_type = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

constexpr std::string_view imp_source = ";redcode\n;name Imp\n;assert 1\nMOV 0, 1\n";
constexpr std::string_view dwarf_source =
    ";redcode\n;name Dwarf\n;assert 1\nADD #4, 3\nMOV 2, @2\nJMP -2\nDAT #0, #0\n";
constexpr std::string_view dat_source = ";redcode\n;name Sitting duck\n;assert 1\nDAT #0, #0\n";
// A dwarf after a round it survived, an imp after one it lost: its rounds
// depend on the rounds before them.
constexpr std::string_view switch_source =
    ";redcode\n;name Switch\n;assert 1\n"
    "        LDP.AB #0, sel\n"
    "        JMZ.B  imp, sel\n"
    "dwarf   ADD.AB #4, tgt\n"
    "        MOV.I  tgt, @tgt\n"
    "        JMP    dwarf\n"
    "tgt     DAT    #0, #0\n"
    "imp     MOV.I  0, 1\n"
    "sel     DAT    #0, #0\n";

warrior_t assembled(std::string_view source, const settings_t& s) {
  assembly_t a = assemble(source, s, nullptr);
  EXPECT_EQ(a.kind, failure_kind::none);
  return std::move(a.warrior);
}

struct fixture_t {
  settings_t settings;
  std::vector<warrior_t> images;
  std::vector<const warrior_t*> warriors;

  explicit fixture_t(std::uint32_t rounds, std::int32_t cycles = 80000) {
    settings.rounds = rounds;
    settings.cycles = cycles;
    for (const std::string_view source : {imp_source, dwarf_source, dat_source, switch_source}) {
      images.push_back(assembled(source, settings));
    }
    images.emplace_back();  // no code at all
    for (const warrior_t& w : images) warriors.push_back(&w);
  }

  battle_outcome_t alone(const battle_request_t& request, const battle_options_t& base) const {
    std::vector<const warrior_t*> lineup;
    for (const std::uint32_t k : request.warriors) lineup.push_back(k < warriors.size() ? warriors[k] : nullptr);
    battle_options_t o = base;
    o.seed = request.seed;
    o.fixed_position = request.fixed_position;
    return play_battle(lineup, settings, o);
  }
};

// Ties through every cycle (imp against imp) next to battles over at once
// (against a lone DAT), p-space battles whose rounds depend on each other,
// one, two and three warriors, and battles refused on their own.
std::vector<battle_request_t> mixed_requests() {
  return {
      {{0, 1}, 11, 0},    {{1, 0}, 12, 0},       {{0, 0}, 13, 0},    {{1, 2}, 14, 0}, {{3, 1}, 15, 0},
      {{3, 0}, 16, 2000}, {{0, 1, 3}, 17, 0},    {{1, 0, 1}, 18, 0}, {{1}, 19, 0},    {{2, 3}, 20, 0},
      {{0, 0}, 21, 4000}, {{}, 22, 0},           {{0, 9}, 23, 0},    {{0, 4}, 24, 0}, {{1, 3}, -7, 0},
  };
}

TEST(ManyBattles, EqualPlayBattleAtAnyThreadCount) {
  const fixture_t f(24, 20000);
  const std::vector<battle_request_t> requests = mixed_requests();
  ASSERT_TRUE(uses_pspace(f.images[3]));
  battle_options_t base;
  base.threads = 1;
  std::vector<battle_outcome_t> expected;
  for (const battle_request_t& r : requests) expected.push_back(f.alone(r, base));

  for (const unsigned threads : {1u, 2u, 5u, 16u}) {
    SCOPED_TRACE(threads);
    battle_options_t o;
    o.threads = threads;
    const battles_outcome_t many = play_battles(f.warriors, requests, f.settings, o);
    EXPECT_FALSE(many.refusal.refused());
    ASSERT_EQ(many.battles.size(), requests.size());
    for (std::size_t b = 0; b < requests.size(); ++b) {
      SCOPED_TRACE(b);
      const battle_outcome_t& got = many.battles[b];
      if (b == 12) {
        // A warrior the list does not have is the set's own refusal.
        EXPECT_EQ(got.refusal.kind, failure_kind::bad_request);
        EXPECT_EQ(got.refusal.message, "battle 12 names warrior 9 of 5\n");
        continue;
      }
      EXPECT_EQ(got.refusal.message, expected[b].refusal.message);
      EXPECT_EQ(got.refusal.kind, expected[b].refusal.kind);
      EXPECT_EQ(got.result.table, expected[b].result.table);
      EXPECT_EQ(got.result.rounds, expected[b].result.rounds);
    }
  }
  EXPECT_EQ(expected[11].refusal.kind, failure_kind::bad_settings);  // no warrior
  EXPECT_EQ(expected[13].refusal.kind, failure_kind::bad_warriors);  // no code
}

// The hook gets every played battle once, as it ends, with the numbers the
// outcome then holds; refused battles never reach it. An exception it throws
// stops the set and comes out of play_battles.
TEST(ManyBattles, EachBattleHandedOnAsItEnds) {
  const fixture_t f(24, 20000);
  const std::vector<battle_request_t> requests = mixed_requests();
  for (const unsigned threads : {1u, 5u}) {
    SCOPED_TRACE(threads);
    battle_options_t o;
    o.threads = threads;
    std::vector<int> calls(requests.size(), 0);
    std::vector<std::vector<std::int32_t>> tables(requests.size());
    int inside = 0, most_inside = 0;
    const battles_outcome_t many =
        play_battles(f.warriors, requests, f.settings, o, [&](std::size_t b, const battle_result_t& result) {
          most_inside = std::max(most_inside, ++inside);
          ++calls.at(b);
          tables[b] = result.table;
          --inside;
        });
    EXPECT_EQ(most_inside, 1);
    for (std::size_t b = 0; b < requests.size(); ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(calls[b], many.battles[b].refusal.refused() ? 0 : 1);
      if (calls[b] == 1) {
        EXPECT_EQ(tables[b], many.battles[b].result.table);
      }
    }
  }
  battle_options_t o;
  o.threads = 3;
  EXPECT_THROW((void)play_battles(f.warriors, requests, f.settings, o,
                                  [](std::size_t, const battle_result_t&) { throw std::runtime_error("full"); }),
               std::runtime_error);
}

// One long battle alone is shared out over the threads in stretches of its
// rounds, and still gives the numbers of one thread.
TEST(ManyBattles, OneBattleSharedOut) {
  const fixture_t f(3000, 2000);
  const battle_request_t dwarf_imp{{1, 0}, 99, 0};
  battle_options_t one;
  one.threads = 1;
  const battle_outcome_t expected = f.alone(dwarf_imp, one);
  ASSERT_GT(expected.result.wins(0), 0);  // the placement decides rounds
  ASSERT_GT(expected.result.ties(0), 0);
  battle_options_t o;
  o.threads = 7;
  const battles_outcome_t many = play_battles(f.warriors, {&dwarf_imp, 1}, f.settings, o);
  ASSERT_FALSE(many.battles[0].refusal.refused());
  EXPECT_EQ(many.battles[0].result.table, expected.result.table);
}

TEST(ManyBattles, SetRefusals) {
  fixture_t f(5);
  const std::vector<battle_request_t> requests = {{{0, 1}, 1, 0}};
  battle_options_t o;
  o.keep_log = true;
  EXPECT_EQ(play_battles(f.warriors, requests, f.settings, o).refusal.kind, failure_kind::bad_request);

  settings_t bad = f.settings;
  bad.cycles = 0;
  const battles_outcome_t refused = play_battles(f.warriors, requests, bad, {});
  EXPECT_EQ(refused.refusal.message, "cycles must be > 0\n");
  EXPECT_EQ(refused.refusal.kind, failure_kind::bad_settings);

  // No thread can have its buffers: a process queue of 8 GB under an
  // address space of 4 GB (which the sanitizers' own reservations exceed).
  if (!sanitized) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit small = before;
    small.rlim_cur = std::min<rlim_t>(before.rlim_max, rlim_t{4} << 30);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &small), 0);
    settings_t huge = f.settings;
    huge.maxprocs = 2000000000;
    const battles_outcome_t starved = play_battles(f.warriors, requests, huge, {});
    const battle_outcome_t alone = play_battle({f.warriors.data(), 2}, huge, {});
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_EQ(starved.refusal.kind, failure_kind::out_of_memory);
    EXPECT_EQ(starved.battles[0].refusal.message, alloc_failed_message);
    EXPECT_EQ(alone.refusal.kind, failure_kind::out_of_memory);
  }

  f.settings.rounds = 0;
  const battles_outcome_t none = play_battles(f.warriors, requests, f.settings, {});
  EXPECT_FALSE(none.battles[0].refusal.refused());
  EXPECT_EQ(none.battles[0].result.rounds, 0u);
}

TEST(ManyBattles, HillScore) {
  EXPECT_DOUBLE_EQ(hill_score(10, 5, 100), 35.0);
  EXPECT_DOUBLE_EQ(hill_score(1, 1, 3), 400.0 / 3.0);
  EXPECT_EQ(hill_score(0, 0, 0), 0.0);
  battle_result_t r;
  r.warriors = 2;
  r.rounds = 50;
  r.table = {10, 20, 20, 20, 20, 10};  // warrior 0: won 10, tied 20, lost 20
  EXPECT_DOUBLE_EQ(hill_score(r, 0), (3 * 10 + 20) * 2.0);
  EXPECT_DOUBLE_EQ(hill_score(r, 1), (3 * 20 + 20) * 2.0);
}

// ---- Stop and progress ---------------------------------------------------------

// Sets the flag after `after` and keeps when it did.
struct stopper_t {
  std::atomic<bool> flag{false};
  clock_type::time_point set_at;
  std::thread thread;

  explicit stopper_t(std::chrono::milliseconds after) {
    thread = std::thread([this, after] {
      std::this_thread::sleep_for(after);
      set_at = clock_type::now();
      flag.store(true);
    });
  }
  ~stopper_t() {
    if (thread.joinable()) thread.join();
  }
  // Seconds from the flag being set to now; joins the setter first.
  double late() {
    const auto now = clock_type::now();
    thread.join();
    return std::chrono::duration<double>(now - set_at).count();
  }
};

// Each way of playing, stopped between rounds of a battle far too long to
// end and within one round that would take minutes: it comes back refused
// with kind stopped within a fifth of a second of the flag (in a few
// milliseconds on a machine not loaded by other work). (Imps never
// die; the p-space battles, which play in round order, and the watched round
// after them only stop between rounds.)
TEST(StopAndProgress, EveryPlayCallStopsPromptly) {
  fixture_t f(0);
  const warrior_t* imps[] = {f.warriors[0], f.warriors[0]};
  const warrior_t* three_imps[] = {f.warriors[0], f.warriors[0], f.warriors[0]};
  const warrior_t* pspace[] = {f.warriors[3], f.warriors[0]};
  const struct {
    const char* name;
    std::uint32_t rounds;
    std::int32_t cycles;
    bool progress;
  } cases[] = {
      {"many rounds", 10000000, 80000, false},
      {"many rounds, watched", 10000000, 80000, true},
      {"one long round", 1, INT32_MAX, false},
      {"one long round, watched", 1, INT32_MAX, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_t s = f.settings;
    s.rounds = c.rounds;
    s.cycles = c.cycles;
    const bool long_round = c.rounds == 1;
    const auto check = [&](const char* call, const auto& play) {
      SCOPED_TRACE(call);
      stopper_t stopper(std::chrono::milliseconds(150));
      battle_options_t o;
      o.stop = &stopper.flag;
      if (c.progress) o.progress = [](std::uint64_t, std::uint64_t) {};
      const refusal_t r = play(o);
      const double late = stopper.late();
      EXPECT_EQ(r.kind, failure_kind::stopped);
      EXPECT_EQ(r.message, "stopped\n");
      if (!sanitized) {  // the sanitizers' builds are far slower
        EXPECT_LT(late, 0.2);
      }
    };
    check("two warriors", [&](const battle_options_t& o) { return play_battle(imps, s, o).refusal; });
    check("three warriors", [&](const battle_options_t& o) { return play_battle(three_imps, s, o).refusal; });
    if (long_round) {
      check("watched round", [&](const battle_options_t& o) { return trace_round(imps, s, o, 0, 1000).refusal; });
    } else {
      check("p-space", [&](const battle_options_t& o) { return play_battle(pspace, s, o).refusal; });
      check("watched round", [&](const battle_options_t& o) {
        return trace_round(pspace, s, o, c.rounds - 1, 1000).refusal;
      });
    }
    check("many battles", [&](const battle_options_t& o) {
      std::vector<battle_request_t> requests = {{{0, 0}, 1, 0}, {{0, 0, 0}, 3, 0}};
      if (!long_round) requests.push_back({{3, 0}, 2, 0});
      const battles_outcome_t many = play_battles(f.warriors, requests, s, o);
      for (const battle_outcome_t& b : many.battles) EXPECT_EQ(b.refusal.kind, failure_kind::stopped);
      return many.refusal;
    });
  }
}

// A stop set before the call plays nothing; one never set changes nothing.
TEST(StopAndProgress, FlagAlreadySetOrNever) {
  const fixture_t f(40);
  const warrior_t* pair[] = {f.warriors[1], f.warriors[0]};
  std::atomic<bool> stop{true};
  battle_options_t o;
  o.stop = &stop;
  EXPECT_EQ(play_battle(pair, f.settings, o).refusal.kind, failure_kind::stopped);
  EXPECT_EQ(trace_round(pair, f.settings, o, 0, 10).refusal.kind, failure_kind::stopped);
  stop = false;
  EXPECT_EQ(play_battle(pair, f.settings, o).result.table, play_battle(pair, f.settings, {}).result.table);
}

// The hook runs on the calling thread, a few times a second at most, counts
// up and ends at the rounds asked for; the numbers are those of a battle
// played without it.
TEST(StopAndProgress, ProgressReachesTheRoundsAsked) {
  const fixture_t f(400, 20000);
  const std::vector<battle_request_t> requests = {{{0, 0}, 1, 0}, {{3, 0}, 2, 0}, {{1, 0}, 3, 0}};
  const warrior_t* imps[] = {f.warriors[0], f.warriors[0]};
  const auto caller = std::this_thread::get_id();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  bool elsewhere = false;
  battle_options_t o;
  o.progress_interval = std::chrono::milliseconds(20);
  o.progress = [&](std::uint64_t done, std::uint64_t asked) {
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    calls.emplace_back(done, asked);
  };

  const auto start = clock_type::now();
  const battles_outcome_t many = play_battles(f.warriors, requests, f.settings, o);
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  EXPECT_FALSE(many.refusal.refused());
  EXPECT_EQ(many.battles[1].result.table, f.alone(requests[1], {}).result.table);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t{1200}, std::uint64_t{1200}));
  EXPECT_LE(static_cast<double>(calls.size()), seconds / 0.02 + 2);
  for (std::size_t k = 1; k < calls.size(); ++k) EXPECT_LE(calls[k - 1].first, calls[k].first);
  EXPECT_FALSE(elsewhere);

  calls.clear();
  const battle_outcome_t one = play_battle(imps, f.settings, o);
  EXPECT_EQ(one.result.table, play_battle(imps, f.settings, {}).result.table);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t{400}, std::uint64_t{400}));
  EXPECT_FALSE(elsewhere);
}

// The hook may stop play itself, or throw: play ends, its threads are joined
// and the exception reaches the caller.
TEST(StopAndProgress, HookStopsOrThrows) {
  fixture_t f(10000000);
  const warrior_t* imps[] = {f.warriors[0], f.warriors[0]};
  std::atomic<bool> stop{false};
  battle_options_t o;
  o.stop = &stop;
  o.progress_interval = std::chrono::milliseconds(10);
  o.progress = [&](std::uint64_t done, std::uint64_t) {
    if (done > 0) stop = true;
  };
  EXPECT_EQ(play_battle(imps, f.settings, o).refusal.kind, failure_kind::stopped);

  stop = false;
  o.progress = [](std::uint64_t done, std::uint64_t) {
    if (done > 0) throw std::runtime_error("enough");
  };
  EXPECT_THROW((void)play_battle(imps, f.settings, o), std::runtime_error);
  const std::vector<battle_request_t> requests = {{{0, 0}, 1, 0}, {{0, 0}, 2, 0}};
  EXPECT_THROW((void)play_battles(f.warriors, requests, f.settings, o), std::runtime_error);
}

}  // namespace
}  // namespace skirmond
