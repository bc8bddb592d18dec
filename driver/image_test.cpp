// The assembler's images as the engine loads them: opcodes, modifiers and
// every mode in the engine's numbering, fields reduced into the core the
// image was assembled for.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/asm_state.h"
#include "assembler/assemble.h"
#include "core/settings.h"
#include "core/warrior.h"
#include "engine/engine.h"
#include "engine/test_engine.h"

namespace {

using namespace skirmond;
using enum opcode;
using enum modifier;

// The tests assemble short sources for a core of 8000 and compare the resulting cells, through
// show, with cells built by hand. Images are then loaded into a test engine and its core is read
// back, so both the assembler's output and the loading step are covered.
constexpr mode dir = mode::direct;
constexpr mode imm = mode::immediate;

using testing_support::cell;
using testing_support::data;
using testing_support::show;

// The returned state keeps a pointer to err, so the stream must outlive it.
asm_state_t hill_assembler(std::ostringstream& err) {
  asm_state_t as;
  as.settings.coresize = 8000;
  as.settings.warriors = 2;
  as.diagnostics = &err;
  return as;
}

TEST(Image, AssembledCellsLoadAsTheyAre) {
  struct case_t {
    const char* source;
    insn_t out;
  };
  // CMP and SEQ must give the same opcode. The last two rows cover field reduction: -1 and -16001
  // both become 7999 (-16001 + 3 * 8000), 8000 becomes 0 and 2147483647 becomes 3647.
  const std::vector<case_t> cases = {
      {"MOV.I $1, $2", cell(mov, i, dir, 1, dir, 2)},
      {"CMP.I $0, $0", cell(seq, i, dir, 0, dir, 0)},
      {"SEQ.I $0, $0", cell(seq, i, dir, 0, dir, 0)},
      {"DAT.F #0, #0", cell(dat, f, imm, 0, imm, 0)},
      {"JMP.F @0, <0", cell(jmp, f, mode::b_indirect, 0, mode::b_predec, 0)},
      {"SPL.B *0, {0", cell(spl, b, mode::a_indirect, 0, mode::a_predec, 0)},
      {"STP.I }0, }0", cell(stp, i, mode::a_postinc, 0, mode::a_postinc, 0)},
      {"DJN.AB >0, >0", cell(djn, ab, mode::b_postinc, 0, mode::b_postinc, 0)},
      {"ADD.AB $-1, $8000", cell(add, ab, dir, 7999, dir, 0)},
      {"SUB.A $-16001, $2147483647", cell(sub, a, dir, 7999, dir, static_cast<field_t>(2147483647 % 8000))},
  };
  // One engine serves all cases; each load overwrites the cell the case before it wrote.
  testing_support::test_engine_t t(8000, 1);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.source);
    std::ostringstream err;
    asm_state_t as = hill_assembler(err);
    warrior_t w;
    ASSERT_EQ(assemble_warrior_text(as, c.source, w), failure_kind::none) << err.str();
    EXPECT_EQ(w.coresize, 8000u);
    // Asserted rather than expected, because the next line indexes the first cell.
    ASSERT_EQ(w.code.size(), 1u);
    EXPECT_EQ(show(w.code[0]), show(c.out));
    // Address 7999 is the core's last cell. The fields must arrive unchanged, not shifted by the
    // load address.
    load_warrior(t.engine, 7999, w.code);
    EXPECT_EQ(show(t.core[7999]), show(c.out));
  }
  // The expected cells above are built from the same enums as the engine's, so a renumbering could
  // pass unnoticed there; the literal pins the encoding itself.
  EXPECT_EQ(cell(stp, i, mode::a_postinc, 0, mode::a_postinc, 0).packed, 0x23BF);
}

TEST(Image, LengthStartAndPin) {
  std::ostringstream err;
  asm_state_t as = hill_assembler(err);
  warrior_t w;
  ASSERT_EQ(assemble_warrior_text(as, "ORG 2\nPIN 9\nMOV.I $1, $1\nMOV.I $2, $2\nMOV.I $3, $3\n", w), failure_kind::none)
      << err.str();
  // Start counts from 0, so 2 is the third instruction. ORG and PIN add no cells of their own,
  // which leaves a code size of 3.
  EXPECT_EQ(w.start, 2);
  EXPECT_EQ(w.pin, 9);
  ASSERT_EQ(w.code.size(), 3u);
  EXPECT_EQ(show(w.code[2]), show(cell(mov, i, dir, 3, dir, 3)));

  // An empty image changes no cell.
  testing_support::test_engine_t t(8000, 1);
  // A recognisable value goes in first, so that a stray write to the load address would show.
  t.core[5] = data(5, 5);
  load_warrior(t.engine, 5, warrior_t{}.code);
  EXPECT_EQ(show(t.core[5]), show(data(5, 5)));
}

}  // namespace
