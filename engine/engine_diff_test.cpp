// The table engine behind play_round against the plain engine: many random small
// battles (random cores, several warriors, small cores, many processes,
// p-space use, the early end on and off) must leave exactly the same
// survivors, budget left, death table, instruction count, core and p-spaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/settings.h"
#include "engine/engine.h"
#include "engine/pspace.h"

namespace {

using namespace skirmond;

struct setting_t {
  std::uint32_t coresize;
  std::uint32_t nwarriors;
  std::int32_t cycles;
  std::uint32_t maxprocs;
};

// Everything a round leaves behind that anyone can see.
struct after_round_t {
  std::uint32_t live = 0;
  std::uint64_t budget_left = 0;
  std::vector<std::int32_t> deaths;  // the round's, in order
  std::vector<std::int32_t> table;   // the engine's whole death table, -1 past the deaths
  std::uint64_t insns = 0;
  std::vector<insn_t> core;
  std::vector<std::vector<std::uint16_t>> pspaces;
};

// Compares every part of two rounds' remains, naming the first that differs.
void expect_same_round(const after_round_t& got, const after_round_t& want) {
  ASSERT_EQ(got.live, want.live);
  ASSERT_EQ(got.budget_left, want.budget_left);
  ASSERT_EQ(got.deaths, want.deaths);
  ASSERT_EQ(got.table, want.table);
  ASSERT_EQ(got.insns, want.insns);
  ASSERT_EQ(got.pspaces, want.pspaces);
  ASSERT_EQ(got.core.size(), want.core.size());
  for (std::size_t i = 0; i < want.core.size(); ++i) {
    ASSERT_TRUE(got.core[i] == want.core[i]) << "core cell " << i;
  }
}

// An engine with one p-space per slot, of the size a battle of that core uses.
struct arena_t {
  engine_t engine;
  std::int32_t cycles = 0;
  std::uint32_t pspace_size = 0;
  std::vector<std::unique_ptr<pspace_t>> store;
  std::vector<pspace_t*> pspaces;

  explicit arena_t(const setting_t& s) {
    EXPECT_TRUE(engine_alloc(engine, s.coresize, s.maxprocs, s.nwarriors));
    settings_t settings;
    settings.coresize = s.coresize;
    pspace_size = pspace_size_of(settings);
    for (std::uint32_t k = 0; k < s.nwarriors; ++k) {
      store.push_back(pspace_alloc(pspace_size));
      EXPECT_TRUE(store.back());
      pspace_clear(*store.back());
      pspaces.push_back(store.back().get());
    }
    cycles = s.cycles;
  }

  after_round_t play(const std::vector<insn_t>& core, const std::vector<field_t>& starts,
                     const std::vector<std::vector<std::uint16_t>>& contents, bool early_end, bool reference) {
    for (std::size_t i = 0; i < core.size(); ++i) engine.core[i] = core[i];
    for (std::uint32_t k = 0; k < engine.nwarriors; ++k) {
      engine.deaths[k] = -1;
      for (std::uint32_t i = 0; i < pspace_size; ++i) pspace_set(*pspaces[k], i, contents[k][i]);
    }
    const round_rules_t rules{cycles, early_end};
    const round_result_t result = reference ? play_round_plain(engine, rules, starts, pspaces)
                                            : play_round(engine, rules, starts, pspaces);
    after_round_t r;
    r.live = result.survivors;
    r.budget_left = result.budget_left;
    r.deaths.assign(result.deaths.begin(), result.deaths.end());
    r.table = engine.deaths;
    r.insns = result.instructions;
    r.core.assign(engine.core.begin(), engine.core.end());
    for (std::uint32_t k = 0; k < engine.nwarriors; ++k) {
      std::vector<std::uint16_t> cells;
      for (std::uint32_t i = 0; i < pspace_size; ++i) cells.push_back(pspace_get(*pspaces[k], i));
      r.pspaces.push_back(cells);
    }
    return r;
  }
};

// A random cell with fields below the core size. Most cells are drawn from
// the operations warriors use, a few from every valid packed word; SPL, JMP
// and the p-space operations are common enough that queues fill up, rounds
// end early and p-space cells change.
insn_t random_cell(std::mt19937& rng, std::uint32_t coresize) {
  static constexpr opcode common[] = {opcode::mov, opcode::mov, opcode::add, opcode::sub, opcode::spl,
                                      opcode::spl, opcode::jmp, opcode::djn, opcode::seq, opcode::sne,
                                      opcode::jmz, opcode::jmn, opcode::ldp, opcode::stp, opcode::dat};
  std::uniform_int_distribution<std::uint32_t> field(0, coresize - 1);
  std::uniform_int_distribution<std::uint32_t> small(0, 7);
  const bool near = rng() % 2 == 0;
  const auto value = [&] {
    return static_cast<field_t>(near ? (rng() % 2 == 0 ? small(rng) % coresize : coresize - 1 - small(rng) % coresize)
                                     : field(rng));
  };
  const auto op = rng() % 8 == 0 ? static_cast<opcode>(rng() % opcode_count) : common[rng() % std::size(common)];
  const auto mod = static_cast<modifier>(rng() % modifier_count);
  const auto am = static_cast<mode>(small(rng));
  const auto bm = static_cast<mode>(small(rng));
  return insn_t{value(), value(), pack_insn(op, mod, am, bm)};
}

TEST(EngineDiff, RandomBattlesMatchThePlainEngine) {
  const setting_t settings[] = {
      {8, 2, 200, 8},  {16, 2, 500, 64}, {40, 3, 300, 16}, {64, 4, 400, 8},  {100, 2, 2000, 100},
      {31, 1, 300, 5}, {200, 5, 600, 3}, {17, 3, 1000, 1}, {800, 2, 800, 800}, {123, 6, 250, 40},
      // Two warriors over several chains, with the early-end test needed in
      // the last ones only.
      {64, 2, 5000, 64}, {50, 2, 6000, 3000}, {300, 2, 30000, 4000},
      // A lone warrior whose queue is full or empty again and again: the
      // chain reads its next process before or after the step by that.
      {12, 1, 3000, 11}, {9, 1, 2000, 2},
      // More warriors than the general chain has handler sets.
      {90, 9, 900, 6},
  };
  std::mt19937 rng(20261222);
  int rounds = 0;
  for (const setting_t& s : settings) {
    arena_t plain(s);
    arena_t table(s);
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<insn_t> core;
      for (std::uint32_t i = 0; i < s.coresize; ++i) core.push_back(random_cell(rng, s.coresize));
      std::vector<field_t> starts;
      for (std::uint32_t k = 0; k < s.nwarriors; ++k) starts.push_back(static_cast<field_t>(rng() % s.coresize));
      std::vector<std::vector<std::uint16_t>> pspaces(s.nwarriors);
      for (auto& p : pspaces) {
        for (std::uint32_t i = 0; i < plain.pspace_size; ++i) {
          p.push_back(static_cast<std::uint16_t>(rng() % s.coresize));
        }
      }
      const bool early_end = trial % 3 != 0;
      SCOPED_TRACE(testing::Message() << "coresize " << s.coresize << " warriors " << s.nwarriors << " trial "
                                      << trial << " early end " << early_end);
      const after_round_t want = plain.play(core, starts, pspaces, early_end, true);
      const after_round_t got = table.play(core, starts, pspaces, early_end, false);
      expect_same_round(got, want);
      if (testing::Test::HasFatalFailure()) return;
      ++rounds;
    }
  }
  EXPECT_EQ(rounds, 960);
}

// Every packed word a core can hold runs the same step in both engines: a
// round of one warrior, and one of two (whose handlers differ), starting on
// that word in a core of copies of it between random cells.
TEST(EngineDiff, EveryOperationAndModePair) {
  for (const std::uint32_t n : {1u, 2u}) {
    const setting_t s{16, n, 40, 4};
    arena_t plain(s);
    arena_t table(s);
    std::mt19937 rng(7);
    const std::vector<std::vector<std::uint16_t>> pspaces(n, std::vector<std::uint16_t>(plain.pspace_size, 3));
    const std::vector<field_t> starts = n == 1 ? std::vector<field_t>{0} : std::vector<field_t>{0, 6};
    for (std::uint32_t word = 0; word < 0x4000; ++word) {
      std::vector<insn_t> core;
      for (std::uint32_t i = 0; i < s.coresize; ++i) {
        core.push_back(insn_t{static_cast<field_t>(rng() % s.coresize), static_cast<field_t>(rng() % s.coresize),
                              static_cast<std::uint16_t>(i % 2 == 0 ? word : random_cell(rng, s.coresize).packed)});
      }
      SCOPED_TRACE(testing::Message() << "warriors " << n << " packed word " << word);
      const after_round_t want = plain.play(core, starts, pspaces, true, true);
      const after_round_t got = table.play(core, starts, pspaces, true, false);
      expect_same_round(got, want);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
