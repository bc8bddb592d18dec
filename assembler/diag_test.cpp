/*
 * Checks the exact text that reports print and the counts, log and kept reports behind it. The
 * tests share a fixture that gives a reporter a captured sink and numbered source lines, then
 * compare the output after one or more reports. They cover reports with and without a line,
 * repeats, verbatim copying, the limit on distinct pairs and the internal error path.
 */
#include "assembler/diag.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "assembler/asm_state.h"
#include "assembler/lines.h"

namespace skirmond {

namespace {

// A reporter whose diagnostics are captured, with source records to report on.
struct diag_fixture_t {
  asm_state_t as;
  std::ostringstream err;
  // Must stay below as: the reporter binds to the context and clears its reports during
  // construction.
  reporter_t report{as};
  std::vector<src_line_t> src;
  std::vector<line_t> lines;

  explicit diag_fixture_t(const std::vector<std::string>& texts) : src(texts.size()), lines(texts.size()) {
    as.diagnostics = &err;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      src[i].text = texts[i];
      // Numbers start at 1, because a kept report uses 0 to say that it has no line.
      src[i].line_no = static_cast<std::uint32_t>(i + 1);
      lines[i].text = texts[i];
      // Both vectors get their full size before the body runs, so this pointer stays valid;
      // growing src later would leave it dangling.
      lines[i].src = &src[i];
    }
  }
};

TEST(Diag, ReportsWithAndWithoutLine) {
  diag_fixture_t f({"  mov 0, 1", "x", "lbl"});
  f.report.report(syntaxErr, &f.lines[0]);
  EXPECT_EQ(f.err.str(), "Error in line 1: '  mov 0, 1'\n        Syntax error\n");
  EXPECT_EQ(f.report.reports_made(), 1u);

  // Only the captured text is emptied; the counts, log and kept reports run on through the whole
  // test.
  f.err.str("");
  f.report.report(redefinitionErr, &f.lines[2], "lbl");
  EXPECT_EQ(f.err.str(), "Warning in line 3: 'lbl'\n        Ignored, redefinition of label 'lbl'\n");
  EXPECT_EQ(f.report.reports_made(), 2u);  // a warning counts too

  f.err.str("");
  f.report.report(fileOpenErr, nullptr, "no/such.red");
  f.report.report(missingAssertErr, nullptr);
  EXPECT_EQ(f.err.str(),
            "Error:\n        Unable to open file 'no/such.red'\n"
            "Warning:\n        Missing ';assert'. Warrior may not work with the current setting\n");

  f.err.str("");
  f.report.report(CURLINEErr, &f.lines[1]);
  f.report.report(tooManyInstrErr, nullptr, "12");
  EXPECT_EQ(f.err.str(),
            "Error in line 2: 'x'\n        CURLINE is a reserved keyword\n"
            "Error:\n        Too many instructions (about 12 more)\n");

  EXPECT_EQ(f.report.errors(), 4u);
  EXPECT_EQ(f.report.warnings(), 2u);
  EXPECT_EQ(f.report.distinct_logged(), 3);  // reports without a line are not logged
  ASSERT_EQ(f.as.reports.size(), 6u);
  EXPECT_EQ(f.as.reports[2].line_no, 0u);
  EXPECT_EQ(f.as.reports[2].text, "Unable to open file 'no/such.red'");
  EXPECT_EQ(f.as.reports[4].line_no, 2u);
  EXPECT_TRUE(f.as.reports[4].is_error);
}

TEST(Diag, RepeatsOnALineAreCountedNotPrinted) {
  diag_fixture_t f({"dat 1/0", "jmp 0"});
  for (int i = 0; i < 3; ++i) f.report.report(divZeroErr, &f.lines[0]);
  f.report.report(badExprErr, &f.lines[0]);  // another kind on the same line
  f.report.report(divZeroErr, &f.lines[1]);  // the same kind on another line
  EXPECT_EQ(f.err.str(),
            "Error in line 1: 'dat 1/0'\n        Division by zero\n"
            "Error in line 1: 'dat 1/0'\n        Bad expression\n"
            "Error in line 2: 'jmp 0'\n        Division by zero\n");
  EXPECT_EQ(f.report.errors(), 5u);
  ASSERT_EQ(f.report.distinct_logged(), 3);
  EXPECT_EQ(f.report.logged(0).count, 3u);
  EXPECT_EQ(f.report.logged(0).kind, 33u);
  EXPECT_EQ(f.report.logged(0).line_no, 1u);
  EXPECT_EQ(f.report.logged(1).count, 1u);

  // 300 repeats must not wrap any counter.
  for (int i = 0; i < 297; ++i) f.report.report(divZeroErr, &f.lines[0]);
  EXPECT_EQ(f.report.logged(0).count, 300u);
  // The 5 earlier errors plus 297 repeats make 302, while the first pair's own count goes from 3
  // to 300.
  EXPECT_EQ(f.report.errors(), 302u);

  f.report.write_summary();
  // The two pairs seen once get no duplicate line, and with no warnings their total is left out.
  EXPECT_TRUE(f.err.str().ends_with(
      "Number of errors: 302\n"
      "Duplicate errors/warnings found in line 1 (300)\n\n"))
      << f.err.str();
}

TEST(Diag, PercentIsPrintedVerbatim) {
  diag_fixture_t f({"mov %d, %s%n ; 100%"});
  // Both the source line and the argument contain placeholders. The format is scanned once and
  // inserted text is never rescanned, so they come out unchanged.
  f.report.report(undefinedSymErr, &f.lines[0], "%s%x%%");
  EXPECT_EQ(f.err.str(), "Error in line 1: 'mov %d, %s%n ; 100%'\n        Undefined label or symbol: '%s%x%%'\n");
}

TEST(Diag, LongLineAndArgumentArePrintedInFull) {
  const std::string text(255, 'a');
  diag_fixture_t f({text});
  f.report.report(tokenErr, &f.lines[0], text);
  // The text appears twice, once in the heading and once as the argument, so a cut in either place
  // would show.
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
    // Twenty reports are more than the log has slots, so they would end the assembly early if
    // reports without a line took one.
    for (int i = 0; i < 20; ++i) f.report.report(noInstErr, nullptr);
    for (const line_t& line : f.lines) {
      f.report.report(syntaxErr, &line);
      // The second report is a repeat and takes no slot. On the ninth line the first one already
      // throws, so this is not reached.
      f.report.report(syntaxErr, &line);
    }
  } catch (const asm_abort_t&) {
    return false;
  }
  return true;
}

TEST(Diag, NinthDistinctPairAbandonsTheAssembly) {
  diag_fixture_t eight(numbered_lines(8));
  EXPECT_TRUE(report_distinct(eight));
  EXPECT_EQ(eight.as.abandoned, failure_kind::none);
  // The eighth pair is the last that returns, and its repeat adds nothing to the output.
  EXPECT_TRUE(eight.err.str().ends_with("Error in line 8: 'l7'\n        Syntax error\n"));

  diag_fixture_t nine(numbered_lines(9));
  EXPECT_FALSE(report_distinct(nine));
  EXPECT_EQ(nine.as.abandoned, failure_kind::too_many_reports);
  // The ninth report is still printed in full; the closing message follows it.
  EXPECT_TRUE(nine.err.str().ends_with(
      "Error in line 9: 'l8'\n        Syntax error\n\nToo many errors or warnings.\nProgram aborted.\n"));
}

TEST(Diag, LineWithoutSourceRecordIsAnInternalError) {
  diag_fixture_t f({});
  // The orphan has no source record, so the reporter has no line number or text to print.
  line_t orphan;
  orphan.text = "8000";
  EXPECT_THROW(f.report.report(tokenErr, &orphan, "8000"), asm_abort_t);
  EXPECT_EQ(f.as.abandoned, failure_kind::internal_error);
  EXPECT_EQ(f.as.internal_error, "Error in grelt. Line: 1310\n");
  // The check comes before anything is written, and its message goes to the context's
  // internal_error instead of the sink.
  EXPECT_EQ(f.err.str(), "");

  // The free function does the same for a context that has no reporter.
  asm_state_t other;
  EXPECT_THROW(internal_error(other, internal_check::line_without_opcode), asm_abort_t);
  EXPECT_EQ(other.internal_error, "Error in grelt. Line: 1373\n");
}

}  // namespace

}  // namespace skirmond
