// skirmond-hill end to end: a small hill of the examples in every format, the
// benchmark, agreement with skirmond pair by pair, and the warriors and
// options it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/harness.h"

namespace {

using json = nlohmann::json;

// The working directory defaults to the source tree, so the relative examples/ paths resolve and
// appear in the output exactly as typed. Tests that write their own warriors pass their temporary
// directory instead.
run_result_t run_hill(const std::vector<std::string>& args, const std::filesystem::path& cwd = source_dir()) {
  return run_program(SKIRMOND_HILL_BINARY, args, std::nullopt, cwd);
}

// Seed and rounds are fixed because the tests compare exact results. The order of the files
// matters too: it sets the order of the JSON pairs, dwarf-imp, dwarf-paper, imp-paper, and which
// warrior comes first in each.
const std::vector<std::string> hill3 = {"--seed", "11", "-r", "20", "examples/dwarf.red", "examples/imp.red",
                                        "examples/paper.red"};

// Puts the extra arguments in front, so a warrior among them becomes the first on the hill. The
// list is taken by value, which leaves the shared hill3 as it was for the next test.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.begin(), more.begin(), more.end());
  return args;
}

// Reads in binary mode so that a copied warrior keeps its exact bytes. A file that cannot be
// opened gives an empty string, not an error.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Hill, SmallHillInEveryFormat) {
  struct case_t {
    const char* format;
    std::string out;
  };
  // The three texts show one and the same hill, so a change in play alters all of them. A score
  // adds 3 * win% + tie% over the pairs, while the percentages are taken over all rounds. Paper
  // Lanterns wins 13 of 20 against dwarf (195) and wins 1 and ties 19 against imp (15 + 95), which
  // makes 305; its 14 wins in 40 rounds are 35%. The JSON is compared as text, so key order,
  // indentation and the final newline count as well.
  const case_t cases[] = {
      {"table",
       "hill 94nop: core size 8000, cycles 80000, processes 8000, length 100, distance 100, no p-space\n"
       "3 warriors, 3 pairs of 20 rounds, seed 11\n"
       "\n"
       "rank   score   win%  loss%   tie%  name            author                   file\n"
       "   1  305.00  35.00  17.50  47.50  Paper Lanterns  the skirmond developers  examples/paper.red\n"
       "   2  275.00  35.00  32.50  32.50  Pebble Thrower  the skirmond developers  examples/dwarf.red\n"
       "   3  160.00   0.00  20.00  80.00  Treadmill       the skirmond developers  examples/imp.red\n"},
      {"csv",
       "rank,score,win_pct,loss_pct,tie_pct,name,author,file\n"
       "1,305.00,35.00,17.50,47.50,Paper Lanterns,the skirmond developers,examples/paper.red\n"
       "2,275.00,35.00,32.50,32.50,Pebble Thrower,the skirmond developers,examples/dwarf.red\n"
       "3,160.00,0.00,20.00,80.00,Treadmill,the skirmond developers,examples/imp.red\n"},
      {"json", R"({
  "settings": {
    "hill": "94nop",
    "coresize": 8000,
    "cycles": 80000,
    "processes": 8000,
    "length": 100,
    "distance": 100,
    "pspace_allowed": false
  },
  "rounds": 20,
  "seed": 11,
  "ranking": [
    {
      "rank": 1,
      "score": 305.0,
      "win_pct": 35.0,
      "loss_pct": 17.5,
      "tie_pct": 47.5,
      "name": "Paper Lanterns",
      "author": "the skirmond developers",
      "file": "examples/paper.red"
    },
    {
      "rank": 2,
      "score": 275.0,
      "win_pct": 35.0,
      "loss_pct": 32.5,
      "tie_pct": 32.5,
      "name": "Pebble Thrower",
      "author": "the skirmond developers",
      "file": "examples/dwarf.red"
    },
    {
      "rank": 3,
      "score": 160.0,
      "win_pct": 0.0,
      "loss_pct": 20.0,
      "tie_pct": 80.0,
      "name": "Treadmill",
      "author": "the skirmond developers",
      "file": "examples/imp.red"
    }
  ],
  "pairs": [
    {
      "files": [
        "examples/dwarf.red",
        "examples/imp.red"
      ],
      "position": 2665,
      "wins": [
        7,
        0
      ],
      "ties": 13
    },
    {
      "files": [
        "examples/dwarf.red",
        "examples/paper.red"
      ],
      "position": 4640,
      "wins": [
        7,
        13
      ],
      "ties": 0
    },
    {
      "files": [
        "examples/imp.red",
        "examples/paper.red"
      ],
      "position": 7314,
      "wins": [
        0,
        1
      ],
      "ties": 19
    }
  ],
  "left_out": []
}
)"},
  };
  for (const case_t& c : cases) {
    const run_result_t r = run_hill(with(hill3, {"--format", c.format}));
    // These are EXPECTs, not ASSERTs, so one wrong format does not hide the results of the others.
    EXPECT_EQ(r.out, c.out) << c.format;
    EXPECT_EQ(r.err, "") << c.format;
    EXPECT_EQ(r.status, 0) << c.format;
  }
}

// Every pair's numbers are those of skirmond -r R -F P with the position the
// JSON shows, whatever else is on the hill (here named first) and however
// many jobs play it.
TEST(Hill, PairsAgreeWithSkirmondAndStandAlone) {
  // The scanner lands in front of hill3's warriors, which shifts the index of every other warrior.
  // Positions that depended on the place in the list would then differ from those of the smaller
  // hill below.
  const run_result_t four = run_hill(with(hill3, {"--format", "json", "--jobs", "3", "examples/scanner.red"}));
  ASSERT_EQ(four.status, 0) << four.err;
  const json pairs = json::parse(four.out)["pairs"];
  // Four warriors make 4 * 3 / 2 = 6 pairs. Without this check an empty list would let the loop
  // pass with nothing compared.
  ASSERT_EQ(pairs.size(), 6u);
  for (const json& p : pairs) {
    const std::string a = p["files"][0], b = p["files"][1];
    // Replays the pair with the position from the JSON as -F and the files in the same order,
    // since the first file is the one placed first in the output.
    const run_result_t by_hand =
        run_skirmond({"-r", "20", "-F", std::to_string(p["position"].get<int>()), a, b}, std::nullopt, source_dir());
    const std::string ties = std::to_string(p["ties"].get<int>());
    // skirmond prints a line of wins and ties for each warrior, and a tie counts for both. A pair
    // with wins 7 and 0 and 13 ties must therefore read "7 13" and then "0 13".
    EXPECT_EQ(by_hand.out, std::to_string(p["wins"][0].get<int>()) + " " + ties + "\n" +
                               std::to_string(p["wins"][1].get<int>()) + " " + ties + "\n")
        << a << " against " << b;
  }
  // Dwarf comes before paper here as in hill3, so the files array has the same order and the whole
  // JSON objects can be compared.
  const run_result_t two = run_hill({"--seed", "11", "-r", "20", "--format", "json", "--jobs", "1",
                                     "examples/dwarf.red", "examples/paper.red"});
  ASSERT_EQ(two.status, 0) << two.err;
  const json alone = json::parse(two.out)["pairs"][0];
  // Equality covers files, position, wins and ties at once. A count of 1 also shows that the pair
  // is not listed twice on the larger hill.
  EXPECT_EQ(std::count(pairs.begin(), pairs.end(), alone), 1) << alone;

  // Compares the full default table byte for byte, so neither the numbers nor the order of the
  // rows may depend on which job finishes first.
  const run_result_t one_job = run_hill(with(hill3, {"--jobs", "1", "examples/scanner.red"}));
  const run_result_t three_jobs = run_hill(with(hill3, {"--jobs", "3", "examples/scanner.red"}));
  EXPECT_EQ(one_job.out, three_jobs.out);
}

// Warriors before --against are each played against every one after it, not against each other. In
// the total line the scores add up while the percentages are averaged: dwarf has 105 + 120 = 225
// and (35 + 40) / 2 = 37.5% wins. The positions against paper, 4640 and 7314, are those of the
// round robin in SmallHillInEveryFormat, so both modes place a pair alike.
TEST(Hill, Against) {
  const run_result_t r = run_hill({"--seed", "11", "-r", "20", "examples/dwarf.red", "examples/imp.red", "--against",
                                   "examples/paper.red", "examples/scanner.red"});
  EXPECT_EQ(r.out,
            "hill 94nop: core size 8000, cycles 80000, processes 8000, length 100, distance 100, no p-space\n"
            "2 opponents, 20 rounds each, seed 11\n"
            "\n"
            "Pebble Thrower by the skirmond developers (examples/dwarf.red)\n"
            " score   win%  loss%  tie%  position  name            author                   file\n"
            "105.00  35.00  65.00  0.00      4640  Paper Lanterns  the skirmond developers  examples/paper.red\n"
            "120.00  40.00  60.00  0.00      7058  Lookout         the skirmond developers  examples/scanner.red\n"
            "225.00  37.50  62.50  0.00            total\n"
            "\n"
            "Treadmill by the skirmond developers (examples/imp.red)\n"
            " score  win%  loss%   tie%  position  name            author                   file\n"
            " 95.00  0.00   5.00  95.00      7314  Paper Lanterns  the skirmond developers  examples/paper.red\n"
            " 90.00  0.00  10.00  90.00      2887  Lookout         the skirmond developers  examples/scanner.red\n"
            "185.00  0.00   7.50  92.50            total\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const run_result_t csv = run_hill({"--seed", "11", "-r", "20", "--format", "csv", "examples/imp.red", "--against",
                                     "examples/paper.red", "examples/scanner.red"});
  // The total row keeps all nine columns: position, author and file stay empty and "total" stands
  // in the name column.
  EXPECT_EQ(csv.out,
            "warrior_file,score,win_pct,loss_pct,tie_pct,position,name,author,file\n"
            "examples/imp.red,95.00,0.00,5.00,95.00,7314,Paper Lanterns,the skirmond developers,examples/paper.red\n"
            "examples/imp.red,90.00,0.00,10.00,90.00,2887,Lookout,the skirmond developers,examples/scanner.red\n"
            "examples/imp.red,185.00,0.00,7.50,92.50,,total,,\n");
  // The JSON gives the same numbers under the names the ranking uses.
  const run_result_t j = run_hill({"--seed", "11", "-r", "20", "--format", "json", "examples/imp.red", "--against",
                                   "examples/paper.red", "examples/scanner.red"});
  // The first benchmark entry is imp, the one warrior given. Its own percentages are the totals,
  // and opponents follow the order of the command line, so index 1 is the scanner.
  const json line = json::parse(j.out)["benchmark"][0];
  EXPECT_EQ(line["tie_pct"], 92.5);
  EXPECT_EQ(line["opponents"][1]["loss_pct"], 10.0);
  EXPECT_EQ(line["opponents"][1]["position"], 2887);
}

// A warrior that does not assemble or holds no instruction is reported and
// left out; the others play, and two files of the same text both play under
// their own names.
TEST(Hill, FailingWarriorIsLeftOut) {
  temp_dir_t dir;
  dir.write("a.red", read_text(source_dir() / "examples/dwarf.red"));
  dir.write("b.red", read_text(source_dir() / "examples/dwarf.red"));
  dir.write("c.red", read_text(source_dir() / "examples/paper.red"));
  dir.write("bad.red", ";redcode\n;assert 1\n        jmp nowhere\n");
  // Has no .red suffix, so the directory scan must pass over it in silence: it appears neither in
  // the ranking nor among the reports.
  dir.write("notes.txt", "not a warrior\n");
  // Named by its file, not as the "warrior 0" of the check that refuses it.
  dir.write("empty.red", ";redcode\n;assert 1\n");
  const run_result_t r = run_hill({"--seed", "11", "-r", "20", "--format", "csv", "."}, dir.path);
  EXPECT_EQ(r.err,
            "skirmond-hill: ./bad.red does not assemble; left out:\n"
            "Error in line 3: '        jmp nowhere'\n"
            "        Undefined label or symbol: 'nowhere'\n"
            "Number of errors: 1\n\n"
            "skirmond-hill: ./empty.red has no code; left out:\n"
            "Warning:\n"
            "        No instructions\n"
            "Number of warnings: 1\n\n");
  // Each copy wins 7 and loses 13 of its 20 rounds against c.red. Between the copies b.red wins
  // 10, a.red wins 6 and 4 are tied, which gives b.red 105 + 150 + 20 = 275 and a.red 105 + 90 +
  // 20 = 215.
  EXPECT_EQ(r.out,
            "rank,score,win_pct,loss_pct,tie_pct,name,author,file\n"
            "1,390.00,65.00,35.00,0.00,Paper Lanterns,the skirmond developers,./c.red\n"
            "2,275.00,42.50,47.50,10.00,Pebble Thrower,the skirmond developers,./b.red\n"
            "3,215.00,32.50,57.50,10.00,Pebble Thrower,the skirmond developers,./a.red\n");
  // The copies meet Paper Lanterns alike; only their own pair tells them apart.
  const run_result_t j = run_hill({"--seed", "11", "-r", "20", "--format", "json", "."}, dir.path);
  const json pairs = json::parse(j.out)["pairs"];
  ASSERT_EQ(pairs.size(), 3u);
  // The pairs run a-b, a-c, b-c, so indexes 1 and 2 are the two copies against c.red. Equal
  // positions show that the warriors' text counts here and not their file names.
  EXPECT_EQ(pairs[1]["position"], pairs[2]["position"]);
  EXPECT_EQ(pairs[1]["wins"], pairs[2]["wins"]);
  // Status 1 reports that something was left out, even though the ranking was played and printed
  // in full.
  EXPECT_EQ(r.status, 1);
}

// A file that cannot be read is left out in the words of the others.
TEST(Hill, UnreadableWarriorIsLeftOut) {
  const run_result_t r = run_hill({"--seed", "11", "-r", "20", "--format", "csv", "examples/dwarf.red",
                                   "examples/missing.red", "examples/imp.red"});
  EXPECT_EQ(r.err, "skirmond-hill: examples/missing.red cannot be read; left out: No such file or directory\n");
  // Three line ends are the header and the two warriors that could be read.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
  EXPECT_EQ(r.status, 1);
}

TEST(Hill, NothingToPlay) {
  temp_dir_t dir;
  std::filesystem::create_directory(dir.path / "empty");
  const run_result_t empty = run_hill({"empty"}, dir.path);
  EXPECT_EQ(empty.err,
            "skirmond-hill: empty: no .red files\n"
            "skirmond-hill: a round robin needs at least two warriors\n");
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.status, 1);
  // Runs in the source tree so that imp.red loads and the opponents' side alone is empty.
  const run_result_t against = run_hill({"examples/imp.red", "--against", (dir.path / "empty").string()});
  // The first line holds the temporary directory's path, which differs from run to run, so the
  // comparison starts after it. Were there no line end, npos + 1 would wrap to 0 and the whole
  // text would be compared and shown.
  EXPECT_EQ(against.err.substr(against.err.find('\n') + 1),
            "skirmond-hill: a benchmark needs a warrior and a set to play it against\n");
  EXPECT_EQ(against.status, 1);
}

// A warrior that holds LDP is left out of a round robin on 94nop, the
// default, naming its line and the hill, and plays on 94.
TEST(Hill, PspaceWarriorOnlyOnHillsWithPspace) {
  // Names no hill, so the first run tests the default; the second adds --hill 94 and changes
  // nothing else.
  const std::vector<std::string> run = {"--seed", "11", "-r", "20", "--format", "csv", "examples/dwarf.red",
                                        "examples/imp.red", "examples/twominds.red"};
  const run_result_t nop = run_hill(run);
  EXPECT_EQ(nop.err,
            "skirmond-hill: examples/twominds.red does not assemble; left out:\n"
            "Error in line 14: 'think   ldp.ab  #0, res                 '\n"
            "        LDP and STP are not allowed: no p-space on hill 94nop\n"
            "Number of errors: 1\n\n");
  EXPECT_EQ(nop.status, 1);
  EXPECT_EQ(std::count(nop.out.begin(), nop.out.end(), '\n'), 3) << nop.out;
  const run_result_t on94 = run_hill(with(run, {"--hill", "94"}));
  EXPECT_EQ(on94.err, "");
  EXPECT_EQ(on94.status, 0);
  // The commas on both sides make this match a whole CSV field.
  EXPECT_NE(on94.out.find(",Two Minds,"), std::string::npos) << on94.out;
}

// UsageErrors expects this table, to the byte, as the end of the help. A changed hill setting or
// column width has to be changed here too.
const char* const hills_help =
    "Hills: --hill NAME takes these settings; -s, -c, -p, -l and -d override them one by one.\n"
    "  hill   core size  cycles  processes  length  distance  p-space  what it is\n"
    "  94nop       8000   80000       8000     100       100       no  the '94 draft without p-space\n"
    "  94          8000   80000       8000     100       100      yes  the '94 draft with p-space\n"
    "  tiny         800    8000        800      20        20      yes  a tiny core\n"
    "  lp          8000   80000          8     200       200      yes  limited processes\n"
    "  94x        55440  500000      10000     200       200      yes  the large core\n";

// Each refusal names the option and its real bound in words, then points to
// the help; status 2.
TEST(Hill, UsageErrors) {
  const std::string imp = "examples/imp.red", dwarf = "examples/dwarf.red";
  // Each why is the part between the program's name and the pointer to the help. The numeric cases
  // sit just outside a bound or far beyond it: 4294967296 is one more than 32 bits hold and would
  // become 0 if it were cut to them. The -j case shows that a short option is reported under its
  // long name.
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{}, "WARRIOR is required"},
      {{"--bogus", imp}, "The following argument was not expected: --bogus"},
      {{"--format", "xml", imp, dwarf}, "--format: xml not in {table,csv,json}"},
      {{"--hill", "88", imp, dwarf}, "--hill: 88 not in {94nop,94,tiny,lp,94x}"},
      {{"--jobs", "0", imp, dwarf}, "--jobs must be at least 1"},
      {{"-j", "-3", imp, dwarf}, "--jobs must be at least 1"},
      {{"-c", "0", imp, dwarf}, "--cycles must be at least 1"},
      {{"-c", "99999999999", imp, dwarf}, "--cycles must be at most 2147483647"},
      {{"-l", "0", imp, dwarf}, "--length must be at least 1"},
      {{"-p", "0", imp, dwarf}, "--processes must be at least 1"},
      {{"-d", "0", imp, dwarf}, "--distance must be at least 1"},
      {{"-s", "0", imp, dwarf}, "--coresize must be at least 1"},
      {{"-s", "70000", imp, dwarf}, "--coresize must be at most 65536"},
      {{"-r", "0", imp, dwarf}, "--rounds must be at least 1"},
      {{"-r", "many", imp, dwarf}, "--rounds takes a whole number, not 'many'"},
      {{"--seed", "-1", imp, dwarf}, "--seed must be at least 0"},
      {{"--seed", "4294967296", imp, dwarf}, "--seed must be at most 4294967295"},
      {{"--against"}, "--against: 1 required TEXT missing"},
  };
  for (const auto& c : cases) {
    const run_result_t r = run_hill(c.args);
    // Labels a failure by the first argument; the case without arguments has none to index.
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.err, "skirmond-hill: " + c.why + "\nTry 'skirmond-hill --help' for more information.\n") << shown;
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
  // Help needs no warrior, goes to standard output and ends with status 0, unlike the refusals
  // above.
  for (const char* help : {"--help", "-h"}) {
    const run_result_t r = run_hill({help});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Plays every pair")) << r.out;
    EXPECT_NE(r.out.find("--against"), std::string::npos);
    // The line end in front makes sure the table starts on a line of its own.
    EXPECT_TRUE(r.out.ends_with(std::string("\n") + hills_help)) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// One pair, one round, one opponent: the counts read as words do.
TEST(Hill, CountsInWords) {
  const run_result_t hill = run_hill({"--seed", "11", "-r", "1", "examples/dwarf.red", "examples/paper.red"});
  // The line ends on both sides pin the whole line, so a stray plural or extra words would fail.
  EXPECT_NE(hill.out.find("\n2 warriors, 1 pair of 1 round, seed 11\n"), std::string::npos) << hill.out;
  const run_result_t bench =
      run_hill({"--seed", "11", "-r", "1", "examples/dwarf.red", "--against", "examples/paper.red"});
  EXPECT_NE(bench.out.find("\n1 opponent, 1 round each, seed 11\n"), std::string::npos) << bench.out;
}

// Names and file names may hold any bytes: the JSON stays valid and the CSV
// fields stay whole.
TEST(Hill, AnyBytesInNamesAndFiles) {
  temp_dir_t dir;
  // The name holds a byte that is not valid UTF-8, a quote, a comma and a line break, but still
  // ends in .red so that the directory scan finds it.
  const std::string odd_file = "odd \xff\"name\",\n.red";
  // In the name, \xc3 opens a two-byte UTF-8 sequence that the line end cuts short; the author has
  // a control character and a byte that UTF-8 does not use.
  dir.write(odd_file, ";redcode\n;name Quote \"q\", comma \xc3\n;author \x01\xfe\n;assert 1\n        mov.i $0, $1\n");
  dir.write("dwarf.red", read_text(source_dir() / "examples/dwarf.red"));
  const run_result_t j = run_hill({"--seed", "3", "-r", "5", "--format", "json", "."}, dir.path);
  ASSERT_EQ(j.status, 0) << j.err;
  const json parsed = json::parse(j.out);  // throws on invalid JSON or UTF-8
  EXPECT_EQ(parsed["ranking"].size(), 2u);
  const run_result_t c = run_hill({"--seed", "3", "-r", "5", "--format", "csv", "."}, dir.path);
  ASSERT_EQ(c.status, 0) << c.err;
  // Fields with a quote, comma or line break are quoted and their inner quotes doubled. The author
  // has none of these and stays bare, and the odd bytes come through unchanged.
  EXPECT_NE(c.out.find(",\"Quote \"\"q\"\", comma \xc3\",\x01\xfe,\"./odd \xff\"\"name\"\",\n.red\"\n"),
            std::string::npos)
      << c.out;
}

// On a terminal the progress line counts rounds as well as pairs, so that
// one long pair is seen to move before it ends. The terminal is script's.
TEST(HillProgress, OneLongPairMovesBeforeItEnds) {
  if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "no /usr/bin/script to give a terminal";
  const std::string command = std::string(SKIRMOND_HILL_BINARY) +
                              " --seed 1 -r 3000 -j 2 examples/imp.red examples/paper.red";
  // script takes the command as one string, runs it on a terminal of its own and discards the
  // transcript into /dev/null. Standard output and error share that terminal, so the progress line
  // arrives in r.out.
  const run_result_t r = run_program("/usr/bin/script", {"-qfc", command, "/dev/null"}, std::nullopt, source_dir());
  ASSERT_EQ(r.status, 0) << r.err;
  bool moving = false;
  // Looks at every redraw made while the pair was unfinished. "0/1 pair, " is 10 characters long,
  // so at + 10 is the first digit of the round count. A leading 1 to 9 rules out "0/3000", and the
  // total must come before the next carriage return so that it belongs to the same redraw. "0/1
  // pair, 412/3000 rounds" would count as moving.
  for (std::size_t at = 0; (at = r.out.find("0/1 pair, ", at)) != std::string::npos; ++at) {
    const std::size_t digits = at + 10;
    moving = moving || (r.out[digits] >= '1' && r.out[digits] <= '9' &&
                        r.out.find("/3000 rounds", digits) < r.out.find('\r', digits));
  }
  EXPECT_TRUE(moving) << r.out;
  EXPECT_NE(r.out.find("1/1 pair, 3000/3000 rounds"), std::string::npos) << r.out;
}

}  // namespace
