// The table engine behind sim_mw against the plain engine: many random small
// battles (random cores, several warriors, small cores, many processes,
// p-space use, the round log on and off) must leave exactly the same
// survivors, round-log text, death table, instruction count, core and
// p-spaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/battle.h"
#include "engine/pspace.h"
#include "engine/sim.h"

namespace {

struct setting_t {
  std::uint32_t coresize;
  std::uint32_t nwarriors;
  std::int32_t cycles;
  std::uint32_t maxprocs;
};

// Everything a round leaves behind that anyone can see.
struct after_round_t {
  int live = 0;
  std::string log;
  std::vector<std::int32_t> deaths;
  std::uint64_t insns = 0;
  std::vector<insn_t> core;
  std::vector<std::vector<std::uint16_t>> pspaces;
};

// Compares every part of two rounds' remains, naming the first that differs.
void expect_same_round(const after_round_t& got, const after_round_t& want) {
  ASSERT_EQ(got.live, want.live);
  ASSERT_EQ(got.log, want.log);
  ASSERT_EQ(got.deaths, want.deaths);
  ASSERT_EQ(got.insns, want.insns);
  ASSERT_EQ(got.pspaces, want.pspaces);
  ASSERT_EQ(got.core.size(), want.core.size());
  for (std::size_t i = 0; i < want.core.size(); ++i) {
    ASSERT_TRUE(got.core[i].a == want.core[i].a && got.core[i].b == want.core[i].b &&
                got.core[i].packed == want.core[i].packed)
        << "core cell " << i;
  }
}

struct arena_t {
  battle_t battle;
  std::ostringstream out;

  explicit arena_t(const setting_t& s) {
    battle.coresize = s.coresize;
    battle.nwarriors = s.nwarriors;
    battle.cycles = s.cycles;
    battle.maxprocs = s.maxprocs;
    battle.maxlen = 10;
    battle.out = &out;
    EXPECT_EQ(sim_alloc_bufs(battle), 1);
  }

  after_round_t play(const std::vector<insn_t>& core, const std::vector<field_t>& starts,
                     const std::vector<std::vector<std::uint16_t>>& pspaces, bool logging, bool reference) {
    for (std::size_t i = 0; i < core.size(); ++i) battle.core[i] = core[i];
    for (std::uint32_t k = 0; k < battle.nwarriors; ++k) {
      battle.starting_order[k] = starts[k];
      battle.deaths[k] = -1;
      for (std::uint32_t i = 0; i < battle.pspace_size; ++i) pspace_set(*battle.pspaces[k], i, pspaces[k][i]);
    }
    battle.cycle_logging = logging ? 1 : 0;
    out.str("");
    after_round_t r;
    r.live = reference ? sim_mw_reference(battle, battle.starting_order, battle.deaths)
                       : sim_mw(battle, battle.starting_order, battle.deaths);
    r.log = out.str();
    r.deaths.assign(battle.deaths.begin(), battle.deaths.end());
    r.insns = battle.round_insns;
    r.core.assign(battle.core.begin(), battle.core.end());
    for (std::uint32_t k = 0; k < battle.nwarriors; ++k) {
      std::vector<std::uint16_t> cells;
      for (std::uint32_t i = 0; i < battle.pspace_size; ++i) cells.push_back(pspace_get(*battle.pspaces[k], i));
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
        for (std::uint32_t i = 0; i < plain.battle.pspace_size; ++i) {
          p.push_back(static_cast<std::uint16_t>(rng() % s.coresize));
        }
      }
      const bool logging = trial % 3 == 0;
      SCOPED_TRACE(testing::Message() << "coresize " << s.coresize << " warriors " << s.nwarriors << " trial "
                                      << trial << " log " << logging);
      const after_round_t want = plain.play(core, starts, pspaces, logging, true);
      const after_round_t got = table.play(core, starts, pspaces, logging, false);
      expect_same_round(got, want);
      if (testing::Test::HasFatalFailure()) return;
      ++rounds;
    }
  }
  EXPECT_EQ(rounds, 780);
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
    const std::vector<std::vector<std::uint16_t>> pspaces(n, std::vector<std::uint16_t>(plain.battle.pspace_size, 3));
    const std::vector<field_t> starts = n == 1 ? std::vector<field_t>{0} : std::vector<field_t>{0, 6};
    for (std::uint32_t word = 0; word < 0x4000; ++word) {
      std::vector<insn_t> core;
      for (std::uint32_t i = 0; i < s.coresize; ++i) {
        core.push_back(insn_t{static_cast<field_t>(rng() % s.coresize), static_cast<field_t>(rng() % s.coresize),
                              static_cast<std::uint16_t>(i % 2 == 0 ? word : random_cell(rng, s.coresize).packed)});
      }
      SCOPED_TRACE(testing::Message() << "warriors " << n << " packed word " << word);
      const after_round_t want = plain.play(core, starts, pspaces, false, true);
      const after_round_t got = table.play(core, starts, pspaces, false, false);
      expect_same_round(got, want);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
