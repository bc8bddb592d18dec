// skirmond-asm end to end: the load file it prints, the diagnostics of
// --check, and the load files of the shared warriors assembling back to the
// same images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/harness.h"

namespace {

run_result_t run_asm(const std::vector<std::string>& args, const std::filesystem::path& cwd = source_dir()) {
  return run_program(SKIRMOND_ASM_BINARY, args, std::nullopt, cwd);
}

TEST(Asm, PrintsLoadFiles) {
  const run_result_t r = run_asm({"examples/dwarf.red", "examples/imp.red"});
  // The match is exact: load files follow argument order, with one blank line between them and
  // none after the last.
  EXPECT_EQ(r.out,
            ";name Pebble Thrower\n"
            ";author the skirmond developers\n"
            "ORG 0\n"
            "ADD.AB #4, $3\n"
            "MOV.I $2, @2\n"
            "JMP.B $-2, $0\n"
            "DAT.F #0, #0\n"
            "\n"
            ";name Treadmill\n"
            ";author the skirmond developers\n"
            "ORG 0\n"
            "MOV.I $0, $1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Asm, CheckPrintsOnlyDiagnostics) {
  temp_dir_t dir;
  dir.write("good.red", ";redcode\n;assert 1\n        jmp $0\n");
  dir.write("bad.red",
            ";redcode\n;assert 1\n        jmp nowhere\nx       dat 0, 0\nx       dat 1, 1\n        mov 0, nowhere\n");
  dir.write("warn.red", ";redcode\n        jmp $0\n");
  const run_result_t r = run_asm({"--check", "good.red", "bad.red", "warn.red", "missing.red"}, dir.path);
  EXPECT_EQ(r.out,
            "bad.red:5: warning: Ignored, redefinition of label 'x'\n"
            "bad.red:3: error: Undefined label or symbol: 'nowhere'\n"
            "bad.red:6: error: Undefined label or symbol: 'nowhere'\n"
            "bad.red:6: error: Incomplete operand at instruction 'MOV'\n"
            "warn.red: warning: Missing ';assert'. Warrior may not work with the current setting\n"
            "missing.red: error: Unable to open file 'missing.red'\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  // Warnings alone leave the status at 0; the 1 above needs an error, and 2 below marks a bad
  // command line.
  const run_result_t clean = run_asm({"--check", "good.red", "warn.red"}, dir.path);
  EXPECT_EQ(clean.status, 0);
  const run_result_t bogus = run_asm({"--bogus", "good.red"}, dir.path);
  EXPECT_EQ(bogus.err,
            "skirmond-asm: The following argument was not expected: --bogus\n"
            "Try 'skirmond-asm --help' for more information.\n");
  EXPECT_EQ(bogus.status, 2);
}

// Every shared warrior's load file, assembled again under its hill's
// settings, prints the same load file: the same name, author, start, PIN and
// cells.
TEST(Asm, LoadFilesAssembleBackToTheSameImage) {
  const std::filesystem::path shared = source_dir() / ".." / "shared" / "warriors";
  const char* ci = std::getenv("CI");
  const char* require = std::getenv("SKIRMOND_REQUIRE_WARRIORS");
  if (!std::filesystem::exists(shared / "hills.tsv")) {
    // The null tests must come first, since a std::string cannot be built from a null pointer.
    // FAIL returns from the test, so the skip below is reached only when neither variable demands
    // the warriors.
    if ((ci != nullptr && std::string(ci) == "true") || (require != nullptr && std::string(require) == "1")) {
      FAIL() << "no shared warriors at " << shared;
    }
    GTEST_SKIP() << "no shared warriors at " << shared;
  }
  temp_dir_t dir;
  int checked = 0;
  for (const char* hill : {"94nop", "94", "tiny", "lp", "94x"}) {
    // The hill's name serves as both directory and --hill value. A missing directory throws, which
    // fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(shared / hill)) {
      if (entry.path().extension() != ".red") continue;
      const run_result_t first = run_asm({"--hill", hill, entry.path().string()});
      if (first.status != 0) continue;  // a warrior that does not assemble under its hill has no image
      const std::filesystem::path load = dir.write("load.red", first.out);
      const run_result_t second = run_asm({"--hill", hill, load.string()});
      EXPECT_EQ(second.status, 0) << entry.path() << ": " << second.err;
      EXPECT_EQ(second.out, first.out) << entry.path();
      ++checked;
    }
  }
  // Without this floor, empty directories or warriors that all fail their first assembly would
  // pass unnoticed.
  EXPECT_GT(checked, 200);
}

}  // namespace
