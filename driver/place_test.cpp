#include "driver/place.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "driver/battle.h"
#include "driver/random.h"

namespace skirmond {

namespace {

// A context with only the tables placement touches.
battle_t placement_battle(std::uint32_t n, std::uint32_t coresize, std::uint32_t minsep) {
  static const warrior_t starts_at_zero;
  battle_t b;
  b.nwarriors = n;
  b.settings.warriors = n;
  b.settings.coresize = coresize;
  b.settings.minsep = minsep;
  // Entries 1 .. n-1 start as garbage so that no stale value passes unseen.
  b.positions.assign(n, 0xFFFF);
  b.positions[0] = 0;
  b.starting_order.assign(n, 0);
  b.warriors.assign(n, &starts_at_zero);
  b.pspaces.assign(n, nullptr);
  b.saved_pspaces.assign(n, nullptr);
  return b;
}

// How many generator steps lead from `from` to `to`; -1 when none within the limit.
int steps_between(std::int32_t from, std::int32_t to) {
  for (int steps = 0; steps <= 1000; ++steps) {
    if (from == to) return steps;
    from = rng(from);
  }
  return -1;
}

std::vector<field_t> positions(const battle_t& b) { return {b.positions.begin(), b.positions.end()}; }

TEST(Place, OneWarriorSitsAtZeroAndTakesNoStep) {
  battle_t b = placement_battle(1, 8000, 100);
  EXPECT_EQ(compute_positions(b, 777), 777);
  EXPECT_EQ(b.positions[0], 0);
}

TEST(Place, TwoWarriorsFromAFixedPosition) {
  // -F 4000 starts the sequence at 4000 - minsep; the draw uses the value as
  // it came in and then takes exactly one step.
  battle_t b = placement_battle(2, 8000, 100);
  std::int32_t r = 4000 - 100;
  const field_t expected[] = {4000, 3398, 1376};
  for (field_t want : expected) {
    SCOPED_TRACE(want);
    const std::int32_t next = compute_positions(b, r);
    EXPECT_EQ(positions(b), (std::vector<field_t>{0, want}));
    EXPECT_EQ(next, rng(r));
    r = next;
  }
}

TEST(Place, TwoWarriorsWithoutRoomToMove) {
  struct {
    std::uint32_t coresize, minsep;
    std::int32_t r;
  } cases[] = {
      {200, 100, 123456789},     // coresize = 2 * minsep
      {65536, 32768, 2147483646},
      {2, 1, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coresize);
    battle_t b = placement_battle(2, c.coresize, c.minsep);
    std::int32_t r = c.r;
    for (int round = 0; round < 3; ++round) {
      r = compute_positions(b, r);
      EXPECT_EQ(b.positions[1], c.minsep);
    }
    EXPECT_EQ(steps_between(c.r, r), 3);
  }
}

TEST(Place, ASequenceAtZeroMovesOn) {
  // -F equal to minsep starts the sequence at 0: the first round still puts
  // warrior 1 at minsep, and the rounds after it are placed anew.
  {
    battle_t b = placement_battle(2, 8000, 100);
    std::int32_t r = 0;
    std::vector<field_t> seen;
    for (int round = 0; round < 5; ++round) {
      r = compute_positions(b, r);
      seen.push_back(b.positions[1]);
    }
    EXPECT_EQ(seen, (std::vector<field_t>{100, 100 + 16807 % 7801, 100 + 282475249 % 7801,
                                          100 + 1622650073 % 7801, 100 + 984943658 % 7801}));
  }
  {
    battle_t b = placement_battle(3, 8000, 100);
    std::int32_t r = 0;
    r = compute_positions(b, r);
    const std::vector<field_t> first = positions(b);
    EXPECT_EQ(first, (std::vector<field_t>{0, 100 + 16807 % 7801, 100 + 282475249 % 7801}));
    for (int round = 1; round < 4; ++round) {
      SCOPED_TRACE(round);
      r = compute_positions(b, r);
      EXPECT_NE(positions(b), first);
    }
  }
}

TEST(Place, ThreeWarriorsPlacedAtTheFirstDraws) {
  battle_t b = placement_battle(3, 8000, 100);
  const std::int32_t r = compute_positions(b, 12345);
  EXPECT_EQ(positions(b), (std::vector<field_t>{0, 100 + 207482415 % 7801, 100 + 1790989824 % 7801}));
  EXPECT_EQ(steps_between(12345, r), 2);
}

TEST(Place, PositRestartsFromTheConflictingWarrior) {
  // Warrior 3 keeps meeting earlier warriors until the tries run out; the
  // restart draws warrior 1 again, and the second layout fits.
  battle_t b = placement_battle(4, 600, 100);
  std::int32_t r = 31;
  EXPECT_EQ(posit(b, r), 0);
  EXPECT_EQ(positions(b), (std::vector<field_t>{0, 471, 152, 371}));
  EXPECT_EQ(steps_between(31, r), 27);
}

TEST(Place, PositGivesUpAtThe85thConflictAndNposCannotFail) {
  // With coresize = 3 * minsep warrior 2 conflicts with warrior 1 on nearly
  // every draw: 85 conflicts plus the five draws of warrior 1 (the first and
  // one after each of the four restarts) make 90 steps.
  battle_t b = placement_battle(3, 300, 100);
  std::int32_t r = 12345;
  EXPECT_EQ(posit(b, r), 1);
  EXPECT_EQ(steps_between(12345, r), 90);

  // The fallback has M = 1: every offset is 0, so warriors 1 and 2 end at
  // minsep and 2 * minsep, shuffled, after 2 * (n - 1) more steps.
  const std::int32_t before = r;
  npos(b, r);
  EXPECT_EQ(steps_between(before, r), 4);
  EXPECT_EQ(positions(b), (std::vector<field_t>{0, 100, 200}));

  battle_t whole = placement_battle(3, 300, 100);
  EXPECT_EQ(compute_positions(whole, 12345), r);
  EXPECT_EQ(positions(whole), positions(b));
}

TEST(Place, NposKeepsEveryWarriorApart) {
  for (std::uint32_t n : {3u, 4u, 7u}) {
    for (std::int32_t r0 : {1, 99, 2147483646, -77}) {
      SCOPED_TRACE(testing::Message() << n << " warriors from " << r0);
      battle_t b = placement_battle(n, 1000, 120);
      std::int32_t r = r0;
      npos(b, r);
      EXPECT_EQ(steps_between(r0, r), static_cast<int>(2 * (n - 1)));
      std::vector<field_t> sorted = positions(b);
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted[0], 0);
      for (std::uint32_t k = 1; k < n; ++k) EXPECT_GE(sorted[k] - sorted[k - 1], 120);
      EXPECT_LE(sorted[n - 1], 1000 - 120);
    }
  }
}

TEST(Place, StartingOrderRotatesSlotsAndPspaces) {
  battle_t b = placement_battle(3, 8000, 100);
  b.positions = {0, 7990, 3000};
  warrior_t images[3];
  images[0].start = 5;
  images[1].start = 10;  // 7990 + 10 wraps to address 0
  images[2].start = 0;
  b.warriors = {&images[0], &images[1], &images[2]};
  pspace_t p0, p1, p2;
  b.saved_pspaces = {&p0, &p1, &p2};
  const struct {
    std::vector<field_t> order;
    std::vector<pspace_t*> pspaces;
  } rounds[] = {
      {{5, 0, 3000}, {&p0, &p1, &p2}},
      {{0, 3000, 5}, {&p1, &p2, &p0}},
      {{3000, 5, 0}, {&p2, &p0, &p1}},
      {{5, 0, 3000}, {&p0, &p1, &p2}},
  };
  for (std::uint32_t t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    set_starting_order(b, t);
    EXPECT_EQ(std::vector<field_t>(b.starting_order.begin(), b.starting_order.end()), rounds[t].order);
    EXPECT_EQ(b.pspaces, rounds[t].pspaces);
  }
}

}  // namespace

}  // namespace skirmond
