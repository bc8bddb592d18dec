/*
 * Runs skirmond as a child process and compares its output and exit status with exact expected
 * values. Two tests hand tables of cases to run_cases, which writes the small warriors into one
 * temporary directory and runs each case there, so that cases can name files without a path. The
 * other tests play warriors from the examples directory and check properties such as
 * repeatability, row sums, distinct placements and survival.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/harness.h"

namespace {

// Small warriors of our own, by file name.
const std::map<std::string, std::string> sources = {
    {"imp.red", ";redcode\n;name Imp\n;assert 1\n        mov.i $0, $1\n"},
    {"dat.red", ";redcode\n;assert 1\n        dat #0, #0\n"},
    {"three.red", ";redcode\n;assert 1\n        jmp $0\n        dat 0, 0\n        dat 0, 0\n"},
    {"noins.red", ";redcode\n;assert 1\n"},
    {"long.red", ";redcode\n;assert 1\n        for 101\n        dat 0, 0\n        rof\n"},
    {"core4000.red", ";redcode\n;assert CORESIZE == 4000\n        jmp $0\n"},
};

// One command line and what it must leave behind. A case that expects status 0 and needs neither
// input nor a memory cap may stop after err.
struct e2e_case_t {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status = 0;
  std::optional<std::string> input = std::nullopt;
  std::size_t memory_limit = 0;
};

// The address sanitizer reserves terabytes of shadow memory when the process
// starts, so a child with a capped address space never gets as far as main.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool capped_children_start = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool capped_children_start = false;
#else
constexpr bool capped_children_start = true;
#endif
#else
constexpr bool capped_children_start = true;
#endif

// The directory must outlive the loop, as each child uses it as its working directory. EXPECT
// rather than ASSERT lets later cases run after a mismatch.
void run_cases(const std::vector<e2e_case_t>& cases) {
  temp_dir_t dir;
  for (const auto& [name, text] : sources) (void)dir.write(name, text);
  for (const e2e_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // A capped case is passed over without a message here, so it counts as passed.
    if (c.memory_limit != 0 && !capped_children_start) continue;
    const run_result_t r = run_skirmond(c.args, c.input, dir.path, c.memory_limit);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    // Checked apart from status, because a child may also exit by itself with a code above 128.
    EXPECT_FALSE(r.signaled);
  }
}

// Limits are tried at their edges. Three warriors at -d 3 need 3 * 3 = 9 cells, so -s 9 plays and
// -s 8 is refused. Two need 6, which leaves 3 as the one position for warrior 1 and makes the
// round log predictable without -F. The last case caps the address space at 1 GiB to make the
// allocation fail.
TEST(EndToEnd, LoadingAndChecks) {
  // What noins.red adds to standard error; messages follow the order of the files, so its place in
  // the expected text varies.
  const std::string no_ins = "Warning:\n        No instructions\nNumber of warnings: 1\n\n";
  run_cases({
      {"a missing file is reported, the next file still assembles",
       {"nosuch.red", "noins.red"},
       "can not load warrior 'nosuch.red'\n",
       "Error:\n        Unable to open file 'nosuch.red'\n" + no_ins + "warrior 0 has no code\n",
       1},
      {"a source without instructions has no code", {"imp.red", "noins.red"}, "",
       no_ins + "warrior 1 has no code\n", 1},
      {"only the first warrior without code is named",
       {"imp.red", "noins.red", "nosuch.red"},
       "can not load warrior 'nosuch.red'\n",
       no_ins + "Error:\n        Unable to open file 'nosuch.red'\nwarrior 1 has no code\n",
       1},
      {"the loading message shows the name as given",
       {"imp.red", "./nosuch.red"},
       "can not load warrior './nosuch.red'\n",
       "Error:\n        Unable to open file './nosuch.red'\nwarrior 1 has no code\n",
       1},
      {"a lone '-' is a file name, not standard input",
       {"imp.red", "-"},
       "can not load warrior '-'\n",
       "Error:\n        Unable to open file '-'\nwarrior 1 has no code\n",
       1},
      {"101 instructions are refused by the assembler under the default -l",
       {"imp.red", "long.red"},
       "can not load warrior 'long.red'\n",
       "Error:\n        Too many instructions (about 1 more)\nNumber of errors: 1\n\nwarrior 1 has no code\n",
       1},
      {"101 instructions with -l 200 are longer than minsep", {"-l", "200", "imp.red", "long.red"}, "",
       "minimum separation must be >= longest warrior\n", 1},
      {"exactly minsep long in a core of exactly 2 * minsep",
       {"-d", "3", "-s", "6", "-r", "2", "-1", "three.red", "three.red"},
       "80000:0:3:2\n80000:0:3:2\n0 2\n0 2\n", "", 0},
      {"three warriors in a core of exactly 3 * minsep",
       {"-d", "3", "-s", "9", "-r", "3", "-m", "three.red", "three.red", "three.red"},
       "0 0 3 0\n0 0 3 0\n0 0 3 0\n", "", 0},
      {"one warrior too many for the core", {"-d", "3", "-s", "8", "three.red", "three.red", "three.red"}, "",
       "warriors too large to fit into core\n", 1},
      // 3 * 1431655766 wraps to 2 in 32 bits; the check must not.
      {"a huge minsep cannot wrap the fit check",
       {"-d", "1431655766", "three.red", "three.red", "three.red"},
       "",
       "warriors too large to fit into core\n",
       1},
      {"the buffers cannot be had", {"-p", "2000000000", "imp.red", "imp.red"}, "memory alloc failed.\n", "", 1,
       std::nullopt, std::size_t{1} << 30},
  });
}

// A table row counts the rounds this warrior ended as sole survivor, then as one of two, and so
// on, and last the rounds it lost. With two warriors the losses need -m; with three they are shown
// anyway. In the three-warrior log case each imp survives 3 rounds beside the other, hence "0 3 0
// 0", and the DAT loses all 3, hence "0 0 0 3".
TEST(EndToEnd, BattleOutputs) {
  // -F fixes warrior 1's first position, so logged positions can be expected exactly. An empty
  // argument means standard input, and the last case takes both warriors from that one stream.
  run_cases({
      {"no round", {"-r", "0", "imp.red", "dat.red"}, "0 0\n0 0\n", "", 0},
      {"no round, full table", {"-r", "0", "-m", "imp.red", "dat.red"}, "0 0 0\n0 0 0\n", "", 0},
      {"no round, three warriors", {"-r", "0", "imp.red", "dat.red", "imp.red"},
       "0 0 0 0\n0 0 0 0\n0 0 0 0\n", "", 0},
      // The DAT dies on its first instruction in every round, whoever moves
      // first; warrior 1's position follows the sequence started at 3900.
      {"round log", {"-r", "3", "-F", "4000", "-1", "imp.red", "dat.red"},
       "80000:80000:4000:1\n80000:80000:3398:1\n80000:80000:1376:1\n3 0\n0 0\n", "", 0},
      {"-m shows the rounds lost", {"-m", "-r", "4", "-F", "4000", "dat.red", "imp.red"}, "0 0 4\n4 0 0\n", "", 0},
      {"-mr 5", {"-mr", "5", "-F", "4000", "imp.red", "dat.red"}, "5 0 0\n0 0 5\n", "", 0},
      {"digits after the number are ignored", {"-r", "3x", "-F", "4000", "imp.red", "dat.red"}, "3 0\n0 0\n", "", 0},
      {"-rm 5 leaves -m off", {"-rm", "5", "-F", "4000", "imp.red", "dat.red"}, "5 0\n0 0\n", "", 0},
      {"a tie", {"-r", "2", "-c", "1000", "imp.red", "imp.red"}, "0 2\n0 2\n", "", 0},
      {"three warriors, one dies, two time out", {"-r", "3", "-1", "-F", "4000", "imp.red", "imp.red", "dat.red"},
       "80000:0:3398:2\n80000:0:5987:2\n80000:0:3395:2\n0 3 0 0\n0 3 0 0\n0 0 0 3\n", "", 0},
      {"a single warrior", {"-r", "2", "-1", "imp.red"}, "80000:0:0:1\n80000:0:0:1\n2 0\n", "", 0},
      {"later options override earlier ones", {"-s", "8000", "imp.red", "-s", "4000", "core4000.red"},
       "0 1\n0 1\n", "", 0},
      {"two warriors from standard input",
       {"-r", "3", "-F", "4000", "", ""},
       "3 0\n0 0\n",
       "",
       0,
       ";redcode\n;name A\n;assert 1\n mov.i $0, $1\n;redcode\n;name B\n;assert 1\n dat #0, #0\n"},
  });
}

// Each round lands in exactly one of a row's 4 columns (sole win, two-way tie, three-way tie,
// loss), so every row must add up to the 50 rounds.
TEST(EndToEnd, FixedPositionRepeats) {
  const std::vector<std::string> args = {"-r", "50", "-F", "1234", "-m",
                                         (source_dir() / "examples/dwarf.red").string(),
                                         (source_dir() / "examples/paper.red").string(),
                                         (source_dir() / "examples/scanner.red").string()};
  const run_result_t first = run_skirmond(args);
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(first.err, "");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(run_skirmond(args).out, first.out);
  std::istringstream rows(first.out);
  for (int k = 0; k < 3; ++k) {
    long sum = 0;
    for (int c = 0; c < 4; ++c) {
      // If the output ends early, v stays -1, so a missing number lowers the sum instead of
      // passing as 0.
      long v = -1;
      rows >> v;
      sum += v;
    }
    EXPECT_EQ(sum, 50) << "row " << k;
  }
}

// With -d at its default of 100 the sequence starts at 100 - 100 = 0. If it stuck there, the log
// would repeat one position, which the pairwise comparison catches.
TEST(EndToEnd, FixedPositionAtMinsepOnlyFixesTheFirstRound) {
  // -F equal to -d starts the placement sequence at 0; every round after the
  // first must still get a placement of its own.
  const std::string dwarf = (source_dir() / "examples/dwarf.red").string();
  const std::string paper = (source_dir() / "examples/paper.red").string();
  const std::string scanner = (source_dir() / "examples/scanner.red").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* first;  // warrior 1's position in round 0, or none
  } cases[] = {
      {"two warriors", {"-r", "5", "-1", "-F", "100", dwarf, paper}, "100"},
      {"three warriors", {"-r", "5", "-1", "-F", "100", dwarf, paper, scanner}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result_t r = run_skirmond(c.args);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::vector<std::string> positions;
    // The 5 log lines come before the results table; the size check stops the loop before a table
    // row is taken for a position.
    for (std::string line; std::getline(lines, line) && positions.size() < 5;) {
      std::istringstream fields(line);
      std::string field;
      // Keeps the third field: 80000:0:3398:2 yields 3398.
      for (int k = 0; k < 3; ++k) std::getline(fields, field, ':');
      positions.push_back(field);
    }
    ASSERT_EQ(positions.size(), 5u) << r.out;
    if (c.first != nullptr) {
      EXPECT_EQ(positions[0], c.first);
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
      for (std::size_t j = i + 1; j < positions.size(); ++j) {
        EXPECT_NE(positions[i], positions[j]) << "rounds " << i << " and " << j << " in\n" << r.out;
      }
    }
  }
}

// A lone warrior wins a round by living to its end. Empty standard error rules out assembler
// warnings as well as errors.
TEST(Examples, EachAssemblesCleanlyAndSurvivesAlone) {
  for (const char* name : {"imp", "dwarf", "paper", "scanner", "twominds"}) {
    SCOPED_TRACE(name);
    const run_result_t r =
        run_skirmond({"-r", "3", (source_dir() / "examples" / (std::string(name) + ".red")).string()});
    EXPECT_EQ(r.out, "3 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
