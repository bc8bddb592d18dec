/*
 * Checks the exact text, counters and fatal states that the diagnostics functions produce. Most
 * tests build a fixture from source lines, report against them and compare the captured stream
 * with the expected output. The rest use a bare context, to check the release of the working lists
 * and the logic error for a line without a source record. Reports add up within one context, so
 * the expected counts depend on the calls made earlier in the same test.
 */
#include "assembler/diag.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "assembler/asm_state.h"
#include "assembler/symbol.h"

namespace skirmond {

namespace {

// An assembler context whose diagnostics are is captured, with source records to report on.
struct diag_fixture_t {
  // The context points at err, and each line points into src, so a copied fixture would still
  // refer to the original's members.
  asm_state_t as;
  std::ostringstream err;
  std::vector<src_line_t> src;
  std::vector<line_t> lines;

  // Both vectors get their full size here and never grow, which keeps the stored &src[i] pointers
  // valid.
  explicit diag_fixture_t(const std::vector<std::string>& texts) : src(texts.size()), lines(texts.size()) {
    as.diagnostics = &err;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      src[i].text = texts[i];
      src[i].line_no = static_cast<std::uint32_t>(i + 1);
      lines[i].text = texts[i];
      lines[i].src = &src[i];
    }
  }
};

TEST(Diag, ReportsWithAndWithoutLine) {
  diag_fixture_t f({"  mov 0, 1", "x", "lbl"});
  asm_state_t& as = f.as;

  asm_report(f.as, syntaxErr, &f.lines[0]);
  EXPECT_EQ(f.err.str(), "Error in line 1: '  mov 0, 1'\n        Syntax error\n");
  EXPECT_EQ(as.status, 3);
  EXPECT_EQ(as.msg_class, -1);

  f.err.str("");
  // Cleared so that the 3 expected below can only come from the warning.
  as.status = 0;
  asm_report(f.as, redefinitionErr, &f.lines[2], "lbl");
  EXPECT_EQ(f.err.str(), "Warning in line 3: 'lbl'\n        Ignored, redefinition of label 'lbl'\n");
  EXPECT_EQ(as.status, 3);  // a warning sets it too
  EXPECT_EQ(as.msg_class, 0);

  f.err.str("");
  asm_report(f.as, fileOpenErr, nullptr, "no/such.red");
  asm_report(f.as, missingAssertErr, nullptr);
  EXPECT_EQ(f.err.str(),
            "Error:\n        Unable to open file 'no/such.red'\n"
            "Warning:\n        Missing ';assert'. Warrior may not work with the current setting\n");

  f.err.str("");
  // For this kind the argument replaces the whole message instead of filling a "%s".
  asm_report(f.as, CURLINEErr, &f.lines[1], CURLINEErr.text);
  asm_report(f.as, tooManyInstrErr, nullptr, "12");
  EXPECT_EQ(f.err.str(),
            "Error in line 2: 'x'\n        CURLINE is a reserved keyword\n"
            "Error:\n        Too many instructions (about 12 more)\n");

  // The errors are syntax, file open, CURLINE and too many instructions; the warnings are the
  // redefinition and the missing assert.
  EXPECT_EQ(as.error_count, 4u);
  EXPECT_EQ(as.warning_count, 2u);
  EXPECT_EQ(as.msg_log_count, 3);  // reports without a line are not logged
}

TEST(Diag, RepeatsOnALineAreCountedNotPrinted) {
  diag_fixture_t f({"dat 1/0", "jmp 0"});
  asm_state_t& as = f.as;
  for (int i = 0; i < 3; ++i) asm_report(f.as, divZeroErr, &f.lines[0]);
  asm_report(f.as, badExprErr, &f.lines[0]);  // another kind on the same line
  asm_report(f.as, divZeroErr, &f.lines[1]);  // the same kind on another line
  EXPECT_EQ(f.err.str(),
            "Error in line 1: 'dat 1/0'\n        Division by zero\n"
            "Error in line 1: 'dat 1/0'\n        Bad expression\n"
            "Error in line 2: 'jmp 0'\n        Division by zero\n");
  EXPECT_EQ(as.error_count, 5u);
  // The entries are indexed next, so a wrong count has to stop the test here.
  ASSERT_EQ(as.msg_log_count, 3);
  EXPECT_EQ(as.msg_log[0].count, 3u);
  EXPECT_EQ(as.msg_log[0].kind, 33u);
  EXPECT_EQ(as.msg_log[0].line_no, 1u);
  EXPECT_EQ(as.msg_log[1].count, 1u);

  // 300 repeats must not wrap any counter.
  for (int i = 0; i < 297; ++i) asm_report(f.as, divZeroErr, &f.lines[0]);
  // 3 earlier repeats and 297 more make 300, beyond what an 8-bit counter holds; the error total
  // goes from 5 to 302.
  EXPECT_EQ(as.msg_log[0].count, 300u);
  EXPECT_EQ(as.error_count, 302u);
}

TEST(Diag, PercentIsPrintedVerbatim) {
  diag_fixture_t f({"mov %d, %s%n ; 100%"});
  // Percent signs appear in both the source line and the argument, since each is inserted by a
  // separate substitution.
  asm_report(f.as, undefinedSymErr, &f.lines[0], "%s%x%%");
  EXPECT_EQ(f.err.str(), "Error in line 1: 'mov %d, %s%n ; 100%'\n        Undefined label or symbol: '%s%x%%'\n");
}

TEST(Diag, LongLineAndArgumentArePrintedInFull) {
  const std::string text(255, 'a');
  diag_fixture_t f({text});
  asm_report(f.as, tokenErr, &f.lines[0], text);
  EXPECT_EQ(f.err.str(), "Error in line 1: '" + text + "'\n        Unrecognized or improper placement of token: '" + text + "'\n");
}

std::vector<std::string> numbered_lines(int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back("l" + std::to_string(i));
  return texts;
}

// Reports one distinct (kind, line) pair for every line of f, twice each,
// after reports without a line; true when every report returned.
bool report_distinct(diag_fixture_t& f) {
  try {
    // Twenty reports would pass the limit if those without a line were logged; the second report
    // on each line below only raises a count.
    for (int i = 0; i < 20; ++i) asm_report(f.as, noInstErr, nullptr);
    for (const line_t& line : f.lines) {
      asm_report(f.as, syntaxErr, &line);
      asm_report(f.as, syntaxErr, &line);
    }
  } catch (const asm_abort_t&) {
    return false;
  }
  return true;
}

TEST(Diag, NinthDistinctPairAbandonsTheAssembly) {
  diag_fixture_t eight(numbered_lines(8));
  EXPECT_TRUE(report_distinct(eight));
  EXPECT_EQ(eight.as.fatal, asm_fatal::none);
  EXPECT_TRUE(eight.err.str().ends_with("Error in line 8: 'l7'\n        Syntax error\n"));

  // The ninth report is still printed in full before the closing message and the exception.
  diag_fixture_t nine(numbered_lines(9));
  EXPECT_FALSE(report_distinct(nine));
  EXPECT_EQ(nine.as.fatal, asm_fatal::too_many_reports);
  EXPECT_TRUE(nine.err.str().ends_with(
      "Error in line 9: 'l8'\n        Syntax error\n\nToo many errors or warnings.\nProgram aborted.\n"));
}

TEST(Diag, OutOfMemoryReleasesAndReports) {
  asm_state_t as;
  std::ostringstream err;
  as.diagnostics = &err;
  // One symbol and one pending name give the release something to free; both the list head and its
  // pool must end up empty.
  sym_add_text(as, "CORESIZE");
  sym_push_pending(as, "x");
  asm_out_of_memory(as);
  EXPECT_EQ(err.str(), "MALLOC() fails\nProgram aborted\n");
  EXPECT_EQ(as.fatal, asm_fatal::out_of_memory);
  EXPECT_EQ(as.symbols, nullptr);
  EXPECT_TRUE(as.pool.symbols.empty());
}

TEST(Diag, LineWithoutSourceRecordIsALogicError) {
  asm_state_t as;
  std::ostringstream err;
  as.diagnostics = &err;
  line_t orphan;
  orphan.text = "8000";
  EXPECT_THROW(asm_report(as, tokenErr, &orphan, "8000"), asm_abort_t);
  EXPECT_EQ(as.fatal, asm_fatal::internal_error);
  EXPECT_EQ(as.internal_error, "Error in grelt. Line: 1310\n");
  // The logic error is raised before anything is written, so its text is found only in
  // internal_error.
  EXPECT_EQ(err.str(), "");

  asm_state_t other;
  EXPECT_THROW(asm_logic_error(other, 1373), asm_abort_t);
  EXPECT_EQ(other.internal_error, "Error in grelt. Line: 1373\n");
}

}  // namespace

}  // namespace skirmond
