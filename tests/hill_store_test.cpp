// skirmond-hill --db end to end: the store changes no output, is keyed by
// everything that decides a pair, survives a kill and a full disk, is shared
// by two runs at once, and refuses files that are not its own.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

run_result_t run_hill(const std::vector<std::string>& args, const fs::path& cwd = source_dir()) {
  return run_program(SKIRMOND_HILL_BINARY, args, std::nullopt, cwd);
}

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs SQL on a store and gives the rows as "a|b|c" lines.
std::string query(const fs::path& db, const std::string& sql) {
  sqlite3* d = nullptr;
  std::string out;
  if (sqlite3_open_v2(db.c_str(), &d, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    out = std::string("cannot open: ") + sqlite3_errmsg(d);
  } else {
    sqlite3_busy_timeout(d, 10000);
    auto row = [](void* text, int n, char** values, char**) {
      std::string& o = *static_cast<std::string*>(text);
      for (int k = 0; k < n; ++k) o += (k ? "|" : "") + std::string(values[k] ? values[k] : "NULL");
      o += '\n';
      return 0;
    };
    char* message = nullptr;
    if (sqlite3_exec(d, sql.c_str(), row, &out, &message) != SQLITE_OK) out += std::string("error: ") + message;
    sqlite3_free(message);
  }
  sqlite3_close(d);
  return out;
}

// The examples; twominds.red holds LDP, so runs of them name hill 94, which
// allows p-space.
const std::vector<std::string> examples = {"examples/dwarf.red", "examples/imp.red", "examples/paper.red",
                                           "examples/scanner.red", "examples/twominds.red"};

// A run with a store prints what the same run without one prints, whether
// the store is empty, holds some of the pairs or all of them.
TEST(HillStore, OutputIsThatOfARunWithoutStore) {
  temp_dir_t dir;
  const std::string db = (dir.path / "hill.db").string();
  for (const char* format : {"table", "json", "csv"}) {
    const std::vector<std::string> base = {"--hill", "94", "--seed", "11", "-r", "20", "--format", format};
    const run_result_t plain = run_hill(cat(base, examples));
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Three warriors first, so that the full run finds 3 of its 10 pairs.
    const run_result_t part = run_hill(cat(base, {"--db", db, examples[0], examples[2], examples[4]}));
    ASSERT_EQ(part.status, 0) << part.err;
    for (int pass = 0; pass < 2; ++pass) {
      const run_result_t stored = run_hill(cat(base, cat({"--db", db}, examples)));
      EXPECT_EQ(stored.out, plain.out) << format << " pass " << pass;
      EXPECT_EQ(stored.err, "");
      EXPECT_EQ(stored.status, 0);
    }
  }
  EXPECT_EQ(query(db, "SELECT count(*) FROM pair_result"), "10\n");
}

// The store's numbers are what a run prints: a pair the store holds is not
// played again (here a row is altered by hand, and the run shows it).
TEST(HillStore, StoredPairsAreNotPlayedAgain) {
  temp_dir_t dir;
  const std::string db = (dir.path / "hill.db").string();
  const std::vector<std::string> run = {"--seed", "11", "-r", "20", "--format", "csv", "--db", db,
                                        "examples/dwarf.red", "examples/imp.red"};
  // The lines after the CSV's header.
  auto lines = [](const std::string& csv) { return csv.substr(csv.find('\n') + 1); };
  ASSERT_EQ(lines(run_hill(run).out),
            "1,170.00,35.00,0.00,65.00,Pebble Thrower,the skirmond developers,examples/dwarf.red\n"
            "2,65.00,0.00,35.00,65.00,Treadmill,the skirmond developers,examples/imp.red\n");
  ASSERT_EQ(query(db, "UPDATE pair_result SET wins_first = 0, wins_second = 20, ties = 0"), "");
  EXPECT_EQ(lines(run_hill(run).out),
            "1,300.00,100.00,0.00,0.00,Treadmill,the skirmond developers,examples/imp.red\n"
            "2,0.00,0.00,100.00,0.00,Pebble Thrower,the skirmond developers,examples/dwarf.red\n");
}

// Everything that decides a pair is in its key: each change below makes the
// pairs new, and a change that decides nothing (the file's name) does not.
TEST(HillStore, KeyHoldsWhatDecidesThePair) {
  temp_dir_t dir;
  const std::string db = (dir.path / "hill.db").string();
  const std::string dwarf = read_bytes(source_dir() / "examples/dwarf.red");
  const std::string imp = read_bytes(source_dir() / "examples/imp.red");
  dir.write("dwarf.red", dwarf);
  dir.write("imp.red", imp);
  dir.write("dwarf-renamed.red", dwarf);
  dir.write("dwarf-edited.red", dwarf + "; one more comment\n");
  struct case_t {
    std::vector<std::string> args;
    int rows;  // in the store after the run
  };
  const case_t cases[] = {
      {{"--seed", "1", "-r", "10", "dwarf.red", "imp.red"}, 1},
      {{"--seed", "1", "-r", "10", "dwarf-renamed.red", "imp.red"}, 1},
      {{"--seed", "1", "-r", "10", "imp.red", "dwarf.red"}, 2},  // battle order
      {{"--seed", "2", "-r", "10", "dwarf.red", "imp.red"}, 3},
      {{"--seed", "1", "-r", "11", "dwarf.red", "imp.red"}, 4},
      {{"--seed", "1", "-r", "10", "dwarf-edited.red", "imp.red"}, 5},
      {{"--seed", "1", "-r", "10", "--hill", "94", "dwarf.red", "imp.red"}, 5},
      // Above: the same numbers as 94nop, and p-space decides no pair's
      // numbers (a warrior that holds LDP or STP never plays without it).
      {{"--seed", "1", "-r", "10", "-s", "8004", "dwarf.red", "imp.red"}, 6},
      {{"--seed", "1", "-r", "10", "-c", "70000", "dwarf.red", "imp.red"}, 7},
      {{"--seed", "1", "-r", "10", "-p", "64", "dwarf.red", "imp.red"}, 8},
      {{"--seed", "1", "-r", "10", "-l", "50", "dwarf.red", "imp.red"}, 9},
      {{"--seed", "1", "-r", "10", "-d", "50", "dwarf.red", "imp.red"}, 10},
  };
  for (const case_t& c : cases) {
    const run_result_t r = run_hill(cat({"--db", db}, c.args), dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(query(db, "SELECT count(*) FROM pair_result"), std::to_string(c.rows) + "\n") << c.args[4];
  }
  EXPECT_EQ(query(db, "SELECT DISTINCT results_version FROM pair_result"), "1\n");
}

// Files that are not our stores are refused, status 3, and left as they were.
TEST(HillStore, ForeignFilesAreRefusedUntouched) {
  temp_dir_t dir;
  const fs::path text = dir.write("text.db", "not a database at all, but long enough to look like a header....\n");
  const fs::path other = dir.path / "other.db";
  {
    sqlite3* d = nullptr;
    sqlite3_open(other.c_str(), &d);
    sqlite3_exec(d, "CREATE TABLE t (a); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr);
    sqlite3_close(d);
  }
  const fs::path newer = dir.path / "newer.db";
  run_hill({"--seed", "1", "-r", "2", "--db", newer.string(), "examples/dwarf.red", "examples/imp.red"});
  ASSERT_EQ(query(newer, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 99"), "delete\n");
  struct case_t {
    fs::path file;
    std::string why;
  };
  const case_t cases[] = {
      {text, "not a skirmond-hill store (not an SQLite file); left untouched"},
      {other, "not a skirmond-hill store; left untouched"},
      {newer, "a store of a newer skirmond-hill (schema 99, this one reads 3); left untouched"},
  };
  for (const case_t& c : cases) {
    const std::string before = read_bytes(c.file);
    const run_result_t r = run_hill({"-r", "2", "--db", c.file.string(), "examples/dwarf.red", "examples/imp.red"});
    EXPECT_EQ(r.err, "skirmond-hill: " + c.file.string() + ": " + c.why + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(read_bytes(c.file), before) << c.file;
    EXPECT_FALSE(fs::exists(c.file.string() + "-wal")) << c.file;
  }
}

// A process started in the background, killed or waited for by the test.
struct child_t {
  pid_t pid = -1;
  fs::path out;

  child_t(const std::vector<std::string>& args, const fs::path& out_file) : out(out_file) {
    pid = fork();
    if (pid == 0) {
      chdir(source_dir().c_str());
      const int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> argv{const_cast<char*>(SKIRMOND_HILL_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(SKIRMOND_HILL_BINARY, argv.data());
      _exit(127);
    }
  }
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

int stored_pairs(const fs::path& db) {
  if (!fs::exists(db)) return 0;
  const std::string n = query(db, "SELECT count(*) FROM pair_result");
  return n.empty() || n[0] < '0' || n[0] > '9' ? 0 : std::stoi(n);
}

// Killed with SIGKILL part way, twice, a run leaves a store that opens
// cleanly and holds only whole pairs, each as the uninterrupted run played
// it; the run that resumes prints what the uninterrupted one does. Nine
// warriors (the examples and variants of the dwarf), 36 pairs: on one thread
// they finish slice by slice, and each kill lands between two slices.
TEST(HillStore, KilledRunResumes) {
  temp_dir_t dir;
  std::vector<std::string> files;
  for (const char* w : {"dwarf", "imp", "paper", "scanner", "twominds"}) {
    files.push_back(dir.write(std::string(w) + ".red", read_bytes(source_dir() / "examples" / (std::string(w) + ".red")))
                        .string());
  }
  for (const char* step : {"8", "12", "16", "20"}) {
    std::string variant = read_bytes(source_dir() / "examples/dwarf.red");
    variant.replace(variant.find("equ     4"), 9, std::string("equ     ") + step);
    files.push_back(dir.write(std::string("dwarf") + step + ".red", variant).string());
  }
  const fs::path db = dir.path / "hill.db";
  const std::vector<std::string> run = cat({"--hill", "94", "--seed", "5", "-r", "100", "--format", "json"}, files);
  const run_result_t whole = run_hill(run);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const fs::path reference = dir.path / "reference.db";
  ASSERT_EQ(run_hill(cat({"--db", reference.string()}, run)).out, whole.out);

  for (const int kill_after : {1, 17}) {
    // On one thread, so that the slices finish one after another.
    child_t child(cat({"--db", db.string(), "-j", "1"}, run), dir.path / "killed.out");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (stored_pairs(db) < kill_after && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child.pid, SIGKILL);
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    const int kept = stored_pairs(db);
    EXPECT_GE(kept, kill_after);
    EXPECT_LT(kept, 36) << "the run finished before it was killed";
    EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok\n");
    // Every row kept is the uninterrupted run's row.
    EXPECT_EQ(query(db, "ATTACH '" + reference.string() +
                            "' AS ref; SELECT count(*) FROM pair_result p JOIN ref.pair_result r USING "
                            "(results_version, coresize, cycles, processes, length, distance, rounds, seed, "
                            "first_source, second_source, position, wins_first, wins_second, ties)"),
              std::to_string(kept) + "\n");
  }
  const run_result_t resumed = run_hill(cat({"--db", db.string()}, run));
  EXPECT_EQ(resumed.out, whole.out);
  EXPECT_EQ(resumed.status, 0);
  EXPECT_EQ(stored_pairs(db), 36);
}

// Two runs on one store at once both finish with the right output and share
// the work: each pair is claimed by one of them (both are seen claiming) and
// stored once; no claim is left behind.
TEST(HillStore, TwoRunsAtOnce) {
  temp_dir_t dir;
  const fs::path db = dir.path / "hill.db";
  std::vector<std::string> files;
  for (const char* w : {"dwarf", "imp", "paper", "scanner", "twominds"}) files.push_back("examples/" + std::string(w) + ".red");
  for (int step = 5; step < 12; ++step) {
    std::string variant = read_bytes(source_dir() / "examples/dwarf.red");
    variant.replace(variant.find("equ     4"), 9, "equ     " + std::to_string(step));
    files.push_back(dir.write("dwarf" + std::to_string(step) + ".red", variant).string());
  }
  const std::vector<std::string> run = cat({"--hill", "94", "--seed", "9", "-r", "300", "-j", "2"}, files);
  const run_result_t whole = run_hill(run);
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The store made first, so that the claims can be watched from the start.
  ASSERT_EQ(run_hill({"--db", db.string(), "-r", "1", "examples/dwarf.red", "examples/imp.red"}).status, 0);
  child_t a(cat({"--db", db.string()}, run), dir.path / "a.out");
  child_t b(cat({"--db", db.string()}, run), dir.path / "b.out");
  std::set<std::string> claimants;
  for (int k = 0; k < 5000 && stored_pairs(db) < 67; ++k) {
    std::istringstream owners(query(db, "SELECT DISTINCT owner FROM pair_claim"));
    for (std::string line; std::getline(owners, line);) {
      if (!line.starts_with("error")) claimants.insert(line);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(a.wait(), 0);
  EXPECT_EQ(b.wait(), 0);
  EXPECT_EQ(read_bytes(a.out), whole.out);
  EXPECT_EQ(read_bytes(b.out), whole.out);
  EXPECT_EQ(stored_pairs(db), 66 + 1);
  EXPECT_EQ(claimants.size(), 2u) << "the work was not shared";
  EXPECT_EQ(query(db, "SELECT count(*) FROM pair_claim"), "0\n");
  EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok\n");
}

// A store that cannot grow (here the process may write no file past the
// store's size, as on a full disk) is an error and status 3; what it kept is
// whole, and a later run completes it.
TEST(HillStore, FullDiskIsAnErrorNotAHalfRow) {
  temp_dir_t dir;
  const fs::path db = dir.path / "hill.db";
  const run_result_t first =
      run_hill({"--seed", "3", "-r", "20", "--db", db.string(), "examples/dwarf.red", "examples/imp.red"});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(query(db, "PRAGMA wal_checkpoint(TRUNCATE)").substr(0, 2), "0|");
  const std::vector<std::string> run = cat({"--hill", "94", "--seed", "3", "-r", "20", "--format", "csv", "-j", "1"}, examples);
  // The limit is in 512-byte blocks; SIGXFSZ ignored stays ignored through exec,
  // so that a write past the limit fails with EFBIG instead of killing.
  // 32 KiB: the store's shared-memory file fits, and a few pairs' writes.
  std::string command = "ulimit -f 64; trap '' XFSZ; exec '" +
                        std::string(SKIRMOND_HILL_BINARY) + "' --db '" + db.string() + "'";
  for (const std::string& a : run) command += " '" + a + "'";
  const run_result_t r = run_program("/bin/sh", {"-c", command}, std::nullopt, source_dir());
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(r.err.starts_with("skirmond-hill: " + db.string() + ": cannot write a pair's result: ")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok\n");
  EXPECT_LT(stored_pairs(db), 10);
  const run_result_t plain = run_hill(run);
  const run_result_t resumed = run_hill(cat({"--db", db.string()}, run));
  EXPECT_EQ(resumed.out, plain.out);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(stored_pairs(db), 10);
}

// ---- The kept hill ------------------------------------------------------------

// A hill of the examples and a variant of the dwarf, three members at most,
// filled by challenges in two commands; the files are gone before `show`, as
// a member is its stored source.
struct kept_hill_fixture_t {
  temp_dir_t dir;
  std::string db = (dir.path / "hill.db").string();
  run_result_t first, second;

  kept_hill_fixture_t() {
    for (const char* w : {"dwarf", "imp", "paper", "scanner", "twominds"}) {
      dir.write(std::string(w) + ".red", read_bytes(source_dir() / "examples" / (std::string(w) + ".red")));
    }
    std::string variant = read_bytes(source_dir() / "examples/dwarf.red");
    variant.replace(variant.find(";name Pebble Thrower"), 20, ";name Pebble Thrower 2");
    variant.replace(variant.find("equ     4"), 9, "equ     8");
    dir.write("dwarf8.red", variant);
    // Hill 94, which allows the p-space of twominds.red.
    first = run_hill({"challenge", "--db", db, "--hill", "94", "--seed", "11", "-r", "20", "--size", "3", "dwarf.red",
                      "imp.red", "paper.red"},
                     dir.path);
    second = run_hill({"challenge", "--db", db, "scanner.red", "dwarf8.red", "twominds.red"}, dir.path);
  }
  run_result_t show(const std::vector<std::string>& more = {}) const {
    return run_hill(cat({"show", "--db", db}, more), dir.path);
  }
};

TEST(KeptHill, ChallengesRankPushOffAndAge) {
  kept_hill_fixture_t hill;
  EXPECT_EQ(hill.first.out,
            "challenge 1: Pebble Thrower (dwarf.red) ranks 1 of 1; none pushed off\n"
            "challenge 2: Treadmill (imp.red) ranks 2 of 2; none pushed off\n"
            "challenge 3: Paper Lanterns (paper.red) ranks 1 of 3; none pushed off\n");
  EXPECT_EQ(hill.second.out,
            "challenge 4: Lookout (scanner.red) ranks 2 of 4; pushed off: Treadmill (imp.red)\n"
            "challenge 5: Pebble Thrower 2 (dwarf8.red) ranks 2 of 4; pushed off: Pebble Thrower (dwarf.red)\n"
            "challenge 6: Two Minds (twominds.red) ranks 4 of 4; pushed off: Two Minds (twominds.red)\n");
  EXPECT_EQ(hill.first.status + hill.second.status, 0) << hill.first.err << hill.second.err;
  // The hill's numbers are those of a plain round robin of its members, named
  // in the order they came.
  const run_result_t plain =
      run_hill({"--hill", "94", "--seed", "11", "-r", "20", "--format", "csv", "paper.red", "scanner.red",
                "dwarf8.red"},
               hill.dir.path);
  for (const char* w : {"dwarf", "imp", "paper", "scanner", "twominds", "dwarf8"}) {
    std::filesystem::remove(hill.dir.path / (std::string(w) + ".red"));
  }
  const run_result_t table = hill.show();
  EXPECT_EQ(table.out,
            "hill 94: core size 8000, cycles 80000, processes 8000, length 100, distance 100, p-space\n"
            "3 members of at most 3, 6 challenges, 20 rounds a pair, seed 11\n"
            "\n"
            "rank   score   win%  loss%  tie%  age  name              author                   file\n"
            "   1  405.00  67.50  32.50  0.00    3  Paper Lanterns    the skirmond developers  paper.red\n"
            "   2  255.00  42.50  57.50  0.00    1  Pebble Thrower 2  the skirmond developers  dwarf8.red\n"
            "   3  240.00  40.00  60.00  0.00    2  Lookout           the skirmond developers  scanner.red\n");
  EXPECT_EQ(table.status, 0) << table.err;
  const std::string csv =
      "rank,score,win_pct,loss_pct,tie_pct,age,name,author,file\n"
      "1,405.00,67.50,32.50,0.00,3,Paper Lanterns,the skirmond developers,paper.red\n"
      "2,255.00,42.50,57.50,0.00,1,Pebble Thrower 2,the skirmond developers,dwarf8.red\n"
      "3,240.00,40.00,60.00,0.00,2,Lookout,the skirmond developers,scanner.red\n";
  EXPECT_EQ(hill.show({"--format", "csv"}).out, csv);
  EXPECT_NE(plain.out.find("1,405.00,67.50,32.50,0.00,Paper Lanterns"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("2,255.00,42.50,57.50,0.00,Pebble Thrower 2"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("3,240.00,40.00,60.00,0.00,Lookout"), std::string::npos) << plain.out;

  const nlohmann::json j = nlohmann::json::parse(hill.show({"--format", "json"}).out);
  EXPECT_EQ(j["size"], 3);
  EXPECT_EQ(j["seed"], 11);
  EXPECT_EQ(j["ranking"][1]["name"], "Pebble Thrower 2");
  EXPECT_EQ(j["ranking"][1]["age"], 1);
  EXPECT_EQ(j["ranking"][1]["score"], 255.0);
  std::string history;
  for (const auto& c : j["challenges"]) {
    history += std::to_string(c["challenge"].get<int>()) + " " + c["challenger"].get<std::string>() + " " +
               std::to_string(c["rank"].get<int>()) + " " +
               (c["pushed_off"].is_null() ? std::string("-") : c["pushed_off"].get<std::string>()) + "\n";
  }
  EXPECT_EQ(history,
            "1 Pebble Thrower 1 -\n2 Treadmill 2 -\n3 Paper Lanterns 1 -\n4 Lookout 2 Treadmill\n"
            "5 Pebble Thrower 2 2 Pebble Thrower\n6 Two Minds 4 Two Minds\n");
}

// A later challenge may repeat the hill's options, not change them; a member
// cannot challenge again, one pushed off can, and plays only pairs the store
// lacks.
TEST(KeptHill, OptionsAndChallengers) {
  kept_hill_fixture_t hill;
  struct case_t {
    std::vector<std::string> options;
    std::string why;  // empty when accepted
  };
  const case_t cases[] = {
      {{"-r", "30"}, "rounds 30 where the hill has 20"},
      {{"--seed", "12", "--size", "4"}, "seed 12 where the hill has 11; size 4 where the hill has 3"},
      {{"--hill", "tiny"},
       "core size 800 where the hill has 8000; cycles 8000 where the hill has 80000; processes 800 where the hill "
       "has 8000; length 20 where the hill has 100; distance 20 where the hill has 100"},
      // Numbers without --hill are put over 94nop's, which has no p-space.
      {{"-s", "8004"}, "core size 8004 where the hill has 8000; no p-space where the hill has it"},
      {{"--hill", "94nop"}, "no p-space where the hill has it"},
  };
  for (const case_t& c : cases) {
    const run_result_t r = run_hill(cat(cat({"challenge", "--db", hill.db}, c.options), {"imp.red"}), hill.dir.path);
    EXPECT_EQ(r.err, "skirmond-hill challenge: the hill in " + hill.db + " was started with other options: " + c.why +
                         "\n");
    EXPECT_EQ(r.status, 2);
  }
  EXPECT_EQ(query(hill.db, "SELECT count(*) FROM challenge"), "6\n");
  const std::string pairs_before = query(hill.db, "SELECT count(*) FROM pair_result");
  const run_result_t again = run_hill({"challenge", "--db", hill.db, "--hill", "94", "-r", "20", "--seed", "11",
                                       "--size", "3", "paper.red", "twominds.red"},
                                      hill.dir.path);
  EXPECT_EQ(again.err, "skirmond-hill challenge: paper.red is on the hill already; left out\n");
  EXPECT_EQ(again.out, "challenge 7: Two Minds (twominds.red) ranks 4 of 4; pushed off: Two Minds (twominds.red)\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(query(hill.db, "SELECT count(*) FROM pair_result"), pairs_before);

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"challenge", "imp.red"}, {"challenge", "--db", hill.db}, {"show"},
           {"challenge", "--db", hill.db, "--size", "0", "imp.red"}, {"show", "--db", hill.db, "--format", "xml"}}) {
    const run_result_t r = run_hill(args, hill.dir.path);
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
    EXPECT_TRUE(r.err.ends_with("Try 'skirmond-hill " + args[0] + " --help' for more information.\n")) << r.err;
  }
  EXPECT_EQ(query(hill.db, "SELECT count(*) FROM challenge"), "7\n");
  // show neither makes a store nor a hill.
  temp_dir_t other;
  const std::string pairs_only = (other.path / "pairs.db").string();
  ASSERT_EQ(run_hill({"--db", pairs_only, "-r", "2", "examples/dwarf.red", "examples/imp.red"}).status, 0);
  const run_result_t none = run_hill({"show", "--db", pairs_only});
  EXPECT_EQ(none.err, "skirmond-hill show: " + pairs_only + " keeps no hill yet; `skirmond-hill challenge --db " +
                          pairs_only + " WARRIOR...` starts one\n");
  EXPECT_EQ(none.status, 1);
  const std::string missing = (other.path / "missing.db").string();
  const run_result_t absent = run_hill({"show", "--db", missing});
  EXPECT_EQ(absent.err, "skirmond-hill show: " + missing + ": no such store\n");
  EXPECT_EQ(absent.status, 3);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A hill without p-space keeps its rule: a challenger that holds LDP is
// left out naming its line and the hill, and a challenge that names a hill
// with p-space is refused, though its numbers are the same.
TEST(KeptHill, HillWithoutPspaceRefusesIt) {
  temp_dir_t dir;
  const std::string db = (dir.path / "hill.db").string();
  const run_result_t started =
      run_hill({"challenge", "--db", db, "--seed", "3", "-r", "10", "examples/dwarf.red", "examples/twominds.red"});
  EXPECT_EQ(started.out, "challenge 1: Pebble Thrower (examples/dwarf.red) ranks 1 of 1; none pushed off\n");
  EXPECT_EQ(started.err,
            "skirmond-hill: examples/twominds.red does not assemble; left out:\n"
            "Error in line 14: 'think   ldp.ab  #0, res                 '\n"
            "        LDP and STP are not allowed: no p-space on hill 94nop\n"
            "Number of errors: 1\n\n");
  EXPECT_EQ(started.status, 1);
  const run_result_t with_pspace = run_hill({"challenge", "--db", db, "--hill", "94", "examples/imp.red"});
  EXPECT_EQ(with_pspace.err, "skirmond-hill challenge: the hill in " + db +
                                 " was started with other options: p-space where the hill has none\n");
  EXPECT_EQ(with_pspace.status, 2);
  EXPECT_EQ(query(db, "SELECT hill, pspace_allowed FROM kept_hill"), "94nop|0\n");
}

// A store of schema 1, made when every hill allowed p-space, opens as it
// was: its kept hill allows p-space, and the file is upgraded to schema 2.
TEST(KeptHill, StoreOfSchemaOneKeepsItsPspace) {
  temp_dir_t dir;
  const std::string db = (dir.path / "hill.db").string();
  ASSERT_EQ(run_hill({"challenge", "--db", db, "--hill", "94", "--seed", "3", "-r", "10", "examples/dwarf.red",
                      "examples/twominds.red"})
                .status,
            0);
  ASSERT_EQ(query(db, "DROP INDEX challenge_batch; DROP INDEX challenge_submission; DROP INDEX submission_waiting; "
                      "DROP TABLE submission; DROP TABLE author; DROP TABLE pair_claim; "
                      "ALTER TABLE kept_hill DROP COLUMN author_limit; ALTER TABLE challenge DROP COLUMN time; "
                      "ALTER TABLE challenge DROP COLUMN kind; ALTER TABLE challenge DROP COLUMN batch; "
                      "ALTER TABLE challenge DROP COLUMN batch_index; ALTER TABLE challenge DROP COLUMN submission; "
                      "ALTER TABLE kept_hill DROP COLUMN pspace_allowed; UPDATE kept_hill SET hill = '94nop'; "
                      "PRAGMA user_version = 1"),
            "");
  // show reads it as it is, allowing p-space; the first challenge brings it
  // up to date, and keeps it so.
  const run_result_t shown = run_hill({"show", "--db", db});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(shown.out.starts_with(
      "hill 94nop: core size 8000, cycles 80000, processes 8000, length 100, distance 100, p-space\n"
      "2 members"))
      << shown.out;
  EXPECT_EQ(query(db, "PRAGMA user_version"), "1\n");
  EXPECT_EQ(run_hill({"challenge", "--db", db, "examples/paper.red"}).status, 0);
  EXPECT_EQ(query(db, "PRAGMA user_version"), "3\n");
  EXPECT_EQ(query(db, "SELECT pspace_allowed FROM kept_hill"), "1\n");
  const run_result_t named = run_hill({"challenge", "--db", db, "--hill", "94nop", "examples/imp.red"});
  EXPECT_EQ(named.err, "skirmond-hill challenge: the hill in " + db +
                           " was started with other options: no p-space where the hill has it\n");
}

// Challenges at the same time on one store all end recorded: one that finds
// another recorded while it played plays again against the hill as it now
// stands. The hill stays one sequence of challenges.
TEST(KeptHill, ChallengesAtOnce) {
  temp_dir_t dir;
  const fs::path db = dir.path / "hill.db";
  ASSERT_EQ(run_hill({"challenge", "--db", db.string(), "--hill", "94", "--seed", "3", "-r", "50", "examples/dwarf.red"})
                .status,
            0);
  std::vector<std::unique_ptr<child_t>> children;
  for (const char* w : {"imp", "paper", "scanner", "twominds"}) {
    children.push_back(std::make_unique<child_t>(
        std::vector<std::string>{"challenge", "--db", db.string(), "examples/" + std::string(w) + ".red"},
        dir.path / (std::string(w) + ".out")));
  }
  for (auto& c : children) EXPECT_EQ(c->wait(), 0) << read_bytes(c->out);
  const int recorded = 5;
  EXPECT_EQ(query(db, "SELECT count(*), min(id), max(id) FROM challenge"),
            std::to_string(recorded) + "|1|" + std::to_string(recorded) + "\n");
  // Challenge k ranks k warriors: the members before it and its challenger.
  EXPECT_EQ(query(db, "SELECT count(*) FROM (SELECT challenge, count(*) AS n FROM standing GROUP BY challenge) "
                      "WHERE n != challenge"),
            "0\n");
  EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok\n");
}

// ---- The store as a keeper uses it --------------------------------------------

int challenges_of(const fs::path& db) {
  if (!fs::exists(db)) return 0;
  const std::string n = query(db, "SELECT count(*) FROM challenge");
  return n.empty() || n[0] < '0' || n[0] > '9' ? 0 : std::stoi(n);
}

// show without its time: the rest must match between two hills.
std::string without_times(std::string json) {
  for (std::size_t at; (at = json.find(",\n      \"time\": \"")) != std::string::npos;) {
    json.erase(at, json.find('"', at + 18) + 1 - at);
  }
  return json;
}

// A store that may not be written is read all the same: show, its page and a
// round robin whose pairs are all stored; only a pair it lacks needs the
// write, and that is status 3. A read-only mount needs root (a tmpfs
// remounted read-only); elsewhere the test is skipped.
TEST(StoreAsKept, ReadOnlyMountIsRead) {
  temp_dir_t dir;
  const fs::path mount = dir.path / "ro";
  fs::create_directory(mount);
  if (geteuid() != 0 || run_program("/bin/mount", {"-t", "tmpfs", "none", mount.string()}).status != 0) {
    GTEST_SKIP() << "a read-only mount needs root";
  }
  const std::string db = (mount / "hill.db").string();
  const std::vector<std::string> pair = {"--seed", "4", "-r", "10", "--db", db, "examples/dwarf.red", "examples/imp.red"};
  ASSERT_EQ(run_hill(cat({"challenge"}, pair)).status, 0);
  const run_result_t rr = run_hill(pair);
  const run_result_t shown = run_hill({"show", "--db", db});
  ASSERT_EQ(run_program("/bin/mount", {"-o", "remount,ro", mount.string()}).status, 0);
  const run_result_t again = run_hill({"show", "--db", db, "--html", (dir.path / "page.html").string()});
  const run_result_t rr_again = run_hill(pair);
  const run_result_t lacking = run_hill({"--seed", "4", "-r", "10", "--db", db, "examples/dwarf.red", "examples/paper.red"});
  EXPECT_EQ(run_program("/bin/umount", {mount.string()}).status, 0);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, shown.out);
  EXPECT_TRUE(fs::exists(dir.path / "page.html"));
  EXPECT_EQ(rr_again.status, 0) << rr_again.err;
  EXPECT_EQ(rr_again.out, rr.out);
  EXPECT_EQ(lacking.status, 3);
  EXPECT_EQ(lacking.err, "skirmond-hill: " + db + ": the store cannot be written (read-only)\n");
}

// A file with our mark but tables of something else is refused before
// anything is written: no WAL files, the bytes as they were.
TEST(StoreAsKept, OurMarkOnForeignTablesIsRefusedUntouched) {
  temp_dir_t dir;
  const fs::path db = dir.write("marked.db", "");
  ASSERT_EQ(query(db, "PRAGMA application_id = 1397442636; PRAGMA user_version = 1; CREATE TABLE t (a);"), "");
  const std::string before = read_bytes(db);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-r", "2", "--db", db.string(), "examples/dwarf.red", "examples/imp.red"},
        std::vector<std::string>{"challenge", "--db", db.string(), "examples/dwarf.red"},
        std::vector<std::string>{"show", "--db", db.string()}}) {
    const run_result_t r = run_hill(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(db.string() + ": not a skirmond-hill store (its tables are not those of schema 1); left "
                                       "untouched\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_bytes(db), before);
    EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    EXPECT_FALSE(fs::exists(db.string() + "-shm"));
  }
}

// An existing store opened where no file may grow, as on a full disk, says
// so and leaves nothing beside the store.
TEST(StoreAsKept, FullDiskAtOpenSaysSoAndLeavesNothing) {
  temp_dir_t dir;
  const fs::path db = dir.path / "hill.db";
  ASSERT_EQ(run_hill({"challenge", "--db", db.string(), "--seed", "1", "-r", "5", "examples/dwarf.red"}).status, 0);
  ASSERT_FALSE(fs::exists(db.string() + "-shm"));
  for (const char* sub : {"show", "challenge"}) {
    const std::string command = "ulimit -f 0; trap '' XFSZ; exec '" + std::string(SKIRMOND_HILL_BINARY) + "' " + sub +
                                " --db '" + db.string() + "'" + (sub[0] == 'c' ? " examples/imp.red" : "") +
                                " 2>&1 | cat";
    const run_result_t r = run_program("/bin/sh", {"-c", command}, std::nullopt, source_dir());
    EXPECT_NE(r.out.find(db.string() + ": cannot open the store: the disk is full\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(db.string() + "-shm")) << sub;
    EXPECT_FALSE(fs::exists(db.string() + "-wal")) << sub;
  }
}

// A batch killed part way and run again, and the same command run twice,
// give the hill of one uninterrupted run; a source given twice in one
// command is challenged once.
TEST(StoreAsKept, BatchRunAgainChallengesEachOnce) {
  temp_dir_t dir;
  const std::vector<std::string> batch = {"--seed", "7", "-r", "400", "--size", "2", "-j", "1",
                                          "examples/dwarf.red", "examples/imp.red", "examples/paper.red",
                                          "examples/scanner.red", "examples/twominds.red", "examples/imp.red"};
  const fs::path reference = dir.path / "reference.db";
  const run_result_t whole = run_hill(cat({"challenge", "--db", reference.string()}, batch));
  EXPECT_EQ(whole.status, 1);
  EXPECT_NE(whole.err.find("examples/imp.red is given twice; left out"), std::string::npos) << whole.err;
  const fs::path db = dir.path / "hill.db";
  {
    child_t child(cat({"challenge", "--db", db.string()}, batch), dir.path / "killed.out");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           challenges_of(db) < 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child.pid, SIGKILL);
    child.wait();
  }
  EXPECT_LT(challenges_of(db), 5) << "the batch finished before it was killed";
  for (int run = 0; run < 2; ++run) {
    const run_result_t r = run_hill(cat({"challenge", "--db", db.string()}, batch));
    EXPECT_EQ(r.out, whole.out);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(without_times(run_hill({"show", "--db", db.string(), "--format", "json"}).out),
            without_times(run_hill({"show", "--db", reference.string(), "--format", "json"}).out));
}

// A store of the schema before is shown as it is; the first challenge brings
// it up to date, and the challenges before carry no time.
TEST(StoreAsKept, StoreOfTheFirstSchemaOpens) {
  temp_dir_t dir;
  const fs::path db = dir.path / "hill.db";
  ASSERT_EQ(run_hill({"challenge", "--db", db.string(), "--seed", "2", "-r", "10", "examples/dwarf.red",
                      "examples/imp.red"}).status, 0);
  const std::string shown = run_hill({"show", "--db", db.string()}).out;
  ASSERT_EQ(query(db, "DROP INDEX challenge_batch; DROP INDEX challenge_submission; DROP INDEX submission_waiting; "
                      "DROP TABLE submission; DROP TABLE author; DROP TABLE pair_claim; ALTER TABLE challenge DROP COLUMN time; "
                      "ALTER TABLE kept_hill DROP COLUMN author_limit; "
                      "ALTER TABLE challenge DROP COLUMN kind; ALTER TABLE challenge DROP COLUMN batch; "
                      "ALTER TABLE challenge DROP COLUMN batch_index; ALTER TABLE challenge DROP COLUMN submission; "
                      "PRAGMA user_version = 2;"),
            "");
  EXPECT_EQ(run_hill({"show", "--db", db.string()}).out, shown);
  EXPECT_EQ(query(db, "PRAGMA user_version"), "2\n");
  EXPECT_EQ(run_hill({"challenge", "--db", db.string(), "examples/paper.red"}).status, 0);
  EXPECT_EQ(query(db, "PRAGMA user_version"), "3\n");
  EXPECT_EQ(query(db, "SELECT id, time IS NULL FROM challenge"), "1|1\n2|1\n3|0\n");
}

// The keeper takes members off by file or by digest: the others are ranked
// among themselves and keep their ages, and the dated log shows each
// challenge and removal; a warrior that is not a member is status 1.
TEST(StoreAsKept, KeeperRemovesAndLogs) {
  kept_hill_fixture_t hill;
  ASSERT_EQ(hill.second.status, 0) << hill.second.err;
  const std::string before = hill.show({"--format", "json"}).out;
  const nlohmann::json members = nlohmann::json::parse(before)["ranking"];
  ASSERT_EQ(members.size(), 3u);
  const std::string first = members[0]["file"], last = members[2]["file"];
  const run_result_t by_file = run_hill({"remove", "--db", hill.db, first}, hill.dir.path);
  EXPECT_EQ(by_file.status, 0) << by_file.err;
  EXPECT_EQ(by_file.out, "removed: " + std::string(members[0]["name"]) + " (" + first + ")\n");
  const std::string digest = query(hill.db, "SELECT hex(source_sha256) FROM warrior WHERE file = '" + last + "'");
  std::string lower = digest.substr(0, 64);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(run_hill({"remove", "--db", hill.db, lower}, hill.dir.path).status, 0);
  const run_result_t again = run_hill({"remove", "--db", hill.db, lower}, hill.dir.path);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "skirmond-hill remove: " + lower + " is not on the hill\n");
  const nlohmann::json after = nlohmann::json::parse(hill.show({"--format", "json"}).out)["ranking"];
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["name"], members[1]["name"]);
  EXPECT_EQ(after[0]["rank"], 1);
  EXPECT_EQ(after[0]["age"], members[1]["age"]);
  const run_result_t log = run_hill({"log", "--db", hill.db, "--format", "json"}, hill.dir.path);
  ASSERT_EQ(log.status, 0) << log.err;
  const nlohmann::json entries = nlohmann::json::parse(log.out);
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[6]["kind"], "removed");
  EXPECT_EQ(entries[6]["warrior"], std::string(members[0]["name"]) + " (" + first + ")");
  EXPECT_EQ(entries[7]["rank"], 2);  // its rank when it was taken off, of the two left
  for (const auto& e : entries) EXPECT_EQ(std::string(e["time"]).size(), 20u) << e;
}

}  // namespace
