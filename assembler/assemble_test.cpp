/*
 * Runs the assembler from source to image and compares the results: the returned status, the image
 * as a listing, and the diagnostics. Tables of cases go through check_cases, where assemble_text
 * gives each source its own context, so those cases can be reordered or removed freely. Tests that
 * need generated sources, timing, real files or a shared stream drive the entry points in loops or
 * steps of their own. The diagnostics are nearly all compared character for character, so a change
 * to a message's wording, its indent, the summary or the order in which the passes report shows up
 * here.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "assembler/asm_test_util.h"

namespace skirmond {

namespace {

constexpr failure_kind ok = failure_kind::none;
// This is the status of an assembly that reported an error or could not read its input. An
// abandoned assembly returns another kind, such as out_of_memory or too_many_reports, so expecting
// this value also checks that the run was not cut short.
constexpr failure_kind failed = failure_kind::assembly_failed;

// One source with everything its assembly must produce. Cases are brace-initialized by position,
// so the field order is part of every table, and hill stays last because its default lets a case
// leave it out.
struct asm_case_t {
  const char* name;
  std::string source;
  failure_kind status;
  std::string image;
  // The whole error stream, including the summary and the blank line that ends it; an empty string
  // demands that nothing at all was reported.
  std::string err;
  // Also filled by position: coresize, cycles, maxprocs, maxlen, minsep. {800, 8000, 800, 20, 20}
  // is therefore a core of 800 with a maximum length of 20.
  hill_t hill = {};
};

// The checks are EXPECT and not ASSERT, so one failing case does not hide the ones after it, and a
// wrong image is still shown beside its diagnostics. The trace adds the case's name to a failure,
// which would otherwise only point at this shared loop.
void check_cases(const std::vector<asm_case_t>& cases) {
  for (const asm_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const assembled_t r = assemble_text(c.source, c.hill);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.image, c.image);
    EXPECT_EQ(r.err, c.err);
  }
}

// The listing of a warrior without code. It fits both a refused warrior, whose code is dropped
// once an error was counted, and an accepted source that simply holds no instructions, so the
// status has to tell the two apart.
const std::string no_image = "start 0 length 0 pin none\n";
// Only the report itself, without the summary, so that cases can put it before or after other
// reports and add the count that fits. It names no line because it concerns the source as a whole.
const std::string missing_assert = "Warning:\n        Missing ';assert'. Warrior may not work with the current setting\n";

// Default modifiers, one-operand forms, mode codes and value reduction.
TEST(Assemble, InstructionForms) {
  // Fields are reduced modulo the core size of 8000: JMP -1 lists as $7999 and #8001 as #1. A
  // single operand of DAT lands in the B field behind an A field of #0, while for JMP, SPL and NOP
  // it is the A field and B becomes $0. The x in JMP x is no label here; it is read as a register
  // that still holds 0, unlike a longer unknown name, which is an error.
  check_cases({
      {"default modifiers",
       R"(;assert 1
MOV 0, 1
MOV #0, 1
MOV 0, #1
ADD 0, 1
SLT 0, 1
SLT #0, 1
seq 0, 1
djn 1, #2
DAT 0, 0
)",
       ok,
       "start 0 length 9 pin none\n"
       "MOV.I $0, $1\nMOV.AB #0, $1\nMOV.B $0, #1\nADD.F $0, $1\nSLT.B $0, $1\nSLT.AB #0, $1\n"
       "SEQ.I $0, $1\nDJN.B $1, #2\nDAT.F $0, $0\n",
       ""},
      {"one operand and explicit modifiers",
       R"(;assert 1
DAT 5
DAT <5
JMP -1
SPL 2
NOP 1
MOV.ab #1, 2
MOV.AB #3, $-1
mov.x {1, }2
MOV *1, 0
DAT #-1, #8001
JMP x
)",
       ok,
       "start 0 length 11 pin none\n"
       "DAT.F #0, $5\nDAT.F #0, <5\nJMP.B $7999, $0\nSPL.B $2, $0\nNOP.F $1, $0\nMOV.AB #1, $2\n"
       "MOV.AB #3, $7999\nMOV.X {1, }2\nMOV.I *1, $0\nDAT.F #7999, #1\nJMP.B $0, $0\n",
       ""},
      {"blanks between numbers are dropped by the expansion",
       ";assert 1\nDAT 1 2, 3 4\n", ok, "start 0 length 1 pin none\nDAT.F $12, $34\n", ""},
  });
}

// Labels, EQU texts, FOR blocks, CURLINE and concatenation.
TEST(Assemble, ExpansionPass) {
  // Label operands are relative to the line that uses them. In the first case the counter runs
  // from 1 and x&j makes x01 and x02; x01 marks index 3 and the final JMP x01 stands at index 7,
  // so 3 - 7 = -4 lists as 7996. CURLINE gives the absolute index instead: at index 4 it yields
  // $4, while lbl at index 1 yields 1 - 4 = -3, or 7997. In the predefined symbols case, 600 is
  // 100 for MAXLENGTH plus 500 for PSPACESIZE.
  check_cases({
      {"counters and concatenation",
       R"(;assert 1
i FOR 3
DAT i
ROF
j FOR 2
x&j DAT 0
JMP x&j
ROF
JMP x01
)",
       ok,
       "start 0 length 8 pin none\n"
       "DAT.F #0, $1\nDAT.F #0, $2\nDAT.F #0, $3\n"
       "DAT.F #0, $0\nJMP.B $7999, $0\nDAT.F #0, $0\nJMP.B $7999, $0\nJMP.B $7996, $0\n",
       ""},
      {"a plain label in a repeated block is refused from the second copy on",
       ";assert 1\nFOR 2\nlbl DAT 0\nROF\nJMP lbl\n", ok,
       "start 0 length 2 pin none\nDAT.F #0, $0\nJMP.B $7999, $0\n",
       "Warning in line 3: 'lbl DAT 0'\n        Ignored, redefinition of label 'lbl'\n"
       "Number of warnings: 1\n\n"},
      {"labels before FOR: the newest names the counter, the others bind",
       ";assert 1\nDAT 0\na b FOR 2\nDAT b\nROF\nJMP a\n", ok,
       "start 0 length 4 pin none\nDAT.F #0, $0\nDAT.F #0, $1\nDAT.F #0, $2\nJMP.B $7998, $0\n", ""},
      {"FOR 0 skips nested blocks; a missing ROF ends the pass",
       R"(;assert 1
FOR 0
a DAT 1
FOR 3
b DAT 2
ROF
CURLINE
ROF
DAT 3
FOR 2
DAT 4
)",
       ok, "start 0 length 2 pin none\nDAT.F #0, $3\nDAT.F #0, $4\n",
       "Warning:\n        Unclosed ROF\nNumber of warnings: 1\n\n"},
      {"EQU: one line, an opcode, several lines",
       R"(;assert 1
x EQU 5
mv EQU MOV
two EQU DAT 1
 EQU DAT 2
DAT x
mv 0, 1
two
)",
       ok, "start 0 length 4 pin none\nDAT.F #0, $5\nMOV.I $0, $1\nDAT.F #0, $1\nDAT.F #0, $2\n", ""},
      {"CURLINE and backward and forward labels",
       R"(;assert 1
start MOV 0, 1
lbl: DAT 0
JMP start
JMP ahead
MOV CURLINE, lbl
ahead DAT 0
)",
       ok,
       "start 0 length 6 pin none\nMOV.I $0, $1\nDAT.F #0, $0\nJMP.B $7998, $0\nJMP.B $2, $0\n"
       "MOV.I $4, $7997\nDAT.F #0, $0\n",
       ""},
      {"labels on their own lines share the next instruction",
       ";assert 1\nDAT 0\na\nb\nMOV 0, 1\nJMP a\nJMP b\n", ok,
       "start 0 length 4 pin none\nDAT.F #0, $0\nMOV.I $0, $1\nJMP.B $7999, $0\nJMP.B $7998, $0\n", ""},
      {"an EQU used before it is defined is resolved by the automaton",
       ";assert 1\nMOV step, later\nstep EQU 4\nlater DAT 0\n", ok,
       "start 0 length 2 pin none\nMOV.I $4, $1\nDAT.F #0, $0\n", ""},
      {"predefined symbols", ";assert VERSION == 92\nDAT CORESIZE, MAXLENGTH+PSPACESIZE\n", ok,
       "start 0 length 1 pin none\nDAT.F $0, $600\n", ""},
      {"registers keep their values from line to line", ";assert 1\nDAT (a=5)+a, b=a*2\nDAT a, b\n", ok,
       "start 0 length 2 pin none\nDAT.F $10, $10\nDAT.F $5, $10\n", ""},
      {"unbound labels are reported newest first", ";assert 1\nDAT 0\nfirst\nsecond\n", ok,
       "start 0 length 1 pin none\nDAT.F #0, $0\n",
       "Warning:\n        Discarding these labels: 'second first'\nNumber of warnings: 1\n\n"},
  });
}

// ORG, END and PIN, and the start check.
TEST(Assemble, PseudoInstructions) {
  // ORG and END take absolute positions, so ORG start yields 2 for a label at index 2 whichever
  // line it stands on. An END value takes effect only while the start is still 0; after ORG 1, END
  // 0 is passed over silently but END 2 draws a warning. ORG -1 is reduced to 7999, which lies
  // beyond a program of length 2 and so triggers the start check, though only as a warning.
  check_cases({
      {"ORG takes the absolute index of a label; END without argument changes nothing",
       ";assert 1\nORG start\nJMP start\nDAT 0\nstart MOV 0, 1\nEND\n", ok,
       "start 2 length 3 pin none\nJMP.B $2, $0\nDAT.F #0, $0\nMOV.I $0, $1\n", ""},
      {"END after a non-zero ORG is ignored", ";assert 1\nORG 1\nDAT 0\nDAT 0\nEND 0\nEND 2\n", ok,
       "start 1 length 2 pin none\nDAT.F #0, $0\nDAT.F #0, $0\n", ""},
      {"END after ORG 0 sets the start", ";assert 1\nORG 0\nDAT 0\nDAT 0\nlast DAT 0\nEND last\n", ok,
       "start 2 length 3 pin none\nDAT.F #0, $0\nDAT.F #0, $0\nDAT.F #0, $0\n", ""},
      {"ORG 1 then END 2: END ignored with a warning", ";assert 1\nORG 1\nDAT 0\nDAT 0\nDAT 0\nEND 2\n", ok,
       "start 1 length 3 pin none\nDAT.F #0, $0\nDAT.F #0, $0\nDAT.F #0, $0\n",
       "Warning in line 6: 'END 2'\n        Both opcodes ORG and END are used. Ignoring END\n"
       "Number of warnings: 1\n\n"},
      {"nothing after END is read", ";assert 1\nDAT 0\nEND\nFOR FOR\nCURLINE\n", ok,
       "start 0 length 1 pin none\nDAT.F #0, $0\n", ""},
      {"ORG -1 starts outside the program", ";assert 1\nORG -1\nDAT 0\nDAT 0\n", ok,
       "start 7999 length 2 pin none\nDAT.F #0, $0\nDAT.F #0, $0\n",
       "Warning:\n        Execution starts from outside of the program\nNumber of warnings: 1\n\n"},
      {"the later PIN wins and is kept unreduced", ";assert 1\nPIN 5\nDAT 0\nPIN -3\n", ok,
       "start 0 length 1 pin -3\nDAT.F #0, $0\n", ""},
      {"a source that is only END", "END\n", ok, no_image,
       missing_assert + "Warning:\n        No instructions\nNumber of warnings: 2\n\n"},
  });
}

// Comment directives, the ;redcode state, and the reading of lines.
TEST(Assemble, SourceReading) {
  // Built so that the reader's 255-character split falls exactly between two instructions: 5 + 250
  // = 255 characters, then 5 + 40 = 45. Changing either padding would move the split into an
  // operand or a run of blanks.
  const std::string long_line = "DAT 1" + std::string(250, ' ') + "DAT 2" + std::string(40, ' ');
  // An ASSERT, because the long-line cases below mean nothing if the length is off.
  ASSERT_EQ(long_line.size(), 300u);
  check_cases({
      {"an empty source", "", ok, no_image,
       missing_assert + "Warning:\n        No instructions\nNumber of warnings: 2\n\n"},
      {"mail headers before ;redcode are dropped, a second ;redcode ends the warrior",
       "From: someone@example.org\nSubject: imp\n;assert 0\n\n;redcode-94\n;assert 1\nMOV 0, 1\n;redcode\nDAT 0\n",
       ok, "start 0 length 1 pin none\nMOV.I $0, $1\n", ""},
      {"; redcode with a blank is an ordinary comment",
       ";assert 1\nDAT 0\n; redcode\nDAT 1\n", ok, "start 0 length 2 pin none\nDAT.F #0, $0\nDAT.F #0, $1\n", ""},
      {"a trailing backslash joins lines; they carry one number",
       ";assert 1\nDAT 1,\\\n2\nCURLINE\n", failed, no_image,
       "Error in line 3: 'CURLINE'\n        CURLINE is a reserved keyword\nNumber of errors: 1\n\n"},
      {"a backslash on the last line", ";assert 1\nDAT 1,\\\n2\nDAT 3\\", ok,
       "start 0 length 2 pin none\nDAT.F $1, $2\nDAT.F #0, $3\n", ""},
      {"a 300-character line is read as 255 and 45 characters",
       ";assert 1\n" + long_line + "\nCURLINE\n", failed, no_image,
       "Error in line 4: 'CURLINE'\n        CURLINE is a reserved keyword\nNumber of errors: 1\n\n"},
      {"the two parts of a long line are two instructions", ";assert 1\n" + long_line + "\n", ok,
       "start 0 length 2 pin none\nDAT.F #0, $1\nDAT.F #0, $2\n", ""},
      {"carriage returns end lines; text after one is lost", ";assert 1\r\nDAT 1\rDAT 2\r\nDAT 3\r\n", ok,
       "start 0 length 2 pin none\nDAT.F #0, $1\nDAT.F #0, $3\n", ""},
      {"a comment is cut at its first semicolon, the blank before it kept",
       ";assert 1\nmov 0, 1 ; comment ; more\nCURLINE ; x\n", failed, no_image,
       "Error in line 3: 'CURLINE '\n        CURLINE is a reserved keyword\nNumber of errors: 1\n\n"},
      {";assert passes", ";assert CORESIZE == 8000\nDAT 0\n", ok, "start 0 length 1 pin none\nDAT.F #0, $0\n", ""},
      {";assert fails", ";assert CORESIZE == 8000 ; hill\nDAT 0\n", failed, no_image,
       "Error in line 1: ';assert CORESIZE == 8000 '\n        Assertion in this line fails\n"
       "Number of errors: 1\n\n",
       {800, 8000, 800, 20, 20}},
      {";assert without a condition", "  ;assert\nDAT 0\n", ok, "start 0 length 1 pin none\nDAT.F #0, $0\n",
       "Warning in line 1: ';assert'\n        Invalid ';assert' parameter\n" + missing_assert +
           "Number of warnings: 2\n\n"},
      {";assert before ;redcode is dropped", ";assert 1\n;redcode\nDAT 0\n", ok,
       "start 0 length 1 pin none\nDAT.F #0, $0\n", missing_assert + "Number of warnings: 1\n\n"},
      {";assert inside a skipped block is not checked", ";assert 1\nFOR 0\n;assert 0\nROF\nDAT 0\n", ok,
       "start 0 length 1 pin none\nDAT.F #0, $0\n", ""},
  });
}

TEST(Assemble, DescriptiveTexts) {
  // Without directives the texts are the defaults that the assembly sets before it reads the
  // source.
  const assembled_t plain = assemble_text(";assert 1\nDAT 0\n");
  EXPECT_EQ(plain.warrior.name, "Unknown");
  EXPECT_EQ(plain.warrior.author, "Anonymous");
  EXPECT_EQ(plain.warrior.date, "");
  EXPECT_EQ(plain.warrior.version, "");

  // The later name replaces the earlier one, the directive matches in any letter case, blanks
  // before its text are skipped and a semicolon inside the text is kept. An ;author without text
  // leaves the default, and ;names is not taken for ;name.
  const assembled_t set = assemble_text(
      ";name First\n;NaMe    Imp ; the classic\n;author\n;date 1 May\n;version 2\n;names x\n;assert 1\nDAT 0\n");
  EXPECT_EQ(set.warrior.name, "Imp ; the classic");
  EXPECT_EQ(set.warrior.author, "Anonymous");
  EXPECT_EQ(set.warrior.date, "1 May");
  EXPECT_EQ(set.warrior.version, "2");

  // The texts outlive a failed assembly.
  const assembled_t failed = assemble_text(";name Broken\n;assert 1\nMOV 1\n");
  // The local variable hides the file's constant of the same name, so the status is spelled out
  // here.
  EXPECT_EQ(failed.status, failure_kind::assembly_failed);
  EXPECT_EQ(failed.warrior.name, "Broken");
  EXPECT_TRUE(failed.warrior.code.empty());
}

// Every diagnostic of the passes on its line, with its exact text. A parse
// error leaves the B operand empty, so most opcodes add the incomplete-operand
// error; a line the expansion drops leaves no instruction at all.
TEST(Assemble, Diagnostics) {
  // The fields hold only what differs between cases; the loop below builds the full error text
  // from them, so the table must state correctly whether a line is dropped and whether it draws a
  // second error.
  struct diag_case_t {
    const char* line;
    const char* message;
    const char* second;  // a further error on the same line, or null
    bool dropped;        // the expansion pass dropped the line
  };
  const diag_case_t cases[] = {
      {"ADD.Q 1, 2", "Missing 'modifier'", "Incomplete operand at instruction 'ADD'", false},
      {"MOV.A ,1", "Missing 'A-term'", "Incomplete operand at instruction 'MOV'", false},
      {"MOV ,1", "Improper placement of ','", "Incomplete operand at instruction 'MOV'", false},
      {"MOV.A 1, .", "Missing 'B-term'", "Incomplete operand at instruction 'MOV'", false},
      {"MOV @1+@2, 0", "Improper placement of '@'", "Incomplete operand at instruction 'MOV'", false},
      {"MOV 1, 2, 3", "Improper placement of ','", nullptr, false},
      {"NOP", "Syntax error", nullptr, false},
      {"MOV 1,", "Syntax error", nullptr, false},
      {"MOV 1", "Incomplete operand at instruction 'MOV'", nullptr, false},
      {"JMP xy", "Undefined label or symbol: 'xy'", nullptr, false},
      {"MOV 1/0, 2", "Division by zero", nullptr, false},
      {"MOV (1, 2", "Bad expression", nullptr, false},
      {"DAT x&y", "Unable to derefer and concatenate symbol 'y'", nullptr, false},
      {"DAT FOR", "Improper placement of 'FOR'", nullptr, true},
      {"DAT 0, ROF", "Improper placement of 'ROF'", nullptr, true},
      {"5 DAT 0", "Unrecognized or improper placement of token: '5'", nullptr, true},
      {"CURLINE MOV 0, 0", "CURLINE is a reserved keyword", nullptr, true},
      {"ROF", "Unopened FOR", nullptr, true},
      {"FOR 65536", "Bad expression", nullptr, true},
      {"FOR 1/0", "Division by zero", nullptr, true},
      {"CORESIZE", "Unrecognized or improper placement of token: '8000'", nullptr, true},
      {"a b c d e f g h DAT 0", "Too many labels for a declaration (last: 'h')", nullptr, false},
  };
  for (const diag_case_t& c : cases) {
    SCOPED_TRACE(c.line);
    const assembled_t r = assemble_text(std::string(";assert 1\n") + c.line + "\n");
    const std::string head = std::string("Error in line 2: '") + c.line + "'\n        ";
    std::string expected = head + c.message + "\n";
    if (c.second != nullptr) expected += head + c.second + "\n";
    // The tested line is the only instruction, so dropping it leaves an empty program and adds a
    // warning that names no line. CURLINE MOV 0, 0, for example, ends with one error and one
    // warning, while ADD.Q 1, 2 ends with two errors and no warning line at all.
    if (c.dropped) expected += "Warning:\n        No instructions\n";
    expected += "Number of errors: " + std::to_string(c.second != nullptr ? 2 : 1) + "\n";
    if (c.dropped) expected += "Number of warnings: 1\n";
    expected += "\n";
    EXPECT_EQ(r.status, failed);
    // The image is the same whether or not the line was dropped, since any error discards the
    // code.
    EXPECT_EQ(r.image, no_image);
    EXPECT_EQ(r.err, expected);
  }
}

// Reports raised while a symbol's text is expanded.
TEST(Assemble, DiagnosticsInSymbolTexts) {
  check_cases({
      {"a recursive EQU is reported on its definition", ";assert 1\nx EQU x+1\nDAT x\n", failed, no_image,
       "Error in line 2: 'x EQU x+1'\n        Recursive reference of label 'x'\n"
       "Warning:\n        No instructions\nNumber of errors: 1\nNumber of warnings: 1\n\n"},
      {"a forward EQU naming itself", ";assert 1\nDAT y\ny EQU y\n", failed, no_image,
       "Error in line 2: 'DAT y'\n        Recursive reference of label 'y'\nNumber of errors: 1\n\n"},
      {"EQU without a label", ";assert 1\nEQU 5\nDAT 0\n", ok, "start 0 length 1 pin none\nDAT.F #0, $0\n",
       "Warning in line 2: 'EQU 5'\n        Attempting to append a string to an undefined label\n"
       "Number of warnings: 1\n\n"},
      {"overflow in an operand is a warning and the value wraps", ";assert 1\nMOV 2147483647+1, 0\n", ok,
       "start 0 length 1 pin none\nMOV.I $4352, $0\n",
       "Warning in line 2: 'MOV 2147483647+1, 0'\n        Arithmetic overflow detected\n"
       "Number of warnings: 1\n\n"},
      {"after the first error no operand is evaluated", ";assert 1\nMOV 1/0, 2\nDAT 1/0\nMOV 1\n", failed, no_image,
       "Error in line 2: 'MOV 1/0, 2'\n        Division by zero\n"
       "Error in line 4: 'MOV 1'\n        Incomplete operand at instruction 'MOV'\nNumber of errors: 2\n\n"},
  });
}

// A line whose opcode is missing (the text of a name defined over several
// EQU lines with nothing on them) is completed as the opcode word read last:
// by the expansion for the first line, by the line before it after that.
// No other source reaches "Missing 'opcode'", which is why it went unseen.
TEST(Assemble, MissingOpcodeKeepsTheWordReadLast) {
  // Builds one expected error. The line number is that of the line using the name, and the text is
  // that line as written, not as expanded.
  const auto error = [](int line, const char* text, const char* message) {
    return std::string("Error in line ") + std::to_string(line) + ": '" + text + "'\n        " + message + "\n";
  };
  const std::string no_assert = "Warning:\n        Missing ';assert'. Warrior may not work with the current setting\n";
  // The position of the missing-assert warning shows which pass spoke: it is reported after the
  // expansion and before the encoding. So the misplaced jmz, found by the expansion, comes ahead
  // of it, and the missing opcode, found by the encoder, comes behind it.
  check_cases({
      {"the word that uses the name", "ho EQU\nEQU\nmod ho", failed, no_image,
       no_assert + error(3, "mod ho", "Missing 'opcode'") +
           error(3, "mod ho", "Incomplete operand at instruction 'MOD'") +
           "Number of errors: 2\nNumber of warnings: 1\n\n"},
      {"any opcode", "x EQU\nEQU\nDJN x", failed, no_image,
       no_assert + error(3, "DJN x", "Missing 'opcode'") +
           error(3, "DJN x", "Incomplete operand at instruction 'DJN'") +
           "Number of errors: 2\nNumber of warnings: 1\n\n"},
      {"a word inside the text, even misplaced", "_c_ equ jmz\nEQU\nJMP _c_", failed, no_image,
       error(1, "_c_ equ jmz", "Improper placement of 'jmz'") + no_assert +
           error(3, "JMP _c_", "Missing 'opcode'") +
           error(3, "JMP _c_", "Incomplete operand at instruction 'JMZ'") +
           "Number of errors: 3\nNumber of warnings: 1\n\n"},
      {"the line before's word", ";assert 1\nx EQU\nEQU\nADD 1,2\nspl x\n", failed, no_image,
       error(5, "spl x", "Missing 'opcode'") + error(5, "spl x", "Incomplete operand at instruction 'ADD'") +
           "Number of errors: 2\n\n"},
      {"a word with one operand completes without a report", ";assert 1\nx EQU\nEQU\nJMP x\n", failed, no_image,
       error(4, "JMP x", "Missing 'opcode'") + "Number of errors: 1\n\n"},
  });
}

// The same error on one line of a repeated block: printed once, counted
// every time, and the warrior is refused.
TEST(Assemble, RepeatedErrorIsCountedEveryTime) {
  // The DAT before the block keeps the program from being empty, which would add a warning. The
  // 300 repeats must still end as an ordinary failure rather than as too_many_reports.
  const assembled_t r = assemble_text(";assert 1\nDAT 0\nFOR 300\nCURLINE\nROF\n");
  EXPECT_EQ(r.status, failed);
  EXPECT_EQ(r.image, no_image);
  EXPECT_EQ(r.err,
            "Error in line 4: 'CURLINE'\n        CURLINE is a reserved keyword\n"
            "Number of errors: 300\nDuplicate errors/warnings found in line 4 (300)\n\n");
}

TEST(Assemble, LengthLimit) {
  // The number in the message is the excess over the limit: 101 instructions against 100 give 1,
  // and 65535 * 2 = 131070 against a limit of 65535 give 65535. A maxlen of 65536 has all its low
  // 16 bits clear, so a limit cut to 16 bits would be 0 and refuse even the three instructions of
  // that case.
  check_cases({
      {"one instruction too many", ";assert 1\nFOR 101\nDAT 0\nROF\n", failed, no_image,
       "Error:\n        Too many instructions (about 1 more)\nNumber of errors: 1\n\n"},
      {"exactly the maximum length", ";assert 1\nFOR 100\nDAT 0\nROF\n", ok,
       [] {
         std::string image = "start 0 length 100 pin none\n";
         for (int i = 0; i < 100; ++i) image += "DAT.F #0, $0\n";
         return image;
       }(),
       ""},
      {"the limit is the full maximum length, not its low 16 bits", ";assert 1\nFOR 3\nDAT 0\nROF\n", ok,
       "start 0 length 3 pin none\nDAT.F #0, $0\nDAT.F #0, $0\nDAT.F #0, $0\n", "", {8000, 80000, 8000, 65536, 100}},
      {"above 65535 the limit is 65535", ";assert 1\nFOR 65535\nFOR 2\nDAT 0\nROF\nROF\n", failed, no_image,
       "Error:\n        Too many instructions (about 65535 more)\nNumber of errors: 1\n\n", {8000, 80000, 8000, 200000, 100}},
  });
}

// Sources whose expansion would not end in any reasonable time or memory end
// quickly with a diagnostic.
TEST(Assemble, HostileExpansionEndsQuickly) {
  // Each name stands for the next one, so the single use of e0 has to be followed through
  // thousands of definitions.
  std::string chain = ";assert 1\n";
  for (int i = 0; i < 5000; ++i) chain += "e" + std::to_string(i) + " EQU e" + std::to_string(i + 1) + "\n";
  chain += "DAT e0\n";
  // Every definition names the previous one twice, so d60 comes down to 2^60 uses of d0. Since d0
  // is empty, the cost lies in the number of substitutions and not in the text they leave.
  std::string doubling = ";assert 1\nd0 EQU\n";
  for (int i = 1; i <= 60; ++i) {
    doubling += "d" + std::to_string(i) + " EQU d" + std::to_string(i - 1) + " d" + std::to_string(i - 1) + "\n";
  }
  doubling += "DAT d60\n";
  // The same doubling, but f60 is used before it is defined, so its text cannot be substituted
  // when the line is first met. The plus signs make the text itself grow too: f1 holds one, f2
  // three, and f60 would hold 2^60 - 1.
  std::string forward = ";assert 1\nDAT f60\nf0 EQU\n";
  for (int i = 1; i <= 60; ++i) {
    forward += "f" + std::to_string(i) + " EQU f" + std::to_string(i - 1) + "+f" + std::to_string(i - 1) + "\n";
  }
  const char* overflow = "Buffer overflow. Substitution is too complex";
  struct hostile_t {
    const char* name;
    std::string source;
    const char* diagnostic;
  };
  // Only the first case is stopped by the program length, and its report gives 65536 more instead
  // of the true excess of 65535 * 65535 * 65535 lines. The others yield at most one instruction,
  // so a limit on length could never end them; they must stop on the amount of expansion work.
  const hostile_t cases[] = {
      {"billions of instruction lines", ";assert 1\nFOR 65535\nFOR 65535\nFOR 65535\nDAT 0\nROF\nROF\nROF\n",
       "Too many instructions (about 65536 more)"},
      {"billions of definitions", ";assert 1\nFOR 65535\ni FOR 65535\nx&i EQU 1\nROF\nROF\nDAT 0\n", overflow},
      {"billions of empty repetitions", ";assert 1\nFOR 65535\nFOR 65535\nROF\nROF\nDAT 0\n", overflow},
      {"a long EQU chain", chain, overflow},
      {"an EQU text doubling 60 times", doubling, overflow},
      {"a forward EQU text doubling 60 times", forward, overflow},
  };
  for (const hostile_t& c : cases) {
    SCOPED_TRACE(c.name);
    // A steady clock, so that an adjustment of the system time cannot distort the measurement.
    const auto begin = std::chrono::steady_clock::now();
    const assembled_t r = assemble_text(c.source);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    // About 1.5 s at most in a release build; sanitizer builds are slower.
    EXPECT_LT(took.count(), 10.0);
    EXPECT_EQ(r.status, failed);
    EXPECT_EQ(r.image, no_image);
    // Searches for the message only, because the line text and the summary around it are not what
    // this test is about. The full output is printed when the search fails.
    EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << r.err;
  }
}

// A file that cannot be opened, and one that opens but cannot be read (a
// directory): one error without a line, no summary.
TEST(Assemble, UnreadableFiles) {
  // Opening a directory for reading succeeds on Linux and only the read fails, which leads to the
  // second message instead of the first.
  const std::string dir = ::testing::TempDir();
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {"/nonexistent/imp.red", "Error:\n        Unable to open file '/nonexistent/imp.red'\n"},
      {dir, "Error:\n        Unable to read file '" + dir + "'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Calls assemble_warrior directly, since assemble_text never touches a file. The context and
    // the warrior are new in each round because the warrior must be freshly zeroed.
    asm_state_t as;
    std::ostringstream err;
    set_hill(as, {}, err);
    warrior_t warrior;
    EXPECT_EQ(assemble_warrior(as, c.path, warrior), failure_kind::assembly_failed);
    // Both failures return before the summary is written, so the text ends after the message, with
    // no count and no blank line.
    EXPECT_EQ(err.str(), c.err);
    EXPECT_TRUE(warrior.code.empty());
    EXPECT_TRUE(warrior.code.empty());
  }
}

// Standard input may carry several warriors, each beginning with ;redcode.
TEST(Assemble, SeveralWarriorsOnStandardInput) {
  // A temporary file stands in for standard input: the standard_input argument, not the stream
  // itself, decides whether the ;redcode state is carried over.
  std::FILE* input = std::tmpfile();
  ASSERT_NE(input, nullptr);
  // Registers start from zero in every warrior.
  const std::string text = "junk before\n;redcode\n;assert 1\nMOV a=7, 1\n;redcode-94\n;assert 1\nDAT 7, a\n";
  std::fputs(text.c_str(), input);
  // A stream that was written to must be repositioned before it is read, and the first assembly
  // has to begin at the start of the text.
  std::rewind(input);

  asm_state_t as;
  std::ostringstream err;
  set_hill(as, {}, err);
  as.stdin_state = 0;
  warrior_t first;
  warrior_t second;
  warrior_t third;
  // The first assembly drops the junk line, starts at ;redcode and stops at ;redcode-94, which it
  // has then consumed. The state of 1 tells the next assembly that its warrior has already begun;
  // without it, the lines that follow would count as text before a ;redcode line.
  EXPECT_EQ(assemble_warrior_stream(as, input, "", true, first), ok);
  EXPECT_EQ(as.stdin_state, 1);
  EXPECT_EQ(assemble_warrior_stream(as, input, "", true, second), ok);
  // The second warrior ends with the input and not with another ;redcode line, so the state
  // returns to 0.
  EXPECT_EQ(as.stdin_state, 0);
  // Nothing is left to read, yet this is no failure: an empty source gives only warnings.
  EXPECT_EQ(assemble_warrior_stream(as, input, "", true, third), ok);
  std::fclose(input);
  EXPECT_EQ(listing(first), "start 0 length 1 pin none\nMOV.I $7, $1\n");
  // The B operand is $0 although the first warrior set a to 7, because each assembly has its own
  // evaluator.
  EXPECT_EQ(listing(second), "start 0 length 1 pin none\nDAT.F $7, $0\n");
  EXPECT_EQ(listing(third), no_image);
  // All three runs wrote to the same stream, so this also checks that the first two reported
  // nothing.
  EXPECT_EQ(err.str(), missing_assert + "Warning:\n        No instructions\nNumber of warnings: 2\n\n");
}

}  // namespace

}  // namespace skirmond
