#include "driver/run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "assembler/warrior.h"
#include "driver/battle.h"
#include "driver/init.h"
#include "driver/loading.h"
#include "engine/sim.h"

namespace {

// Instruction images in the assembler's numbering: op = opcode * 8 + modifier,
// modes as positions in "#$@<>*{}".
constexpr std::uint8_t op_mov = 0, op_add = 1, op_dat = 12, op_jmp = 13;
constexpr std::uint8_t mod_b = 1, mod_ab = 2, mod_f = 4, mod_i = 6;
constexpr std::uint8_t imm = 0, dir = 1, bind = 2;

asm_insn_t insn(std::uint8_t op, std::uint8_t mod, std::uint8_t am, std::int32_t a, std::uint8_t bm,
                std::int32_t b) {
  return {a, b, static_cast<std::uint8_t>(op * 8 + mod), am, bm};
}

warrior_t image(std::vector<asm_insn_t> code, std::int32_t start = 0) {
  warrior_t w;
  w.length = static_cast<std::int32_t>(code.size());
  w.start = start;
  w.code = std::move(code);
  return w;
}

const warrior_t imp = image({insn(op_mov, mod_i, dir, 0, dir, 1)});
const warrior_t lone_dat = image({insn(op_dat, mod_f, imm, 0, imm, 0)});
const warrior_t dwarf = image({
    insn(op_add, mod_ab, imm, 4, dir, 3),
    insn(op_mov, mod_i, dir, 2, bind, 2),
    insn(op_jmp, mod_b, dir, 8000 - 2, dir, 0),
    insn(op_dat, mod_f, imm, 0, imm, 0),
});

// Runs a whole battle of the given images with the given settings and returns
// what it printed.
std::string battle_output(const std::vector<warrior_t>& warriors, std::uint32_t rounds, std::int32_t fixed_pos,
                          int cycle_logging = 0, int matrix = 0) {
  battle_t b;
  std::ostringstream out;
  b.out = &out;
  set_defaults(b);
  b.nwarriors = static_cast<std::uint32_t>(warriors.size());
  b.rounds = rounds;
  b.fixed_pos = fixed_pos;
  b.cycle_logging = cycle_logging;
  b.matrix = matrix;
  EXPECT_EQ(sim_alloc_bufs(b), 1);
  std::vector<std::unique_ptr<warrior_t>> images;
  for (const warrior_t& w : warriors) images.push_back(std::make_unique<warrior_t>(w));
  convert_warriors(b, images);
  run_battle(b);
  sim_free_bufs(b);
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

}  // namespace
