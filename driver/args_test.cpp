/*
 * Checks how parse_command_line turns an argument list into settings, options and file names,
 * without playing a battle. Accepted lines are compared field by field with a table in which a row
 * states only what differs from the defaults. Refused lines have to give the exact message and the
 * kind bad_options. In both loops the program name goes in front of the row's arguments, because
 * parsing starts at argv[1].
 */
#include "driver/messages.h"
#include "include/skirmond/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace skirmond {

namespace {

// The configuration a command line leaves; fields not named keep the defaults.
struct accepted_t {
  std::vector<const char*> args;
  std::vector<std::string> files;
  std::uint32_t rounds = 1;
  // Kept apart from rounds, since -r 1 leaves the same number as no -r at all.
  bool rounds_given = false;
  std::int32_t cycles = 80000;
  std::uint32_t coresize = 8000;
  std::uint32_t maxprocs = 8000;
  std::uint32_t minsep = 100;
  std::int32_t maxlen = 100;
  std::int32_t fixed_pos = 0;
  std::int32_t matrix = 0;
  std::int32_t cycle_logging = 0;
};

TEST(Args, AcceptedCommandLines) {
  // Rows are set by index, so the size here has to cover the highest one. Each starts as arguments
  // and expected files, and later lines change the fields the options touch.
  std::vector<accepted_t> cases(14);
  cases[0] = {{"a.red"}, {"a.red"}};
  cases[1] = {{"-m1", "a.red"}, {"a.red"}};
  cases[1].matrix = cases[1].cycle_logging = 1;
  cases[2] = {{"-1m", "a.red"}, {"a.red"}};
  cases[2].matrix = cases[2].cycle_logging = 1;
  cases[3] = {{"-m", "a.red", "-1"}, {"a.red"}};
  cases[3].matrix = cases[3].cycle_logging = 1;
  // Letters after a value option in the same argument are never examined.
  cases[4] = {{"-mr", "5", "a.red"}, {"a.red"}};
  cases[4].matrix = 1;
  cases[4].rounds = 5;
  cases[4].rounds_given = true;
  cases[5] = {{"-rm", "5", "a.red"}, {"a.red"}};
  cases[5].rounds = 5;
  cases[5].rounds_given = true;
  cases[6] = {{"-r", "0", "a.red"}, {"a.red"}};
  cases[6].rounds = 0;
  cases[6].rounds_given = true;
  // Digits are read up to the first other character, so 100x gives 100, and always as decimal, so
  // 007 is 7.
  cases[7] = {{"-r", "100x", "-c", "007", "a.red"}, {"a.red"}};
  cases[7].rounds = 100;
  cases[7].rounds_given = true;
  cases[7].cycles = 7;
  // Later options override earlier ones, wherever the file names are.
  cases[8] = {{"-s", "8000", "a.red", "-s", "4000", "b.red"}, {"a.red", "b.red"}};
  cases[8].coresize = 4000;
  // A lone '-' and an empty argument are file names.
  cases[9] = {{"-", "", "-bk", "c.red"}, {"-", "", "c.red"}};
  cases[10] = {{"-F", "0", "a.red"}, {"a.red"}};
  // 2147483647 is the largest value the parser takes. It passes as a separation although no core
  // is that large, since the parser does not weigh options against each other.
  cases[11] = {{"-F", "4000", "-p", "1", "-d", "2147483647", "-l", "2147483647", "x"}, {"x"}};
  cases[11].fixed_pos = 4000;
  cases[11].maxprocs = 1;
  cases[11].minsep = 2147483647;
  cases[11].maxlen = 2147483647;
  cases[12] = {{"-s", "65536", "-r", "2147483647", "a", "b", "c"}, {"a", "b", "c"}};
  cases[12].coresize = 65536;
  cases[12].rounds = 2147483647;
  cases[12].rounds_given = true;
  cases[13] = {{"-s", "1", "a.red"}, {"a.red"}};
  cases[13].coresize = 1;

  for (const accepted_t& c : cases) {
    // Brackets make an empty argument visible in the trace.
    std::string line;
    for (const char* a : c.args) line += std::string("[") + a + "] ";
    SCOPED_TRACE(line);
    std::vector<const char*> argv = {"skirmond"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    command_line_t b;
    EXPECT_FALSE(parse_command_line(static_cast<int>(argv.size()), argv.data(), b).refused());
    EXPECT_EQ(b.files, c.files);
    EXPECT_EQ(b.settings.warriors, c.files.size());
    EXPECT_FALSE(b.usage);
    EXPECT_EQ(b.settings.rounds, c.rounds);
    EXPECT_EQ(b.rounds_given, c.rounds_given);
    EXPECT_EQ(b.settings.cycles, c.cycles);
    EXPECT_EQ(b.settings.coresize, c.coresize);
    EXPECT_EQ(b.settings.maxprocs, c.maxprocs);
    EXPECT_EQ(b.settings.minsep, c.minsep);
    EXPECT_EQ(b.settings.maxlen, c.maxlen);
    EXPECT_EQ(b.options.fixed_position, c.fixed_pos);
    EXPECT_EQ(b.matrix, c.matrix != 0);
    EXPECT_EQ(b.round_log, c.cycle_logging != 0);
    EXPECT_EQ(b.options.early_end, c.cycle_logging == 0);
  }
}

// Refusals come back as values: the first bad option wins, even over a
// missing warrior, and nothing after it is looked at.
TEST(Args, RefusalsAndUsage) {
  // -5 is a bad argument and not a negative count, because a value has to start with a digit.
  // 2147483648 is one above the signed 32-bit limit. In --x the second dash is itself read as the
  // option letter.
  const struct {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{"-r"}, "bad argument for option -r\n"},
      {{"-r", "-5", "a"}, "bad argument for option -r\n"},
      {{"-c", "0", "a"}, "cycles must be > 0\n"},
      {{"-s", "0", "a"}, "core size must be > 0\n"},
      {{"-s", "65537", "a"}, "core size must be <= 65536\n"},
      {{"-p", "0"}, "max processes must be > 0\n"},
      {{"-d", "0", "-R"}, "minimum warrior separation must be > 0\n"},
      {{"-l", "0", "a"}, "maximum warrior length must be > 0\n"},
      {{"-F", "2147483648", "a"}, "bad argument for option -F\n"},
      {{"a", "-R", "5"}, "unknown option 'R'\n"},
      {{"--x"}, "unknown option '-'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<const char*> argv = {"skirmond"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    command_line_t b;
    const refusal_t r = parse_command_line(static_cast<int>(argv.size()), argv.data(), b);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.kind, failure_kind::bad_options);
  }
  // -r takes the 3 as its value, so no file is left; that sets usage and is not a refusal.
  const char* only_options[] = {"skirmond", "-m", "-r", "3"};
  command_line_t b;
  EXPECT_FALSE(parse_command_line(4, only_options, b).refused());
  EXPECT_TRUE(b.usage);
  EXPECT_TRUE(usage_text().starts_with("skirmond v0.1\nusage: skirmond [opts] warriors...\n"));
}

}  // namespace

}  // namespace skirmond
