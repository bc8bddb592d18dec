#include "assembler/diag.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "assembler/asm_state.h"
#include "assembler/symbol.h"

namespace {

// A as whose error stream is captured, with source records to report on.
struct diag_fixture_t {
  asm_state_t as;
  std::ostringstream err;
  std::vector<src_line_t> src;
  std::vector<line_t> lines;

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
  asm_report(f.as, CURLINEErr, &f.lines[1], CURLINEErr.text);
  asm_report(f.as, tooManyInstrErr, nullptr, "12");
  EXPECT_EQ(f.err.str(),
            "Error in line 2: 'x'\n        CURLINE is a reserved keyword\n"
            "Error:\n        Too many instructions (about 12 more)\n");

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
  ASSERT_EQ(as.msg_log_count, 3);
  EXPECT_EQ(as.msg_log[0].count, 3u);
  EXPECT_EQ(as.msg_log[0].kind, 33u);
  EXPECT_EQ(as.msg_log[0].line_no, 1u);
  EXPECT_EQ(as.msg_log[1].count, 1u);

  // 300 repeats must not wrap any counter.
  for (int i = 0; i < 297; ++i) asm_report(f.as, divZeroErr, &f.lines[0]);
  EXPECT_EQ(as.msg_log[0].count, 300u);
  EXPECT_EQ(as.error_count, 302u);
}

TEST(Diag, PercentIsPrintedVerbatim) {
  diag_fixture_t f({"mov %d, %s%n ; 100%"});
  asm_report(f.as, undefinedSymErr, &f.lines[0], "%s%x%%");
  EXPECT_EQ(f.err.str(), "Error in line 1: 'mov %d, %s%n ; 100%'\n        Undefined label or symbol: '%s%x%%'\n");
}

TEST(Diag, LongLineAndArgumentArePrintedInFull) {
  const std::string text(255, 'a');
  diag_fixture_t f({text});
  asm_report(f.as, tokenErr, &f.lines[0], text);
  EXPECT_EQ(f.err.str(), "Error in line 1: '" + text + "'\n        Unrecognized or improper placement of token: '" + text + "'\n");
}

// Reports count distinct (kind, line) pairs, plus reports without a line.
void report_distinct(int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back("l" + std::to_string(i));
  diag_fixture_t f(texts);
  f.as.diagnostics = &std::cerr;
  for (int i = 0; i < 20; ++i) asm_report(f.as, noInstErr, nullptr);
  for (int i = 0; i < count; ++i) {
    asm_report(f.as, syntaxErr, &f.lines[static_cast<std::size_t>(i)]);
    asm_report(f.as, syntaxErr, &f.lines[static_cast<std::size_t>(i)]);
  }
  std::cerr << "returned\n";
  std::exit(0);
}

TEST(DiagDeathTest, NinthDistinctPairAborts) {
  EXPECT_EXIT(report_distinct(8), testing::ExitedWithCode(0), "Error in line 8: 'l7'\n        Syntax error\nreturned\n");
  EXPECT_EXIT(report_distinct(9), testing::ExitedWithCode(3),
              "Error in line 9: 'l8'\n        Syntax error\n\nToo many errors or warnings.\nProgram aborted.\n$");
}

TEST(DiagDeathTest, OutOfMemoryReleasesAndEnds) {
  EXPECT_EXIT(
      {
        asm_state_t as;
        as.diagnostics = &std::cerr;
        sym_add_text(as, "CORESIZE");
        sym_push_pending(as, "x");
        asm_out_of_memory(as);
      },
      testing::ExitedWithCode(static_cast<unsigned char>(-2)), "^MALLOC\\(\\) fails\nProgram aborted\n$");
}

// gcc and clang tell an address-sanitized build in different ways.
#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZED 1
#endif
#endif

TEST(DiagDeathTest, FailedAllocationUnderTheGuardEndsWithTheMemoryMessage) {
#if defined(ADDRESS_SANITIZED)
  GTEST_SKIP() << "the address sanitizer refuses the oversized request itself";
#else
  EXPECT_EXIT(
      {
        asm_state_t as;
        as.diagnostics = &std::cerr;
        const asm_memory_guard_t guard(as);
        void* volatile p = ::operator new(std::size_t{1} << 62);
        ::operator delete(p);
      },
      testing::ExitedWithCode(static_cast<unsigned char>(-2)), "^MALLOC\\(\\) fails\nProgram aborted\n$");
  {
    asm_state_t as;
    const asm_memory_guard_t guard(as);
  }
  EXPECT_EQ(std::get_new_handler(), nullptr);  // the guard restores what was there
#endif
}

TEST(DiagDeathTest, LineWithoutSourceRecordIsALogicError) {
  // The logic message goes to the output stream; point it at stderr to see it.
  EXPECT_EXIT(
      {
        asm_state_t as;
        std::ostringstream err;
        as.diagnostics = &err;
        as.out = &std::cerr;
        line_t orphan;
        orphan.text = "8000";
        asm_report(as, tokenErr, &orphan, "8000");
      },
      testing::ExitedWithCode(3), "^Error in grelt. Line: 1310\n$");
  EXPECT_EXIT(
      {
        asm_state_t as;
        as.out = &std::cerr;
        asm_logic_error(as, 1373);
      },
      testing::ExitedWithCode(3), "^Error in grelt. Line: 1373\n$");
}

}  // namespace
