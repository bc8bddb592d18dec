#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/warrior.h"
#include "engine/pspace.h"
#include "engine/test_engine.h"

namespace {

using namespace skirmond;
using enum opcode;
using enum modifier;

// The opcodes and modifiers are in scope bare through the using enum lines, but the modes are not,
// so the two most frequent ones get short names for the tables.
constexpr mode dir = mode::direct;
constexpr mode imm = mode::immediate;

using testing_support::cell;
using testing_support::data;
using testing_support::show;

// The address is an absolute core index, used without reduction by place and expect_step, so it
// must lie below the core size.
struct placed_t {
  field_t address;
  insn_t cell;
};

// An engine fixture with cells placed by hand.
struct test_battle_t : testing_support::test_engine_t {
  using test_engine_t::test_engine_t;

  // Overwrites only the listed cells and leaves the rest as they were; if an address is listed
  // twice, the later entry wins.
  void place(const std::vector<placed_t>& cells) {
    for (const placed_t& p : cells) core[p.address] = p.cell;
  }
};

// Lists the addresses in the order they would be queued: after a split the following instruction
// comes first and the new process second, so SPL $4 at cell 0 gives {1, 4}. A death queues
// nothing, and the other outcomes queue one address.
std::vector<field_t> queued(const sim_step_t& r) {
  if (r.kind == outcome::die) return {};
  if (r.kind == outcome::split) return {r.next, r.spawn};
  return {r.next};
}

// Runs one step on a cleared core holding `before` and checks the outcome,
// the queued addresses and that exactly the cells in `after` changed.
void expect_step(std::uint32_t coresize, const std::vector<placed_t>& before, field_t pc, outcome kind,
                 const std::vector<field_t>& queue, const std::vector<placed_t>& after) {
  test_battle_t t(coresize);
  t.place(before);
  // The snapshot is taken after placing and before stepping, so `after` needs only the cells that
  // differ. Listing a cell that stays the same does no harm, which run_family relies on.
  std::vector<insn_t> expected(t.core.begin(), t.core.end());
  for (const placed_t& p : after) expected[p.address] = p.cell;
  const sim_step_t r = t.step(pc);
  // The enums are compared as integers so that a failure prints readable numbers.
  EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(kind));
  EXPECT_EQ(queued(r), queue);
  // The whole core is compared, not just the listed cells, so a write to a wrong address is caught
  // wherever it lands.
  for (std::uint32_t i = 0; i < coresize; ++i) {
    if (!(t.core[i] == expected[i])) {
      ADD_FAILURE() << "cell " << i << " is " << show(t.core[i]) << ", expected " << show(expected[i]);
    }
  }
}

// One row for expect_step, filled by position, so the field order here must match the order in the
// tables. The name is shown in the trace when the row fails.
struct step_case_t {
  const char* name;
  std::uint32_t coresize;
  std::vector<placed_t> before;
  field_t pc;
  outcome kind;
  std::vector<field_t> queue;
  std::vector<placed_t> after;
};

// Each row runs in its own battle, so no row can see cells or p-space values left by an earlier
// one.
void run_step_cases(const std::vector<step_case_t>& cases) {
  for (const step_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    expect_step(c.coresize, c.before, c.pc, c.kind, c.queue, c.after);
  }
}

// Each addressing mode's target, side effect and captured values. MOV.I copies
// the A-target's captured fields and its packed word, so the copy shows them.
TEST(Step, AddressingModes) {
  // A cell with unusual fields and a packed word other than that of a DAT, so a copy that lost
  // either part would not match. Within this test x hides the modifier x, while i in the MOV.I
  // cells is still the modifier.
  const insn_t x = cell(add, ab, imm, 7, dir, 9);
  const insn_t mov_dir = cell(mov, i, dir, 2, dir, 5);
  const insn_t mov_imm = cell(mov, i, imm, 3, dir, 1);
  const insn_t mov_b_ind = cell(mov, i, mode::b_indirect, 1, dir, 5);
  const insn_t mov_a_ind = cell(mov, i, mode::a_indirect, 1, dir, 5);
  const insn_t mov_b_pre = cell(mov, i, mode::b_predec, 1, dir, 5);
  const insn_t mov_a_pre = cell(mov, i, mode::a_predec, 1, dir, 5);
  const insn_t mov_b_post = cell(mov, i, mode::b_postinc, 1, dir, 5);
  const insn_t mov_a_post = cell(mov, i, mode::a_postinc, 1, dir, 5);
  // With the MOV at 100, its pointer is cell 101 and its B-target cell 105. For "<" the pointer's
  // b goes from 3 to 2 and the A-target is 101 + 2 = 103; for ">" the 2 is used first and then
  // becomes 3. In the wrap case 0 becomes 7999, and 101 + 7999 = 8100 reduces to 100, so the MOV
  // copies itself.
  run_step_cases({
      {"$ copies the cell n ahead", 8000, {{100, mov_dir}, {102, x}}, 100, outcome::next, {101}, {{105, x}}},
      {"# takes the register's fields and the executing cell", 8000, {{100, mov_imm}}, 100, outcome::next, {101},
       {{101, insn_t{3, 1, mov_imm.packed}}}},
      {"@ goes through the pointer's b", 8000, {{100, mov_b_ind}, {101, data(0, 2)}, {103, x}}, 100,
       outcome::next, {101}, {{105, x}}},
      {"* goes through the pointer's a", 8000, {{100, mov_a_ind}, {101, data(2, 0)}, {103, x}}, 100,
       outcome::next, {101}, {{105, x}}},
      {"< decrements b first and uses the new value", 8000, {{100, mov_b_pre}, {101, data(0, 3)}, {103, x}}, 100,
       outcome::next, {101}, {{101, data(0, 2)}, {105, x}}},
      {"{ decrements a first and uses the new value", 8000, {{100, mov_a_pre}, {101, data(3, 0)}, {103, x}}, 100,
       outcome::next, {101}, {{101, data(2, 0)}, {105, x}}},
      {"> uses b, then increments it", 8000, {{100, mov_b_post}, {101, data(0, 2)}, {103, x}}, 100,
       outcome::next, {101}, {{101, data(0, 3)}, {105, x}}},
      {"} uses a, then increments it", 8000, {{100, mov_a_post}, {101, data(2, 0)}, {103, x}}, 100,
       outcome::next, {101}, {{101, data(3, 0)}, {105, x}}},
      {"> whose pointer is its own target captures before the increment", 8000,
       {{100, mov_b_post}, {101, data(7, 0)}}, 100, outcome::next, {101}, {{101, data(7, 1)}, {105, data(7, 0)}}},
      {"< of 0 gives coresize - 1 and wraps back to the executing cell", 8000, {{100, mov_b_pre}, {101, data(0, 0)}},
       100, outcome::next, {101}, {{101, data(0, 7999)}, {105, mov_b_pre}}},
      {"> of coresize - 1 wraps to 0", 8000, {{100, mov_b_post}, {101, data(0, 7999)}}, 100, outcome::next, {101},
       {{101, data(0, 0)}, {105, mov_b_post}}},
      {"pointer sums wrap past the last cell", 8000, {{7999, cell(mov, i, dir, 3, dir, 7998)}, {2, x}}, 7999,
       outcome::next, {0}, {{7997, x}}},
  });
}

// The order of evaluation: A's side effects come first, B uses the register's
// b, A's values are not refreshed, an immediate B captures the register.
TEST(Step, OperandOrder) {
  // The A-operand decrements this cell's own b from 5 to 4, making cell 4 the A-target with a = 0.
  // The immediate B still takes 5 from the register, so the sum 5 + 0 is written over the 4 and
  // the cell ends unchanged.
  const insn_t add_ab = cell(add, ab, mode::b_predec, 0, imm, 5);
  // Both operands go through cell 1. Its b drops from 3 to 2, so A reads 44 from cell 3, and then
  // to 1, so the 44 lands in the b of cell 2.
  const insn_t twice = cell(mov, ab, mode::b_predec, 1, mode::b_predec, 1);
  // A's decrement changes this cell's b from 2 to 1 in core and reads 55 from cell 1. The B-target
  // is still cell 2, because the register keeps the fetched 2.
  const insn_t own = cell(mov, ab, mode::b_predec, 0, dir, 2);
  // A captures {0, 3} from cell 1 before B decrements that same cell to {0, 2}, and the copy at
  // cell 3 must hold the captured pair.
  const insn_t stale = cell(mov, f, dir, 1, mode::b_predec, 1);
  // Cell 1 is both pointer and B-target. Its b of 0 is captured, then incremented to 1, and
  // finally overwritten with 0 + 5 = 5; adding to the incremented value would give 6.
  const insn_t post_b = cell(add, ab, imm, 5, mode::b_postinc, 1);
  // The last two rows test the skip distance of 2: from cell 7999 it gives 8001, which reduces to
  // 1, and in a core of one cell the 2 itself has to reduce to 0.
  run_step_cases({
      {"ADD.AB <0, #5 ends with b = 5 + 0", 8000, {{0, add_ab}}, 0, outcome::next, {1}, {{0, add_ab}}},
      {"B's pointer reflects A's decrement", 8000, {{0, twice}, {1, data(0, 3)}, {3, data(44, 0)}}, 0,
       outcome::next, {1}, {{1, data(0, 1)}, {2, data(0, 44)}}},
      {"B uses the register's b though A changed the cell", 8000, {{0, own}, {1, data(55, 0)}}, 0, outcome::next,
       {1}, {{0, cell(mov, ab, mode::b_predec, 0, dir, 1)}, {2, data(0, 55)}}},
      {"A's values are not refreshed by B's side effect", 8000, {{0, stale}, {1, data(0, 3)}}, 0, outcome::next,
       {1}, {{1, data(0, 2)}, {3, data(0, 3)}}},
      {"B > captures b before its increment; the result overwrites it", 8000, {{0, post_b}, {1, data(3, 0)}}, 0,
       outcome::next, {1}, {{1, data(3, 5)}}},
      {"DAT still increments its > pointer", 8000, {{0, cell(dat, f, dir, 0, mode::b_postinc, 1)}, {1, data(0, 5)}},
       0, outcome::die, {}, {{1, data(0, 6)}}},
      {"SPL decrements its < pointer and splits to the A-target", 8000,
       {{0, cell(spl, b, dir, 4, mode::b_predec, 1)}, {1, data(0, 5)}}, 0, outcome::split, {1, 4},
       {{1, data(0, 4)}}},
      {"SPL #0 splits to itself", 8000, {{0, cell(spl, b, imm, 0, dir, 0)}}, 0, outcome::split, {1, 0}, {}},
      {"JMP $0 jumps to itself", 8000, {{9, cell(jmp, b, dir, 0, dir, 0)}}, 9, outcome::jump, {9}, {}},
      {"JMP #0 jumps to itself", 8000, {{9, cell(jmp, b, imm, 0, dir, 0)}}, 9, outcome::jump, {9}, {}},
      {"MOV.I $0, $1 copies itself ahead", 8000, {{9, cell(mov, i, dir, 0, dir, 1)}}, 9, outcome::next, {10},
       {{10, cell(mov, i, dir, 0, dir, 1)}}},
      {"a skip from the last cell wraps", 8000, {{7999, cell(seq, f, dir, 0, dir, 0)}}, 7999, outcome::skip, {1}, {}},
      {"a skip in a core of one cell", 1, {{0, cell(seq, f, dir, 0, dir, 0)}}, 0, outcome::skip, {0}, {}},
  });
}

// One opcode under one modifier: OP.MOD $3, $2 at cell 0, with the A-target
// at 3 and the B-target at 2, so next, skip and jump queue 1, 2 and 3.
struct family_case_t {
  opcode op;
  modifier mod;
  // Held by cell 3. Since the operand is direct, they are captured unchanged.
  field_t a_a, a_b;   // A-target fields
  field_t b_a, b_b;   // B-target fields before
  // Checked even when the outcome is death, because a division with one zero divisor still stores
  // the other field.
  field_t e_a, e_b;   // B-target fields after
  outcome kind;
  // The trailing members have defaults, so most rows can stop after the outcome.
  std::uint32_t coresize = 8000;
  // These matter to the .I comparisons, which look at the packed word as well as the fields.
  std::uint16_t a_packed = 0, b_packed = 0;
};

// Expands each row into a full expect_step call and traces the opcode, modifier and operand fields
// by number, since the rows have no names.
void run_family(const std::vector<family_case_t>& cases) {
  for (const family_case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(c.op) << "." << static_cast<int>(c.mod) << " A {"
                                    << c.a_a << "," << c.a_b << "} B {" << c.b_a << "," << c.b_b << "}");
    // Anything other than next or skip yields 3. That is right for a jump; for a death the value
    // is dropped below, where the expected queue is empty. The tables contain no split, which
    // would need two addresses.
    const field_t q = c.kind == outcome::next ? 1 : c.kind == outcome::skip ? 2 : 3;
    expect_step(c.coresize,
                {{0, cell(c.op, c.mod, dir, 3, dir, 2)}, {3, insn_t{c.a_a, c.a_b, c.a_packed}},
                 {2, insn_t{c.b_a, c.b_b, c.b_packed}}},
                0, c.kind, c.kind == outcome::die ? std::vector<field_t>{} : std::vector<field_t>{q},
                {{2, insn_t{c.e_a, c.e_b, c.b_packed}}});
  }
}

TEST(Step, MovAndArithmetic) {
  const outcome n = outcome::next;
  run_family({
      {mov, a, 1, 2, 3, 4, 1, 4, n},
      {mov, b, 1, 2, 3, 4, 3, 2, n},
      {mov, ab, 1, 2, 3, 4, 3, 1, n},
      {mov, ba, 1, 2, 3, 4, 2, 4, n},
      {mov, f, 1, 2, 3, 4, 1, 2, n},
      {mov, x, 1, 2, 3, 4, 2, 1, n},
      {add, a, 7990, 5, 20, 7998, 10, 7998, n},
      {add, b, 7990, 5, 20, 7998, 20, 3, n},
      {add, ab, 7990, 5, 20, 7998, 20, 7988, n},
      {add, ba, 7990, 5, 20, 7998, 25, 7998, n},
      {add, f, 7990, 5, 20, 7998, 10, 3, n},
      {add, i, 7990, 5, 20, 7998, 10, 3, n},
      {add, x, 7990, 5, 20, 7998, 25, 7988, n},
      {sub, a, 10, 3, 5, 7, 7995, 7, n},
      {sub, b, 10, 3, 5, 7, 5, 4, n},
      {sub, ab, 10, 3, 5, 7, 5, 7997, n},
      {sub, ba, 10, 3, 5, 7, 2, 7, n},
      {sub, f, 10, 3, 5, 7, 7995, 4, n},
      {sub, x, 10, 3, 5, 7, 2, 7997, n},
      {sub, i, 0, 0, 5, 7, 5, 7, n},
      {mul, a, 100, 3, 90, 7999, 1000, 7999, n},
      {mul, b, 100, 3, 90, 7999, 90, 7997, n},
      {mul, ab, 100, 3, 90, 7999, 90, 7900, n},
      {mul, ba, 100, 3, 90, 7999, 270, 7999, n},
      {mul, f, 100, 3, 90, 7999, 1000, 7997, n},
      {mul, x, 100, 3, 90, 7999, 270, 7900, n},
  });
}

// B is divided by A, so DIV.AB gives 20 / 3 = 6. In the two-field modifiers each field is handled
// separately: DIV.F with divisors 0 and 2 leaves a at 10, stores 20 / 2 = 10 in b, and then the
// process dies. A zero in a field the modifier does not use has no effect, as in DIV.A with
// divisors 3 and 0.
TEST(Step, DivisionAndZeroDivisors) {
  const outcome n = outcome::next;
  const outcome d = outcome::die;
  run_family({
      {div, a, 3, 0, 10, 20, 3, 20, n},
      {div, b, 3, 0, 10, 20, 10, 20, d},
      {div, ab, 3, 0, 10, 20, 10, 6, n},
      {div, ba, 3, 0, 10, 20, 10, 20, d},
      {div, f, 0, 2, 10, 20, 10, 10, d},
      {div, i, 3, 7, 10, 20, 3, 2, n},
      {div, x, 3, 0, 10, 20, 10, 6, d},
      {div, x, 0, 3, 10, 20, 3, 20, d},
      {div, f, 0, 0, 10, 20, 10, 20, d},
      {mod, a, 3, 0, 10, 20, 1, 20, n},
      {mod, a, 0, 2, 10, 20, 10, 20, d},
      {mod, ab, 3, 0, 10, 20, 10, 2, n},
      {mod, ba, 0, 7, 10, 20, 3, 20, n},
      {mod, f, 3, 7, 10, 20, 1, 6, n},
      {mod, i, 3, 0, 10, 20, 1, 20, d},
      {mod, x, 3, 0, 10, 20, 10, 2, d},
  });
}

// SLT skips when A is less than B, comparing plain unsigned fields, so 7999 is large and not -1.
// With two fields both comparisons must hold: SLT.F of {3, 5} and {6, 4} fails on 5 < 4, while
// SLT.X compares 3 < 4 and 5 < 6 and skips. SNE.F skips as soon as one pair differs.
TEST(Step, Comparisons) {
  const outcome n = outcome::next;
  const outcome s = outcome::skip;
  // A packed word that differs from the default 0 while both fields stay 0, which separates .I
  // from .F.
  const std::uint16_t dat_imm = pack_insn(dat, f, imm, imm);
  run_family({
      {seq, a, 3, 5, 5, 3, 5, 3, n},
      {seq, b, 3, 5, 5, 3, 5, 3, n},
      {seq, ab, 3, 5, 5, 3, 5, 3, s},
      {seq, ba, 3, 5, 5, 3, 5, 3, s},
      {seq, f, 3, 5, 5, 3, 5, 3, n},
      {seq, x, 3, 5, 5, 3, 5, 3, s},
      {sne, f, 3, 5, 5, 3, 5, 3, s},
      {sne, x, 3, 5, 5, 3, 5, 3, n},
      {sne, a, 3, 5, 3, 9, 3, 9, n},
      {sne, b, 3, 5, 3, 9, 3, 9, s},
      // DAT.F #0, #0 against DAT.F $0, $0: equal fields, different packed words.
      {seq, i, 0, 0, 0, 0, 0, 0, n, 8000, dat_imm, 0},
      {seq, f, 0, 0, 0, 0, 0, 0, s, 8000, dat_imm, 0},
      {seq, i, 0, 0, 0, 0, 0, 0, s, 8000, dat_imm, dat_imm},
      {sne, i, 0, 0, 0, 0, 0, 0, s, 8000, dat_imm, 0},
      {sne, f, 0, 0, 0, 0, 0, 0, n, 8000, dat_imm, 0},
      {slt, a, 1, 0, 7999, 0, 7999, 0, s},
      {slt, a, 7999, 0, 1, 0, 1, 0, n},
      {slt, b, 3, 5, 6, 4, 6, 4, n},
      {slt, ab, 3, 5, 6, 4, 6, 4, s},
      {slt, ba, 3, 5, 6, 4, 6, 4, s},
      {slt, f, 3, 5, 6, 4, 6, 4, n},
      {slt, i, 3, 5, 6, 6, 6, 6, s},
      {slt, x, 3, 5, 6, 4, 6, 4, s},
      {slt, x, 3, 6, 6, 4, 6, 4, n},
      {slt, f, 3, 3, 3, 4, 3, 4, n},
  });
}

// The tested value comes from the B-target and the jump goes to the A-target, cell 3. JMZ with two
// fields needs both to be zero, while JMN and DJN need just one nonzero. DJN decrements before
// testing: 1 becomes 0 and falls through, but 0 becomes 7999 and jumps. The .A and .BA rows test
// a, the .B and .AB rows test b.
TEST(Step, Jumps) {
  const outcome n = outcome::next;
  const outcome j = outcome::jump;
  run_family({
      {jmp, a, 0, 0, 4, 4, 4, 4, j},
      {jmz, a, 0, 0, 0, 5, 0, 5, j},
      {jmz, ba, 0, 0, 0, 5, 0, 5, j},
      {jmz, b, 0, 0, 0, 5, 0, 5, n},
      {jmz, ab, 0, 0, 5, 0, 5, 0, j},
      {jmz, f, 0, 0, 0, 5, 0, 5, n},
      {jmz, x, 0, 0, 0, 0, 0, 0, j},
      {jmz, i, 0, 0, 5, 0, 5, 0, n},
      {jmn, a, 0, 0, 0, 5, 0, 5, n},
      {jmn, b, 0, 0, 0, 5, 0, 5, j},
      {jmn, ba, 0, 0, 5, 0, 5, 0, j},
      {jmn, f, 0, 0, 0, 5, 0, 5, j},
      {jmn, x, 0, 0, 0, 0, 0, 0, n},
      {djn, b, 0, 0, 9, 1, 9, 0, n},
      {djn, b, 0, 0, 9, 0, 9, 7999, j},
      {djn, ab, 0, 0, 9, 2, 9, 1, j},
      {djn, a, 0, 0, 1, 9, 0, 9, n},
      {djn, ba, 0, 0, 0, 9, 7999, 9, j},
      {djn, f, 0, 0, 1, 1, 0, 0, n},
      {djn, f, 0, 0, 1, 2, 0, 1, j},
      {djn, x, 0, 0, 2, 1, 1, 0, j},
      {djn, i, 0, 0, 0, 1, 7999, 0, j},
  });
}

// DJN decrements the field as it is in core after the B-operand's side
// effect, but decides from the value captured before it.
TEST(Step, DjnDecidesFromTheCapturedValue) {
  // In the first row the captured 0 less one is 7999, which is not zero, so it jumps even though
  // core goes from 0 to 1 and back to 0. Deciding from core would fall through instead. In the
  // second row the cell decrements its own b from 1 to 0 and does not jump.
  run_step_cases({
      {"captured 0, core 1 after the increment: decrements to 0 and jumps", 8000,
       {{0, cell(djn, b, dir, 3, mode::b_postinc, 2)}, {2, data(0, 0)}}, 0, outcome::jump, {3}, {{2, data(0, 0)}}},
      {"an immediate B decides from the register", 8000, {{0, cell(djn, b, dir, 3, imm, 1)}}, 0, outcome::next, {1},
       {{0, cell(djn, b, dir, 3, imm, 0)}}},
  });
}

TEST(Step, PspaceAccess) {
  test_battle_t t(8000);
  pspace_t& ps = *t.pspaces[0];
  ASSERT_EQ(t.pspace_size, 500u);
  struct stp_case_t {
    modifier mod;
    field_t index;  // where the value lands, before reduction
  };
  // STP.mod $1, $2 with A-target {11, 12} and B-target {501, 1002}.
  const std::vector<std::pair<modifier, std::pair<std::uint32_t, std::uint16_t>>> stp_cases = {
      {a, {1, 11}}, {b, {2, 12}}, {ab, {2, 11}}, {ba, {1, 12}}, {f, {2, 12}}, {x, {2, 12}}, {i, {2, 12}}};
  for (const auto& [mod, expect] : stp_cases) {
    SCOPED_TRACE(testing::Message() << "STP modifier " << static_cast<int>(mod));
    pspace_clear(ps);
    t.core[0] = cell(stp, mod, dir, 1, dir, 2);
    t.core[1] = data(11, 12);
    t.core[2] = data(501, 1002);
    const sim_step_t r = t.step(0);
    EXPECT_EQ(r.kind, outcome::next);
    EXPECT_EQ(pspace_get(ps, expect.first), expect.second);
    EXPECT_EQ(pspace_get(ps, 3 - expect.first), 0);
  }

  // STP.AB #7, #500 stores into the result cell.
  t.core[0] = cell(stp, ab, imm, 7, imm, 500);
  (void)t.step(0);
  EXPECT_EQ(ps.result_cell, 7);

  // LDP.mod $1, $2 with A-target {501, 502}: element 1 holds 41, element 2 holds 42.
  const std::vector<std::pair<modifier, std::pair<field_t, field_t>>> ldp_cases = {
      {a, {41, 9}}, {b, {9, 42}}, {ab, {9, 41}}, {ba, {42, 9}}, {f, {9, 42}}, {x, {9, 42}}, {i, {9, 42}}};
  pspace_set(ps, 1, 41);
  pspace_set(ps, 2, 42);
  for (const auto& [mod, expect] : ldp_cases) {
    SCOPED_TRACE(testing::Message() << "LDP modifier " << static_cast<int>(mod));
    t.core[0] = cell(ldp, mod, dir, 1, dir, 2);
    t.core[1] = data(501, 502);
    t.core[2] = data(9, 9);
    EXPECT_EQ(t.step(0).kind, outcome::next);
    EXPECT_EQ(t.core[2].a, expect.first);
    EXPECT_EQ(t.core[2].b, expect.second);
  }

  // LDP.AB #0, $1 reads the result cell: coresize - 1 before any round ended.
  test_battle_t fresh(8000);
  fresh.core[0] = cell(ldp, ab, imm, 0, dir, 1);
  (void)fresh.step(0);
  EXPECT_EQ(fresh.core[1].b, 7999);
}

// Core sizes above 32768: sums beyond 16 bits still reduce exactly.
TEST(Step, LargeCores) {
  // In the core of 55440, 40000 + 30000 = 70000 reduces to 14560; a sum cut to 16 bits would give
  // 4464. The largest product, 65535 * 65535 = 4294836225, still fits in 32 unsigned bits and
  // reduces to 1 in the core of 65536. In that core a decrement of 0 gives 65535, and the A-target
  // 1 + 65535 is cell 0.
  run_step_cases({
      {"55440: ADD.F sums past 65536", 55440,
       {{0, cell(add, f, dir, 1, dir, 2)}, {1, data(40000, 30000)}, {2, data(30000, 50000)}}, 0, outcome::next, {1},
       {{2, data(14560, 24560)}}},
      {"55440: SUB.F below zero", 55440,
       {{0, cell(sub, f, dir, 1, dir, 2)}, {1, data(40000, 1)}, {2, data(30000, 0)}}, 0, outcome::next, {1},
       {{2, data(45440, 55439)}}},
      {"55440: MUL.A of two large fields", 55440,
       {{0, cell(mul, a, dir, 1, dir, 2)}, {1, data(40000, 0)}, {2, data(50000, 0)}}, 0, outcome::next, {1},
       {{2, data(static_cast<field_t>(2000000000u % 55440u), 0)}}},
      {"55440: a pointer sum past the end", 55440, {{30000, cell(mov, i, dir, 40000, dir, 1)}, {14560, data(3, 4)}},
       30000, outcome::next, {30001}, {{30001, data(3, 4)}}},
      {"65536: ADD.F of the largest fields", 65536,
       {{0, cell(add, f, dir, 1, dir, 2)}, {1, data(65535, 1)}, {2, data(65535, 65535)}}, 0, outcome::next, {1},
       {{2, data(65534, 0)}}},
      {"65536: MUL.A of the largest fields", 65536,
       {{0, cell(mul, a, dir, 1, dir, 2)}, {1, data(65535, 0)}, {2, data(65535, 0)}}, 0, outcome::next, {1},
       {{2, data(1, 0)}}},
      {"65536: < of 0 and > of 65535", 65536,
       {{0, cell(mov, ab, mode::b_predec, 1, mode::b_postinc, 2)}, {1, data(0, 0)}, {2, data(0, 65535)}}, 0,
       outcome::next, {1}, {{1, data(0, 1)}, {2, data(0, 0)}}},
      {"65536: the last cell's next is cell 0", 65536, {{65535, cell(jmz, b, dir, 5, imm, 1)}}, 65535, outcome::next,
       {0}, {}},
  });
}

// Two-warrior rounds: a death halves the budget; the round ends with what is
// left of it.
TEST(Engine, TwoWarriorBudget) {
  const insn_t die = data(0, 0);
  const insn_t loop = cell(jmp, b, dir, 0, dir, 0);
  struct case_t {
    const char* name;
    insn_t slot0, slot1;
    std::uint32_t survivors;
    std::uint64_t budget_left;
    std::uint16_t cell0, cell1;
    std::uint64_t insns;
  };
  const std::vector<case_t> cases = {
      {"slot 0 dies first", die, loop, 1, 80000, 0, 1, 1},
      {"slot 1 dies first", loop, die, 1, 80000, 1, 0, 2},
      {"time-out", loop, loop, 2, 0, 2, 2, 160000},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    test_battle_t t(8000, 2);
    t.place({{0, c.slot0}, {4000, c.slot1}});
    const round_result_t r = t.play({0, 4000}, false);
    EXPECT_EQ(r.survivors, c.survivors);
    EXPECT_EQ(r.budget_left, c.budget_left);
    EXPECT_EQ(slot_outcome(r, 0), c.cell0);
    EXPECT_EQ(slot_outcome(r, 1), c.cell1);
    EXPECT_EQ(r.instructions, c.insns);
    ASSERT_EQ(r.deaths.size(), 2 - c.survivors);
    if (c.survivors == 1) {
      EXPECT_EQ(r.deaths[0], c.cell0 == 0 ? 0 : 1);
    }
  }
}

TEST(Engine, SingleWarrior) {
  test_battle_t dies(8000, 1);
  const round_result_t d = dies.play({0}, false);
  EXPECT_EQ(d.survivors, 0u);
  EXPECT_EQ(d.budget_left, 0u);
  EXPECT_EQ(slot_outcome(d, 0), 0);
  ASSERT_EQ(d.deaths.size(), 1u);
  EXPECT_EQ(d.deaths[0], 0);

  test_battle_t lives(8000, 1);
  lives.place({{0, cell(jmp, b, dir, 0, dir, 0)}});
  const round_result_t l = lives.play({0});
  EXPECT_EQ(l.survivors, 1u);
  EXPECT_EQ(slot_outcome(l, 0), 1);
  EXPECT_EQ(l.instructions, 80000u);
  EXPECT_EQ(l.budget_left, 0u);
  EXPECT_TRUE(l.deaths.empty());
}

// A MOV.I that copies an empty cell over the instruction the next warrior is
// about to run kills that process, although the chain looked the handler of
// that instruction up a turn before. Slot 0 runs two NOPs, then the MOV.I
// onto cell 4000, where slot 1 loops on JMP 0; a third warrior, when there
// is one, loops too. Slot 0 then runs into empty core.
TEST(Engine, MovOntoTheNextWarriorsInstruction) {
  const insn_t loop = cell(jmp, b, dir, 0, dir, 0);
  struct case_t {
    std::uint32_t warriors;
    std::vector<std::int32_t> deaths;
    std::uint32_t survivors;
    std::uint64_t instructions;
  };
  const std::vector<case_t> cases = {
      {2, {1}, 1, 6},        // slot 1 dies on its third turn, cycle 6, which ends the round
      {3, {1, 0}, 1, 10},    // then slot 0 on its fourth, cycle 10
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.warriors);
    test_battle_t t(8000, c.warriors);
    t.place({{0, cell(nop, f, dir, 0, dir, 0)},
             {1, cell(nop, f, dir, 0, dir, 0)},
             {2, cell(mov, i, dir, 2, dir, 3998)},
             {4000, loop},
             {6000, loop}});
    std::vector<field_t> starts = {0, 4000, 6000};
    starts.resize(c.warriors);
    const round_result_t r = t.play(starts, false);
    EXPECT_EQ(std::vector<std::int32_t>(r.deaths.begin(), r.deaths.end()), c.deaths);
    EXPECT_EQ(r.survivors, c.survivors);
    EXPECT_EQ(r.instructions, c.instructions);
    EXPECT_EQ(t.core[4000], data(0, 0));
  }
}

// The same for a warrior alone, whose next process is its own: SPL 2 queues
// cells 1 and 2, and the MOV.I at cell 1 empties cell 2, whose JMP 0 the
// chain looked up a turn before. Both processes then die at cell 2.
TEST(Engine, LoneMovOntoItsNextInstruction) {
  test_battle_t t(8000, 1);
  t.place({{0, cell(spl, b, dir, 2, dir, 0)}, {1, cell(mov, i, dir, 3, dir, 1)}, {2, cell(jmp, b, dir, 0, dir, 0)}});
  const round_result_t r = t.play({0}, false);
  EXPECT_EQ(r.survivors, 0u);
  EXPECT_EQ(r.instructions, 4u);
  EXPECT_EQ(std::vector<std::int32_t>(r.deaths.begin(), r.deaths.end()), std::vector<std::int32_t>{0});
  EXPECT_EQ(t.core[2], data(0, 0));
}

// Three warriors: the death of slot 2 on its first turn takes a third of the
// budget, 239998 / 3, and the other two play on to the time-out.
TEST(Engine, ThreeWarriorDeathTakesAShare) {
  test_battle_t t(8000, 3);
  t.place({{0, cell(jmp, b, dir, 0, dir, 0)}, {3000, cell(jmp, b, dir, 0, dir, 0)}});
  const round_result_t r = t.play({0, 3000, 6000}, false);
  EXPECT_EQ(r.survivors, 2u);
  EXPECT_EQ(r.budget_left, 0u);
  ASSERT_EQ(r.deaths.size(), 1u);
  EXPECT_EQ(r.deaths[0], 2);
  EXPECT_EQ(r.instructions, 240000u - 79999u);
  EXPECT_EQ(slot_outcome(r, 0), 2);
  EXPECT_EQ(slot_outcome(r, 2), 0);
}

// Splitting warriors fill their queues to the process limit; every queued
// process still points into its own warrior's code, so the stretches of the
// shared queue never ran into each other.
TEST(Engine, ProcessLimitAndQueueStretches) {
  const std::uint32_t maxprocs = 7;
  const std::vector<field_t> starts = {0, 1000, 2000};
  test_battle_t t(8000, 3, 5000, maxprocs);
  for (const field_t s : starts) {
    t.place({{s, cell(spl, b, dir, 2, dir, 0)},
             {static_cast<field_t>(s + 1), cell(jmp, b, dir, 7999, dir, 0)},
             {static_cast<field_t>(s + 2), cell(jmp, b, dir, 7998, dir, 0)}});
  }
  const round_result_t r = t.play(starts, false);
  EXPECT_EQ(r.survivors, 3u);
  EXPECT_EQ(r.instructions, 15000u);
  const engine_t& engine = t.engine;
  for (std::uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "slot " << k);
    const engine_warrior_t& e = engine.slots[k];
    EXPECT_EQ(e.nprocs, maxprocs);
    const field_t* p = e.head;
    for (std::uint32_t n = 0; n < e.nprocs; ++n) {
      EXPECT_GE(*p, starts[k]);
      EXPECT_LE(*p, starts[k] + 2);
      if (++p == engine.process_queue.end()) p = engine.process_queue.begin();
    }
    EXPECT_EQ(p, e.tail);
  }
}

// A core full of SPL $1: every cycle splits. With 8000 processes each, the
// first split with a budget of 15999 ends the round; without the early end the
// round plays to the time-out.
TEST(Engine, EarlyEnd) {
  for (const bool early_end : {true, false}) {
    SCOPED_TRACE(testing::Message() << "early end " << early_end);
    test_battle_t t(8000, 2);
    for (std::uint32_t i = 0; i < 8000; ++i) t.core[i] = cell(spl, b, dir, 1, dir, 0);
    const round_result_t r = t.play({0, 4000}, early_end);
    EXPECT_EQ(r.survivors, 2u);
    EXPECT_EQ(t.engine.slots[0].nprocs, 8000u);
    EXPECT_EQ(t.engine.slots[1].nprocs, 8000u);
    EXPECT_EQ(r.instructions, early_end ? 160000u - 15999u + 1u : 160000u);
    EXPECT_EQ(r.budget_left, early_end ? 15999u : 0u);
    EXPECT_EQ(slot_outcome(r, 0), 2);
    EXPECT_EQ(slot_outcome(r, 1), 2);
  }
}

// The engine leaves cell 0 of every p-space as the round left it (the
// battle, not the engine, puts the outcome there for the next round), and
// the outcome is the result's alone.
TEST(Engine, OutcomesComeFromTheResult) {
  test_battle_t t(8000, 3, 100);
  const insn_t store = cell(stp, ab, imm, 7, imm, 0);
  t.place({{0, store}, {1, cell(jmp, b, dir, 0, dir, 0)}, {1000, store}, {1001, cell(jmp, b, dir, 0, dir, 0)},
           {2000, store}});
  const round_result_t r = t.play({0, 1000, 2000});
  EXPECT_EQ(r.survivors, 2u);
  EXPECT_EQ(slot_outcome(r, 0), 2);
  EXPECT_EQ(slot_outcome(r, 1), 2);
  EXPECT_EQ(slot_outcome(r, 2), 0);
  for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(pspace_get(*t.pspaces[k], 0), 7);
}

// Two warriors in a core of two cells both survive, so their outcome is 2;
// LDP stores it from cell 0 reduced into the core, as 0.
TEST(Engine, LdpReducesIntoATinyCore) {
  test_battle_t t(2, 2, 10);
  t.place({{0, cell(jmp, b, dir, 0, dir, 0)}, {1, cell(jmp, b, dir, 0, dir, 0)}});
  const round_result_t r = t.play({0, 1});
  EXPECT_EQ(slot_outcome(r, 0), 2);
  pspace_set(*t.pspaces[0], 0, slot_outcome(r, 0));
  clear_core(t.engine);
  t.core[0] = cell(ldp, ab, imm, 0, dir, 1);
  t.core[1] = data(1, 1);
  EXPECT_EQ(t.step(0).kind, outcome::next);
  EXPECT_EQ(t.core[1].b, 0);
}

// Start addresses beyond the core reduce into it, as the queue holds them.
TEST(Engine, StartsReduceIntoTheCore) {
  test_battle_t t(8000, 2, 10);
  t.place({{5, cell(jmp, b, dir, 0, dir, 0)}, {4000, cell(jmp, b, dir, 0, dir, 0)}});
  EXPECT_EQ(t.play({8005, 4000}).survivors, 2u);
  EXPECT_EQ(*t.engine.slots[0].head, 5);
}

TEST(Load, WrapsAndClearsTheTopBits) {
  test_battle_t t(8000, 1);
  const std::vector<insn_t> cells = {
      {1, 2, 0xC580}, {3, 4, 0x4009}, {5, 6, 0x8281}, {7, 8, 0x08D1}, {9, 10, 0xFFFF}};
  load_warrior(t.engine, 7998, cells);
  EXPECT_EQ(show(t.core[7998]), show(insn_t{1, 2, 0x0580}));
  EXPECT_EQ(show(t.core[7999]), show(insn_t{3, 4, 0x0009}));
  EXPECT_EQ(show(t.core[0]), show(insn_t{5, 6, 0x0281}));
  EXPECT_EQ(show(t.core[1]), show(insn_t{7, 8, 0x08D1}));
  EXPECT_EQ(show(t.core[2]), show(insn_t{9, 10, 0x3FFF}));
  EXPECT_EQ(show(t.core[3]), show(insn_t{}));

  // An address beyond the core reduces into it.
  load_warrior(t.engine, 8000 + 3, std::vector<insn_t>{{11, 12, 0x0580}});
  EXPECT_EQ(show(t.core[3]), show(insn_t{11, 12, 0x0580}));

  clear_core(t.engine);
  for (std::uint32_t i = 0; i < 8000; ++i) ASSERT_EQ(show(t.core[i]), show(data(0, 0)));
}

// The engine's buffers for each core size, and p-spaces of a sixteenth of the
// core, at least one cell.
TEST(Alloc, TablesAndPspaces) {
  struct case_t {
    std::uint32_t coresize;
    std::uint32_t pspace_size;
  };
  for (const case_t& c : std::vector<case_t>{{15, 1}, {16, 1}, {8000, 500}, {8015, 500}, {1, 1}, {65536, 4096}}) {
    SCOPED_TRACE(testing::Message() << "coresize " << c.coresize);
    test_battle_t t(c.coresize, 3);
    const engine_t& e = t.engine;
    EXPECT_EQ(t.pspace_size, c.pspace_size);
    EXPECT_EQ(e.coresize, c.coresize);
    EXPECT_EQ(e.maxprocs, 8000u);
    EXPECT_EQ(e.nwarriors, 3u);
    EXPECT_EQ(e.core.size(), c.coresize);
    EXPECT_EQ(e.process_queue.size(), 3u * 8000u + 1u);
    EXPECT_EQ(e.slots.size(), 3u);
    EXPECT_EQ(e.deaths.size(), 3u);
    ASSERT_EQ(t.pspaces.size(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(t.pspaces[k]->size, c.pspace_size);
      for (std::uint32_t i = 1; i < c.pspace_size; ++i) ASSERT_EQ(pspace_get(*t.pspaces[k], i), 0);
    }
  }
}

// Cores that a field cannot address and queues that hold no process are
// refused, and a refusal leaves the engine empty, even one that had buffers.
TEST(Alloc, LimitsOfTheRequest) {
  struct case_t {
    std::uint32_t coresize, maxprocs, nwarriors;
  };
  for (const case_t& c : std::vector<case_t>{{65537, 1, 1}, {0, 8000, 2}, {8000, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << "coresize " << c.coresize << " maxprocs " << c.maxprocs);
    engine_t engine;
    ASSERT_TRUE(engine_alloc(engine, 8000, 8000, 2));
    EXPECT_FALSE(engine_alloc(engine, c.coresize, c.maxprocs, c.nwarriors));
    EXPECT_TRUE(engine.core.empty());
    EXPECT_TRUE(engine.process_queue.empty());
    EXPECT_TRUE(engine.slots.empty());
    EXPECT_EQ(engine.coresize, 0u);
  }
  engine_t largest;
  ASSERT_TRUE(engine_alloc(largest, 65536, 1, 1));
  EXPECT_EQ(largest.core.size(), 65536u);
}

// Two billion processes per warrior: the queue is asked for but never
// touched beyond what a round uses, so either the request is refused or a
// round plays normally.
TEST(Alloc, HugeProcessLimitIsRefusedOrLazy) {
  engine_t big;
  if (!engine_alloc(big, 8000, 2000000000, 2)) GTEST_SKIP() << "the system refused the queue";
  clear_core(big);
  big.core[0] = cell(spl, b, dir, 0, dir, 0);
  big.core[1] = cell(jmp, b, dir, 7999, dir, 0);
  big.core[4000] = cell(jmp, b, dir, 0, dir, 0);
  std::vector<std::unique_ptr<pspace_t>> store;
  std::vector<pspace_t*> pspaces;
  for (int k = 0; k < 2; ++k) {
    store.push_back(pspace_alloc(500));
    ASSERT_TRUE(store.back());
    pspace_clear(*store.back());
    pspaces.push_back(store.back().get());
  }
  const std::vector<field_t> starts = {0, 4000};
  EXPECT_EQ(play_round(big, round_rules_t{1000, true}, starts, pspaces).survivors, 2u);
  EXPECT_GT(big.slots[0].nprocs, 100u);
  EXPECT_LE(big.slots[0].nprocs, 1001u);
}

}  // namespace
