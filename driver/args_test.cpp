#include "driver/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/battle.h"
#include "driver/init.h"

namespace {

// The configuration a command line leaves; fields not named keep the defaults.
struct accepted_t {
  std::vector<const char*> args;
  std::vector<std::string> files;
  std::uint32_t rounds = 1;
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
  cases[5] = {{"-rm", "5", "a.red"}, {"a.red"}};
  cases[5].rounds = 5;
  cases[6] = {{"-r", "0", "a.red"}, {"a.red"}};
  cases[6].rounds = 0;
  cases[7] = {{"-r", "100x", "-c", "007", "a.red"}, {"a.red"}};
  cases[7].rounds = 100;
  cases[7].cycles = 7;
  // Later options override earlier ones, wherever the file names are.
  cases[8] = {{"-s", "8000", "a.red", "-s", "4000", "b.red"}, {"a.red", "b.red"}};
  cases[8].coresize = 4000;
  // A lone '-' and an empty argument are file names.
  cases[9] = {{"-", "", "-bk", "c.red"}, {"-", "", "c.red"}};
  cases[10] = {{"-F", "0", "a.red"}, {"a.red"}};
  cases[11] = {{"-F", "4000", "-p", "1", "-d", "2147483647", "-l", "2147483647", "x"}, {"x"}};
  cases[11].fixed_pos = 4000;
  cases[11].maxprocs = 1;
  cases[11].minsep = 2147483647;
  cases[11].maxlen = 2147483647;
  cases[12] = {{"-s", "65536", "-r", "2147483647", "a", "b", "c"}, {"a", "b", "c"}};
  cases[12].coresize = 65536;
  cases[12].rounds = 2147483647;
  cases[13] = {{"-s", "1", "a.red"}, {"a.red"}};
  cases[13].coresize = 1;

  for (const accepted_t& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string("[") + a + "] ";
    SCOPED_TRACE(line);
    std::vector<const char*> argv = {"skirmond"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    battle_t b;
    set_defaults(b);
    readargs(b, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(b.warrior_files, c.files);
    EXPECT_EQ(b.nwarriors, c.files.size());
    EXPECT_EQ(b.rounds, c.rounds);
    EXPECT_EQ(b.cycles, c.cycles);
    EXPECT_EQ(b.coresize, c.coresize);
    EXPECT_EQ(b.maxprocs, c.maxprocs);
    EXPECT_EQ(b.minsep, c.minsep);
    EXPECT_EQ(b.maxlen, c.maxlen);
    EXPECT_EQ(b.fixed_pos, c.fixed_pos);
    EXPECT_EQ(b.matrix, c.matrix);
    EXPECT_EQ(b.cycle_logging, c.cycle_logging);
  }
}

}  // namespace
