#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

constexpr const char* usage_text =
    "skirmond v0.1\n"
    "usage: skirmond [opts] warriors...\n"
    "opts: -r <rounds>, -c <cycles>, -F <pos>, -s <coresize>,\n"
    "      -p <maxprocs>, -d <minsep>, -l <maxlen>, -bk\n"
    "\n"
    "----Switches used by Tarvesk\n"
    "      -1 <cycle logging>\n";

struct cli_case_t {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// Command lines that end before any warrior is read: the usage text and every
// refusal. No file named here exists, so a case that got as far as assembling
// would show it in its output.
TEST(CommandLine, UsageAndRefusals) {
  const std::vector<cli_case_t> cases = {
      {{}, usage_text, "", 0},
      {{"-m", "-1", "-r", "3"}, usage_text, "", 0},
      {{"-b", "-k"}, usage_text, "", 0},
      // An option error before the end of the arguments wins over the usage text.
      {{"-R", "5"}, "", "unknown option 'R'\n", 1},
      {{"--x", "a.red"}, "", "unknown option '-'\n", 1},
      {{"-mx", "a.red"}, "", "unknown option 'x'\n", 1},
      {{"a.red", "-r"}, "", "bad argument for option -r\n", 1},
      {{"-r", "-5", "a.red"}, "", "bad argument for option -r\n", 1},
      {{"-r", "", "a.red"}, "", "bad argument for option -r\n", 1},
      {{"-c", "x", "a.red"}, "", "bad argument for option -c\n", 1},
      {{"-F", "+3", "a.red"}, "", "bad argument for option -F\n", 1},
      {{"-s", " 1", "a.red"}, "", "bad argument for option -s\n", 1},
      {{"-p", "p", "a.red"}, "", "bad argument for option -p\n", 1},
      {{"-d"}, "", "bad argument for option -d\n", 1},
      {{"-l", "-1", "a.red"}, "", "bad argument for option -l\n", 1},
      {{"-c", "0", "a.red"}, "", "cycles must be > 0\n", 1},
      {{"-d", "0", "a.red"}, "", "minimum warrior separation must be > 0\n", 1},
      {{"-l", "00", "a.red"}, "", "maximum warrior length must be > 0\n", 1},
      {{"-s", "0", "a.red"}, "", "core size must be > 0\n", 1},
      {{"-p", "0x10", "a.red"}, "", "max processes must be > 0\n", 1},
      // Core cells hold 16-bit fields: the core may have at most 65536 cells.
      {{"-s", "65537", "a.red"}, "", "core size must be <= 65536\n", 1},
      {{"-s", "2147483647", "a.red"}, "", "core size must be <= 65536\n", 1},
      // Digits beyond the signed 32-bit range never wrap into a value.
      {{"-r", "2147483648", "a.red"}, "", "bad argument for option -r\n", 1},
      {{"-c", "4294967297", "a.red"}, "", "bad argument for option -c\n", 1},
      {{"-F", "99999999999999999999", "a.red"}, "", "bad argument for option -F\n", 1},
      {{"-s", "4294967296", "a.red"}, "", "bad argument for option -s\n", 1},
      {{"-d", "2147483648", "a.red"}, "", "bad argument for option -d\n", 1},
      // The first refusal ends the run; nothing after it is examined.
      {{"-c", "0", "-d", "0", "a.red"}, "", "cycles must be > 0\n", 1},
      {{"-rm", "5", "-q", "a.red"}, "", "unknown option 'q'\n", 1},
  };
  for (const cli_case_t& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "] ";
    SCOPED_TRACE(line);
    const run_result_t r = run_skirmond(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.signaled);
  }
}

}  // namespace
