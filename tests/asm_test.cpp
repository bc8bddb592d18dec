// skirmond-asm end to end: the load file it prints, the diagnostics of
// --check, and the load files of the shared warriors assembling back to the
// same images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/harness.h"
#include "tests/warriors_required.h"

namespace {

run_result_t run_asm(const std::vector<std::string>& args, const std::filesystem::path& cwd = source_dir()) {
  return run_program(SKIRMOND_ASM_BINARY, args, std::nullopt, cwd);
}

TEST(Asm, PrintsLoadFiles) {
  const run_result_t r = run_asm({"examples/dwarf.red", "examples/imp.red"});
  EXPECT_EQ(r.out,
            ";name Pebble Thrower\n"
            ";author the skirmond developers\n"
            ";assert CORESIZE == 8000\n"
            "ORG 0\n"
            "ADD.AB #4, $3\n"
            "MOV.I $2, @2\n"
            "JMP.B $-2, $0\n"
            "DAT.F #0, #0\n"
            "\n"
            ";name Treadmill\n"
            ";author the skirmond developers\n"
            ";assert CORESIZE == 8000\n"
            "ORG 0\n"
            "MOV.I $0, $1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The load file is the image for its core size; under another one it
  // fails at its assertion rather than meaning other cells.
  temp_dir_t dir;
  const std::filesystem::path load = dir.write("load.red", r.out.substr(0, r.out.find("\n\n") + 1));
  const run_result_t tiny = run_asm({"--hill", "tiny", "--check", load.string()});
  EXPECT_EQ(tiny.out, load.string() + ":3: error: Assertion in this line fails\n");
  EXPECT_EQ(tiny.status, 1);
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

// LDP and STP assemble on every hill but 94nop, which has no p-space; there
// the first such line is an error that names the hill.
TEST(Asm, PspaceInstructionsOnlyOnHillsWithPspace) {
  temp_dir_t dir;
  dir.write("pspace.red", ";assert 1\n        jmp 2\n        stp.b #1, #1\n        ldp.ab #0, $-1\n");
  const struct {
    std::string hill;
    std::string out;
    int status;
  } cases[] = {
      {"94nop", "pspace.red:3: error: LDP and STP are not allowed: no p-space on hill 94nop\n", 1},
      {"94", "", 0},
      {"tiny", "", 0},
      {"lp", "", 0},
      {"94x", "", 0},
  };
  for (const auto& c : cases) {
    const run_result_t r = run_asm({"--hill", c.hill, "--check", "pspace.red"}, dir.path);
    EXPECT_EQ(r.out, c.out) << c.hill;
    EXPECT_EQ(r.status, c.status) << c.hill;
  }
  // Numbers put over 94nop keep its rule, and name no hill then.
  const run_result_t changed = run_asm({"-s", "8192", "pspace.red"}, dir.path);
  EXPECT_EQ(changed.err, "pspace.red:3: error: LDP and STP are not allowed: no p-space under these settings\n");
  EXPECT_EQ(changed.out, "");
  EXPECT_EQ(changed.status, 1);
}

// A source without an instruction is refused as every other program refuses
// it, with or without --check.
TEST(Asm, WarriorWithoutCodeIsRefused) {
  temp_dir_t dir;
  dir.write("empty.red", ";name Nothing\n;assert 1\n");
  const run_result_t check = run_asm({"--check", "empty.red"}, dir.path);
  EXPECT_EQ(check.out, "empty.red: warning: No instructions\nempty.red: error: the warrior has no code\n");
  EXPECT_EQ(check.status, 1);
  const run_result_t load = run_asm({"empty.red", (source_dir() / "examples/imp.red").string()}, dir.path);
  EXPECT_EQ(load.err, "empty.red: warning: No instructions\nempty.red: error: the warrior has no code\n");
  EXPECT_EQ(load.status, 1);
}

// The settings' bounds in words, status 2; the help ends with the hills'
// settings.
TEST(Asm, UsageAndHelp) {
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"-c", "0", "examples/imp.red"}, "--cycles must be at least 1"},
      {{"-r", "-1", "examples/imp.red"}, "--rounds must be at least 0"},
      {{"-s", "65537", "examples/imp.red"}, "--coresize must be at most 65536"},
      {{"-l", "ten", "examples/imp.red"}, "--length takes a whole number, not 'ten'"},
  };
  for (const auto& c : cases) {
    const run_result_t r = run_asm(c.args);
    EXPECT_EQ(r.err, "skirmond-asm: " + c.why + "\nTry 'skirmond-asm --help' for more information.\n") << c.args[0];
    EXPECT_EQ(r.status, 2) << c.args[0];
  }
  const run_result_t help = run_asm({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.ends_with("  94x        55440  500000      10000     200       200      yes  the large core\n")) << help.out;
  EXPECT_NE(help.out.find("\nHills: --hill NAME takes these settings;"), std::string::npos) << help.out;
}

// Every shared warrior's load file, assembled again under its hill's
// settings, prints the same load file (the same name, author, start, PIN and
// cells) and not a word on standard error.
TEST(Asm, LoadFilesAssembleBackToTheSameImage) {
  const std::filesystem::path shared = warriors_dir(source_dir() / ".." / "shared" / "warriors");
  if (!std::filesystem::exists(shared / "hills.tsv")) {
    if (warriors_required()) FAIL() << warriors_missing(shared) << ", and they are required here";
    GTEST_SKIP() << warriors_missing(shared);
  }
  temp_dir_t dir;
  int checked = 0;
  for (const char* hill : {"94nop", "94", "tiny", "lp", "94x"}) {
    for (const auto& entry : std::filesystem::directory_iterator(shared / hill)) {
      if (entry.path().extension() != ".red") continue;
      const run_result_t first = run_asm({"--hill", hill, entry.path().string()});
      if (first.status != 0) continue;  // a warrior that does not assemble under its hill has no image
      const std::filesystem::path load = dir.write("load.red", first.out);
      const run_result_t second = run_asm({"--hill", hill, load.string()});
      EXPECT_EQ(second.status, 0) << entry.path() << ": " << second.err;
      EXPECT_EQ(second.err, "") << entry.path();
      EXPECT_EQ(second.out, first.out) << entry.path();
      ++checked;
    }
  }
  EXPECT_GT(checked, 200);
}

}  // namespace
