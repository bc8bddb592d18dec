#include "driver/place.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "driver/random.h"

namespace skirmond {

namespace {

// The settings placement reads and the positions it fills.
struct placement_t {
  settings_t settings;
  std::vector<field_t> positions;
};

placement_t placement_battle(std::uint32_t n, std::uint32_t coresize, std::uint32_t minsep) {
  placement_t b;
  b.settings.warriors = n;
  b.settings.coresize = coresize;
  b.settings.minsep = minsep;
  // Entries 1 .. n-1 start as garbage so that no stale value passes unseen.
  b.positions.assign(n, 0xFFFF);
  b.positions[0] = 0;
  return b;
}

// How many generator steps lead from `from` to `to`; -1 when none within the limit.
int steps_between(std::int32_t from, std::int32_t to) {
  for (int steps = 0; steps <= 1000; ++steps) {
    if (from == to) return steps;
    from = next_random(from);
  }
  return -1;
}

std::vector<field_t> positions(const placement_t& b) { return b.positions; }

TEST(Place, OneWarriorSitsAtZeroAndTakesNoStep) {
  placement_t b = placement_battle(1, 8000, 100);
  EXPECT_EQ(place_warriors(b.settings, b.positions, 777), 777);
  EXPECT_EQ(b.positions[0], 0);
}

TEST(Place, TwoWarriorsFromAFixedPosition) {
  // -F 4000 starts the sequence at 4000 - minsep; the draw uses the value as
  // it came in and then takes exactly one step.
  placement_t b = placement_battle(2, 8000, 100);
  std::int32_t r = 4000 - 100;
  const field_t expected[] = {4000, 3398, 1376};
  for (field_t want : expected) {
    SCOPED_TRACE(want);
    const std::int32_t next = place_warriors(b.settings, b.positions, r);
    EXPECT_EQ(positions(b), (std::vector<field_t>{0, want}));
    EXPECT_EQ(next, next_random(r));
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
    placement_t b = placement_battle(2, c.coresize, c.minsep);
    std::int32_t r = c.r;
    for (int round = 0; round < 3; ++round) {
      r = place_warriors(b.settings, b.positions, r);
      EXPECT_EQ(b.positions[1], c.minsep);
    }
    EXPECT_EQ(steps_between(c.r, r), 3);
  }
}

TEST(Place, ASequenceAtZeroMovesOn) {
  // -F equal to minsep starts the sequence at 0: the first round still puts
  // warrior 1 at minsep, and the rounds after it are placed anew.
  {
    placement_t b = placement_battle(2, 8000, 100);
    std::int32_t r = 0;
    std::vector<field_t> seen;
    for (int round = 0; round < 5; ++round) {
      r = place_warriors(b.settings, b.positions, r);
      seen.push_back(b.positions[1]);
    }
    EXPECT_EQ(seen, (std::vector<field_t>{100, 100 + 16807 % 7801, 100 + 282475249 % 7801,
                                          100 + 1622650073 % 7801, 100 + 984943658 % 7801}));
  }
  {
    placement_t b = placement_battle(3, 8000, 100);
    std::int32_t r = 0;
    r = place_warriors(b.settings, b.positions, r);
    const std::vector<field_t> first = positions(b);
    EXPECT_EQ(first, (std::vector<field_t>{0, 100 + 16807 % 7801, 100 + 282475249 % 7801}));
    for (int round = 1; round < 4; ++round) {
      SCOPED_TRACE(round);
      r = place_warriors(b.settings, b.positions, r);
      EXPECT_NE(positions(b), first);
    }
  }
}

TEST(Place, ThreeWarriorsPlacedAtTheFirstDraws) {
  placement_t b = placement_battle(3, 8000, 100);
  const std::int32_t r = place_warriors(b.settings, b.positions, 12345);
  EXPECT_EQ(positions(b), (std::vector<field_t>{0, 100 + 207482415 % 7801, 100 + 1790989824 % 7801}));
  EXPECT_EQ(steps_between(12345, r), 2);
}

TEST(Place, RandomPlacementRestartsFromTheConflictingWarrior) {
  // Warrior 3 keeps meeting earlier warriors until the tries run out; the
  // restart draws warrior 1 again, and the second layout fits.
  placement_t b = placement_battle(4, 600, 100);
  std::int32_t r = 31;
  EXPECT_TRUE(place_at_random(b.settings, b.positions, r));
  EXPECT_EQ(positions(b), (std::vector<field_t>{0, 471, 152, 371}));
  EXPECT_EQ(steps_between(31, r), 27);
}

TEST(Place, RandomPlacementGivesUpAtThe85thConflictAndTheSpreadCannotFail) {
  // With coresize = 3 * minsep warrior 2 conflicts with warrior 1 on nearly
  // every draw: 85 conflicts plus the five draws of warrior 1 (the first and
  // one after each of the four restarts) make 90 steps.
  placement_t b = placement_battle(3, 300, 100);
  std::int32_t r = 12345;
  EXPECT_FALSE(place_at_random(b.settings, b.positions, r));
  EXPECT_EQ(steps_between(12345, r), 90);

  // The fallback has M = 1: every offset is 0, so warriors 1 and 2 end at
  // minsep and 2 * minsep, shuffled, after 2 * (n - 1) more steps.
  const std::int32_t before = r;
  place_spread(b.settings, b.positions, r);
  EXPECT_EQ(steps_between(before, r), 4);
  EXPECT_EQ(positions(b), (std::vector<field_t>{0, 100, 200}));

  placement_t whole = placement_battle(3, 300, 100);
  EXPECT_EQ(place_warriors(whole.settings, whole.positions, 12345), r);
  EXPECT_EQ(positions(whole), positions(b));
}

TEST(Place, SpreadKeepsEveryWarriorApart) {
  for (std::uint32_t n : {3u, 4u, 7u}) {
    for (std::int32_t r0 : {1, 99, 2147483646, -77}) {
      SCOPED_TRACE(testing::Message() << n << " warriors from " << r0);
      placement_t b = placement_battle(n, 1000, 120);
      std::int32_t r = r0;
      place_spread(b.settings, b.positions, r);
      EXPECT_EQ(steps_between(r0, r), static_cast<int>(2 * (n - 1)));
      std::vector<field_t> sorted = positions(b);
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted[0], 0);
      for (std::uint32_t k = 1; k < n; ++k) EXPECT_GE(sorted[k] - sorted[k - 1], 120);
      EXPECT_LE(sorted[n - 1], 1000 - 120);
    }
  }
}

TEST(Place, StartAddressesRotateWithTheRound) {
  placement_t b = placement_battle(3, 8000, 100);
  b.positions = {0, 7990, 3000};
  warrior_t images[3];
  images[0].start = 5;
  images[1].start = 10;  // 7990 + 10 wraps to address 0
  images[2].start = 0;
  const std::vector<const warrior_t*> warriors = {&images[0], &images[1], &images[2]};
  const struct {
    std::vector<field_t> starts;
    std::vector<std::uint32_t> slot_warriors;
  } rounds[] = {
      {{5, 0, 3000}, {0, 1, 2}},
      {{0, 3000, 5}, {1, 2, 0}},
      {{3000, 5, 0}, {2, 0, 1}},
      {{5, 0, 3000}, {0, 1, 2}},
  };
  for (std::uint32_t t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    std::vector<field_t> starts(3, 0xFFFF);
    start_addresses(b.settings, warriors, b.positions, t, starts);
    EXPECT_EQ(starts, rounds[t].starts);
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(slot_warrior(3, t, k), rounds[t].slot_warriors[k]);
  }
}

}  // namespace

}  // namespace skirmond
