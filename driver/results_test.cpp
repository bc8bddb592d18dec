/*
 * Tallies hand-written outcomes into fresh tables and compares the printed text, the win, tie and
 * loss counts and a round log line with values worked out by hand.
 */
#include "driver/results.h"

#include <gtest/gtest.h>

#include <vector>

namespace skirmond {

namespace {

TEST(Results, TableForms) {
  const struct {
    const char* name;
    std::uint32_t n;
    int matrix;
    // Each inner list is one round, indexed by warrior.
    std::vector<std::vector<std::uint16_t>> rounds;
    const char* text;
  } cases[] = {
      {"two warriors, warrior 0 wins", 2, 0, {{1, 0}}, "1 0\n0 0\n"},
      {"the same with -m", 2, 1, {{1, 0}}, "1 0 0\n0 0 1\n"},
      {"a tie", 2, 0, {{2, 2}}, "0 1\n0 1\n"},
      {"warrior 1 wins twice, one tie", 2, 0, {{0, 1}, {2, 2}, {0, 1}}, "0 1\n2 1\n"},
      {"no round, two warriors", 2, 0, {}, "0 0\n0 0\n"},
      {"no round, two warriors, -m", 2, 1, {}, "0 0 0\n0 0 0\n"},
      {"no round, three warriors", 3, 0, {}, "0 0 0 0\n0 0 0 0\n0 0 0 0\n"},
      {"no round, one warrior", 1, 0, {}, "0 0\n"},
      {"one warrior survives twice and dies once", 1, 0, {{1}, {0}, {1}}, "2 1\n"},
      // Warrior 2 is killed and the round then runs out of cycles.
      {"three warriors, one dies", 3, 0, {{2, 2, 0}}, "0 1 0 0\n0 1 0 0\n0 0 0 1\n"},
      {"three warriors, mixed", 3, 0, {{2, 2, 0}, {1, 0, 0}, {3, 3, 3}},
       "1 1 1 0\n0 1 1 1\n0 0 1 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    battle_result_t r = empty_result(c.n);
    for (const auto& outcomes : c.rounds) tally_round(r, outcomes);
    // The printed text does not show the round count, so it is checked on its own.
    EXPECT_EQ(r.rounds, c.rounds.size());
    // In the mixed case warrior 0 has outcomes 2, 1 and 3, so its row prints as 1 1 1 0.
    EXPECT_EQ(format_results(r, c.matrix != 0), c.text);
  }
}

TEST(Results, CountsAndRoundLine) {
  battle_result_t r = empty_result(3);
  tally_round(r, std::vector<std::uint16_t>{2, 2, 0});
  tally_round(r, std::vector<std::uint16_t>{1, 0, 0});
  tally_round(r, std::vector<std::uint16_t>{3, 3, 3});
  // Only outcome 1 is a win; 2 and 3 are survivals shared with others and count as ties.
  EXPECT_EQ(r.wins(0), 1);
  EXPECT_EQ(r.ties(0), 2);
  EXPECT_EQ(r.losses(0), 0);
  // Warrior 2 has outcomes 0, 0 and 3.
  EXPECT_EQ(r.wins(2), 0);
  EXPECT_EQ(r.ties(2), 1);
  EXPECT_EQ(r.losses(2), 2);
  EXPECT_EQ(format_round({80000, 15999, 4000, 2}), "80000:15999:4000:2\n");
}

}  // namespace

}  // namespace skirmond
