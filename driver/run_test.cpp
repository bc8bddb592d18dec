#include "driver/run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "include/skirmond/skirmond.h"

namespace skirmond {

namespace {

using enum opcode;
using enum modifier;
constexpr mode imm = mode::immediate, dir = mode::direct, bind = mode::b_indirect;

insn_t insn(opcode op, modifier mod, mode am, field_t a, mode bm, field_t b) {
  return {a, b, pack_insn(op, mod, am, bm)};
}

warrior_t image(std::vector<insn_t> code, std::int32_t start = 0) {
  warrior_t w;
  w.start = start;
  w.coresize = 8000;
  w.code = std::move(code);
  return w;
}

const warrior_t imp = image({insn(mov, i, dir, 0, dir, 1)});
const warrior_t lone_dat = image({insn(dat, f, imm, 0, imm, 0)});
const warrior_t dwarf = image({
    insn(add, ab, imm, 4, dir, 3),
    insn(mov, i, dir, 2, bind, 2),
    insn(jmp, b, dir, 8000 - 2, dir, 0),
    insn(dat, f, imm, 0, imm, 0),
});

// Runs a whole battle of the given images with the default settings and
// returns what the program would print, on the given number of threads.
std::string battle_output(const std::vector<warrior_t>& warriors, std::uint32_t rounds, std::int32_t fixed_pos,
                          int cycle_logging = 0, int matrix = 0, unsigned threads = 1) {
  settings_t s;
  s.rounds = rounds;
  battle_options_t o;
  o.fixed_position = fixed_pos;
  o.early_end = cycle_logging == 0;
  o.threads = threads;
  std::ostringstream out;
  if (cycle_logging != 0) o.log = &out;
  std::vector<const warrior_t*> table;
  for (const warrior_t& w : warriors) table.push_back(&w);
  const battle_outcome_t r = play_battle(table, s, o);
  EXPECT_FALSE(r.refusal.refused()) << r.refusal.message;
  out << format_results(r.result, matrix != 0);
  return out.str();
}

TEST(Run, WarriorThatDiesAtOnceLosesEveryRound) {
  // Warrior 1 dies on its first instruction, whichever slot it plays in, and
  // every round's log shows half the budget taken by the death. Warrior 1's
  // positions follow the sequence started at 4000 - minsep.
  EXPECT_EQ(battle_output({imp, lone_dat}, 3, 4000, 1),
            "80000:80000:4000:1\n80000:80000:3398:1\n80000:80000:1376:1\n3 0\n0 0\n");
}

TEST(Run, NoRoundPrintsAnEmptyTable) {
  EXPECT_EQ(battle_output({imp, dwarf}, 0, 4000), "0 0\n0 0\n");
  EXPECT_EQ(battle_output({imp, dwarf, lone_dat}, 0, 0), "0 0 0 0\n0 0 0 0\n0 0 0 0\n");
}

TEST(Run, LoneWarriorOutlastsTheBudget) {
  EXPECT_EQ(battle_output({imp}, 2, 0, 1), "80000:0:0:1\n80000:0:0:1\n2 0\n");
  EXPECT_EQ(battle_output({lone_dat}, 1, 0), "0 1\n");
}

TEST(Run, ImpAgainstDwarfRepeatsWithAFixedPosition) {
  // The dwarf catches the imp in three rounds; every other round times out.
  // The two orders of play alternate, and every row sums to the rounds.
  const std::string expected =
      "80000:0:4000:2\n80000:0:3398:2\n80000:0:1376:2\n80000:0:5987:2\n80000:0:5790:2\n"
      "80000:0:3395:2\n80000:0:5616:2\n80000:0:814:2\n80000:77376:7121:0\n80000:0:5830:2\n"
      "80000:0:3869:2\n80000:0:3471:2\n80000:79299:7762:0\n80000:0:2070:2\n80000:76950:6979:0\n"
      "80000:0:2079:2\n80000:0:4453:2\n80000:0:550:2\n80000:0:1679:2\n80000:0:2659:2\n"
      "0 17 3\n3 17 0\n";
  EXPECT_EQ(battle_output({imp, dwarf}, 20, 4000, 1, 1), expected);
  EXPECT_EQ(battle_output({imp, dwarf}, 20, 4000, 1, 1), expected);
  // Without the log the two-warrior form shows wins and ties only.
  EXPECT_EQ(battle_output({imp, dwarf}, 20, 4000), "0 17\n3 17\n");
}

TEST(Run, ThreadsGiveTheSameOutput) {
  const std::string one = battle_output({imp, dwarf}, 40, 4000, 1, 1, 1);
  EXPECT_EQ(battle_output({imp, dwarf}, 40, 4000, 1, 1, 3), one);
  EXPECT_EQ(battle_output({imp, dwarf, lone_dat}, 30, 0, 1, 0, 1), battle_output({imp, dwarf, lone_dat}, 30, 0, 1, 0, 4));
  // More threads than rounds, and the early end without the log.
  EXPECT_EQ(battle_output({dwarf, imp}, 3, 77, 0, 1, 8), battle_output({dwarf, imp}, 3, 77, 0, 1, 1));
  // More rounds than the window of rounds in flight holds, so that its slots
  // are taken again: the log still comes in round order.
  EXPECT_EQ(battle_output({lone_dat, imp}, 1300, 0, 1, 0, 2), battle_output({lone_dat, imp}, 1300, 0, 1, 0, 1));
}

// Every warrior finds its outcome of the round before in cell 0 of its
// p-space (coresize - 1 in the first round): a reader that lives reads the
// survivors, one that dies reads 0.
TEST(Run, LastOutcomeWaitsInThePspace) {
  const warrior_t reader = image({insn(ldp, ab, imm, 0, dir, 2), insn(jmp, b, dir, 0, dir, 0), insn(dat, f, imm, 0, imm, 0)});
  const warrior_t looper = image({insn(jmp, b, dir, 0, dir, 0)});
  const warrior_t doomed = image({insn(ldp, ab, imm, 0, dir, 2), insn(dat, f, imm, 0, imm, 0), insn(dat, f, imm, 0, imm, 0)});
  settings_t s;
  s.rounds = 3;
  s.cycles = 100;
  battle_options_t o;
  o.seed = 7;
  const struct {
    std::uint32_t round;
    field_t reader_read, doomed_read;
  } cases[] = {{0, 7999, 7999}, {1, 2, 0}, {2, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.round);
    const round_trace_t t = trace_round({&reader, &looper, &doomed}, s, o, c.round, 0);
    ASSERT_FALSE(t.refusal.refused()) << t.refusal.message;
    EXPECT_EQ(t.outcomes, (std::vector<std::uint16_t>{2, 2, 0}));
    EXPECT_EQ(t.final_core[(t.positions[0] + 2) % 8000].b, c.reader_read);
    EXPECT_EQ(t.final_core[(t.positions[2] + 2) % 8000].b, c.doomed_read);
  }
}

TEST(Run, RefusalsComeBackAsValues) {
  settings_t s;
  std::vector<const warrior_t*> none = {&imp, nullptr};
  EXPECT_EQ(play_battle(none, s, {}).refusal.message, "warrior 1 has no code\n");
  warrior_t other_core = imp;
  other_core.coresize = 4000;
  std::vector<const warrior_t*> mismatch = {&imp, &other_core};
  EXPECT_EQ(play_battle(mismatch, s, {}).refusal.message, "warrior 1 was not assembled for this core\n");
  s.minsep = 3;
  std::vector<const warrior_t*> long_one = {&imp, &dwarf};
  EXPECT_EQ(play_battle(long_one, s, {}).refusal.message, "minimum separation must be >= longest warrior\n");
  s.minsep = 5000;
  EXPECT_EQ(play_battle(long_one, s, {}).refusal.message, "warriors too large to fit into core\n");
  s.cycles = 0;
  EXPECT_EQ(play_battle(long_one, s, {}).refusal.message, "cycles must be > 0\n");
}

}  // namespace

}  // namespace skirmond
