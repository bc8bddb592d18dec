/*
 * Runs expression texts through eval_expr and compares the value, the returned status and the
 * state left in the evaluator. Tables of independent cases go through check_cases, which builds a
 * new evaluator for each, so no register or status carries over. The register test instead keeps
 * one evaluator over an ordered list of steps, since the carried state is what it checks.
 */
#include "assembler/expr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skirmond {

namespace {

// Written as a subtraction because 2147483648 does not fit a 32-bit int.
constexpr std::int32_t int_min = -2147483647 - 1;

struct expr_case_t {
  std::string text;
  std::int32_t value;
  eval_status status;
};

void check_cases(const std::vector<expr_case_t>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    evaluator_t ev;
    // No table expects 12345, so a value left unwritten shows up as a mismatch.
    std::int32_t value = 12345;
    const eval_status status = eval_expr(ev, c.text.c_str(), value);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ev.status, c.status);
    if (!eval_failed(c.status)) {
      EXPECT_EQ(value, c.value);
    }
    // The pending operator must be cleared after failures too, such as "1+" with its operand
    // missing.
    EXPECT_EQ(ev.pending_op, 0);
  }
}

// After a product, a following + or - is applied before the earlier operator: 10-2*3-1 is 10-(6-1)
// = 5, and 2*3-4*5-6 is 6-(20-6) = -8. Without a product the chain runs from the left, so 10-3-2
// is 5.
TEST(Expr, PrecedenceAndWrap) {
  check_cases({
      {"7/2", 3, eval_ok},
      {"-7/2", -3, eval_ok},
      {"-7%3", -1, eval_ok},
      {"7%-3", 1, eval_ok},
      {"2-3*4+5", -15, eval_ok},  // the sum 12+5 is taken before the subtraction
      {"10-2*3-1", 5, eval_ok},
      {"2*3-4*5-6", -8, eval_ok},
      {"(2-3*4)+5", -5, eval_ok},
      {"1+2*3-4", 3, eval_ok},
      {"10-3-2", 5, eval_ok},
      {"8/2/2", 2, eval_ok},
      {"1+2*3<7", 0, eval_ok},
      {"1+2*3==7", 1, eval_ok},
      {"0||1&&0", 0, eval_ok},
      {"1&&2||0", 1, eval_ok},
      {"3<=3", 1, eval_ok},
      {"4>=5", 0, eval_ok},
      {"2!=2", 0, eval_ok},
      {"2>1", 1, eval_ok},
      {"!0+1", 2, eval_ok},
      {"- - 3", 3, eval_ok},
      {"-2*3", -6, eval_ok},
      {"+4", 4, eval_ok},
      {"!7", 0, eval_ok},
      {"x", 0, eval_ok},
      {" \t( 1 + 2 ) * 3 \n", 9, eval_ok},
      {"2147483647", 2147483647, eval_ok},
      {"-2147483647-1", int_min, eval_ok},
      {"46340*46340", 2147395600, eval_ok},
  });
}

// Results wrap modulo 2^32: 46341*46341 is 2147488281, and less 4294967296 that gives -2147479015.
// In -2147483648 the literal overflows before the minus applies, so the status is overflow
// although the final value fits.
TEST(Expr, OverflowOnEveryOperator) {
  check_cases({
      {"2147483647+1", int_min, eval_overflow},
      {"-2147483647+-2", 2147483647, eval_overflow},
      {"-2147483647-2", 2147483647, eval_overflow},
      {"2147483647-(-1)", int_min, eval_overflow},
      {"46341*46341", -2147479015, eval_overflow},
      {"-65536*65536", 0, eval_overflow},
      {"3*-715827883", 2147483647, eval_overflow},
      {"2*-1073741824", int_min, eval_ok},  // exactly the lowest value
      // Literals past 2147483647 wrap modulo 2^32.
      {"2147483648", int_min, eval_overflow},
      {"4294967297", 1, eval_overflow},
      {"99999999999999999999", 1661992959, eval_overflow},
      {"-2147483648", int_min, eval_overflow},
      // The one quotient outside the range wraps; its remainder is 0.
      {"(-2147483647-1)/-1", int_min, eval_overflow},
      {"(-2147483647-1)%-1", 0, eval_overflow},
      // Negation never overflows, nor do its two spellings as binary operators.
      {"-(-2147483647-1)", int_min, eval_ok},
      {"0-(-2147483647-1)", int_min, eval_ok},
      {"(-2147483647-1)*-1", int_min, eval_ok},
      // An error status is never replaced by the overflow status; a later
      // error replaces it.
      {"1/0+2147483647+1", 0, eval_div_zero},
      {"2147483647+1+5/0", 0, eval_div_zero},
      {"2147483647+1+(1 2)", 0, eval_bad},
  });
}

// The zeros in the value column are not compared, as each status here is a failure. Text left over
// after a complete expression is bad, as in "3)" or "1 2".
TEST(Expr, BadExpressionsAndDivisionByZero) {
  check_cases({
      {"5/0", 0, eval_div_zero},
      {"5%0", 0, eval_div_zero},
      {"3)", 0, eval_bad},
      {"(1+2", 0, eval_bad},
      {"(1))", 0, eval_bad},
      {"1 2", 0, eval_bad},
      {"", 0, eval_bad},
      {"   ", 0, eval_bad},
      {"1+", 0, eval_bad},
      {"*2", 0, eval_bad},
      {"2a", 0, eval_bad},
      {"ab", 0, eval_bad},
      {"1&2", 0, eval_bad},
      {"1|2", 0, eval_bad},
      {"5=3", 0, eval_bad},
      {"5=", 0, eval_bad},  // the operator reader stops at the terminator
      {"5!", 0, eval_bad},
      {"1 ? 2", 0, eval_bad},
      {"1\xe9", 0, eval_bad},
      {"()", 0, eval_bad},
  });
}

TEST(Expr, DeepAndLongTexts) {
  std::vector<expr_case_t> cases;
  std::string sum = "1";
  // This sum and the next two texts are 255 characters long, the most a text_buf_t holds, and must
  // still evaluate: 1 plus 127 ones is 128.
  for (int i = 0; i < 127; ++i) sum += "+1";
  cases.push_back({sum, 128, eval_ok});
  cases.push_back({std::string(127, '(') + "7" + std::string(127, ')'), 7, eval_ok});
  cases.push_back({std::string(254, '-') + "9", 9, eval_ok});
  cases.push_back({std::string(255, '!'), 0, eval_bad});
  // Texts longer than any buffer are refused past the depth limit, not crashed on.
  cases.push_back({std::string(5000, '(') + "1", 0, eval_bad});
  // This text and the chain below are well formed and would give 1, so only the limit makes them
  // bad.
  cases.push_back({std::string(5000, '-') + "1", 0, eval_bad});
  cases.push_back({std::string(5000, '(') + "1/0", 0, eval_bad});
  std::string chain = "1";
  for (int i = 0; i < 3000; ++i) chain += "*1";
  cases.push_back({chain, 0, eval_bad});
  check_cases(cases);
}

TEST(Expr, RegistersKeepValuesAcrossExpressions) {
  evaluator_t ev;
  const auto& regs = ev.registers;
  struct step_t {
    std::string text;
    std::int32_t value;
    std::int32_t a, b, c;
  };
  // a, b and c are the registers after the step, so the rows depend on their order. In (c=1)*7+c
  // the assignment runs first and the last c reads 1, giving 7+1 = 8.
  const std::vector<step_t> steps = {
      {"a==5", 0, 0, 0, 0},  // a comparison assigns nothing
      {"a=5", 5, 5, 0, 0},
      {"(a=5)+a", 10, 5, 0, 0},
      {"b=a=4", 4, 4, 4, 0},
      {"A+b", 8, 4, 4, 0},
      {"c = 2 + 3", 5, 4, 4, 5},
      {"(c=1)*7+c", 8, 4, 4, 1},
      {"0&&(a=7)", 0, 7, 4, 1},  // no short-circuit: both sides run
      {"1||(b=9)", 1, 7, 9, 1},
      {"(a=2*3)-1", 5, 6, 9, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.text);
    std::int32_t value = 0;
    EXPECT_EQ(eval_expr(ev, s.text.c_str(), value), eval_ok);
    EXPECT_EQ(value, s.value);
    EXPECT_EQ(regs[0], s.a);
    EXPECT_EQ(regs[1], s.b);
    EXPECT_EQ(regs[2], s.c);
  }
  std::int32_t value = 0;
  // Overflow does not stop the assignment: z, at index 25, gets the wrapped sum.
  EXPECT_EQ(eval_expr(ev, "z=2147483647+1", value), eval_overflow);
  EXPECT_EQ(regs[25], int_min);
}

}  // namespace

}  // namespace skirmond
