#include "driver/results.h"

#include <gtest/gtest.h>

#include <sstream>

#include "driver/battle.h"
#include "driver/init.h"

namespace {

// A context with n warriors, their own p-spaces and an empty result table.
struct results_fixture_t {
  explicit results_fixture_t(std::uint32_t n) {
    set_defaults(b);
    b.nwarriors = n;
    b.positions.assign(n, 0);
    b.results.assign(n * (n + 1), -1);
    for (std::uint32_t k = 0; k < n; ++k) {
      store.push_back(pspace_alloc(500));
      pspace_clear(*store.back());
      b.saved_pspaces.push_back(store.back().get());
    }
    // The engine's table is rotated; the tally must not follow it.
    b.pspaces.assign(b.saved_pspaces.rbegin(), b.saved_pspaces.rend());
    b.out = &out;
    clear_results(b);
  }
  // Plays one round whose outcome for warrior k is outcomes[k].
  void round(const std::vector<std::uint16_t>& outcomes) {
    for (std::size_t k = 0; k < outcomes.size(); ++k) pspace_set(*b.saved_pspaces[k], 0, outcomes[k]);
    accumulate_results(b);
  }
  std::string table() {
    out.str("");
    output_results(b);
    return out.str();
  }
  battle_t b;
  std::vector<std::unique_ptr<pspace_t>> store;
  std::ostringstream out;
};

TEST(Results, TableForms) {
  const struct {
    const char* name;
    std::uint32_t n;
    int matrix;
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
    results_fixture_t f(c.n);
    f.b.matrix = c.matrix;
    for (const auto& outcomes : c.rounds) f.round(outcomes);
    EXPECT_EQ(f.out.str(), "");
    EXPECT_EQ(f.table(), c.text);
  }
}

TEST(Results, RoundLogFinishesTheEnginesLine) {
  results_fixture_t f(2);
  f.b.cycle_logging = 1;
  f.b.positions[1] = 4000;
  f.round({1, 0});
  f.b.positions[1] = 123;
  f.round({2, 2});
  f.b.positions[1] = 7900;
  f.round({0, 1});
  EXPECT_EQ(f.out.str(), "4000:1\n123:2\n7900:0\n");
  EXPECT_EQ(f.table(), "1 1\n1 1\n");

  // A lone warrior has no warrior 1: the position field is 0.
  results_fixture_t lone(1);
  lone.b.cycle_logging = 1;
  lone.round({1});
  lone.round({0});
  EXPECT_EQ(lone.out.str(), "0:1\n0:0\n");
}

}  // namespace
