#include "driver/run.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

#include "assembler/warrior.h"
#include "driver/battle.h"
#include "driver/init.h"
#include "driver/loading.h"
#include "simulator/sim.h"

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
  const std::string first = battle_output({imp, dwarf}, 20, 4000, 0, 1);
  EXPECT_EQ(battle_output({imp, dwarf}, 20, 4000, 0, 1), first);
  // Each row of the full table sums to the rounds played.
  std::istringstream rows(first);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    long a = -1, b = -1, c = -1;
    rows >> a >> b >> c;
    EXPECT_EQ(a + b + c, 20);
  }
}

}  // namespace
