// Battles of real warriors from the public hills, played with each hill's
// settings and compared byte for byte with the recorded outputs in golden/.
// Any change to the assembler or the engine that alters a single placement,
// instruction or cycle count shows up here. Set SKIRMOND_GOLDEN_UPDATE=1 to
// record the outputs anew (only after checking that the change is intended).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>

#include "tests/harness.h"
#include "tests/warriors_required.h"

namespace {

constexpr int golden_rounds = 100;

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The hill settings as options: coresize, cycles, maxprocs, maxlen, minsep.
std::map<std::string, std::vector<std::string>> read_hills(const std::filesystem::path& path) {
  std::map<std::string, std::vector<std::string>> hills;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    const auto f = split_tabs(line);
    if (f.size() < 6) continue;
    hills[f[0]] = {"-s", f[1], "-c", f[2], "-p", f[3], "-l", f[4], "-d", f[5]};
  }
  return hills;
}

// Every line of a full table must add up to the rounds played.
void expect_rows_sum(const std::string& table, std::size_t warriors) {
  std::istringstream lines(table);
  std::size_t rows = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream numbers(line);
    long sum = 0;
    std::size_t count = 0;
    for (long v; numbers >> v; ++count) sum += v;
    if (count != warriors + 1) continue;  // a round log line
    EXPECT_EQ(sum, golden_rounds) << line;
    ++rows;
  }
  EXPECT_EQ(rows, warriors);
}

TEST(Golden, RealWarriorsWithHillSettings) {
  const std::filesystem::path shared = warriors_dir(source_dir() / ".." / "shared" / "warriors");
  if (!std::filesystem::exists(shared / "hills.tsv")) {
    if (warriors_required()) FAIL() << warriors_missing(shared) << ", and they are required here";
    GTEST_SKIP() << warriors_missing(shared);
  }
  const auto hills = read_hills(shared / "hills.tsv");
  const std::filesystem::path golden = source_dir() / "tests" / "golden";
  const bool update = std::getenv("SKIRMOND_GOLDEN_UPDATE") != nullptr;

  std::ifstream cases(golden / "cases.tsv");
  int played = 0;
  for (std::string line; std::getline(cases, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = split_tabs(line);
    ASSERT_GE(f.size(), 5u) << line;
    SCOPED_TRACE(f[0]);
    ASSERT_TRUE(hills.count(f[1])) << "unknown hill " << f[1];
    std::vector<std::string> args = hills.at(f[1]);
    args.insert(args.end(), {"-r", std::to_string(golden_rounds), "-F", f[2], "-m"});
    for (std::size_t k = 3; k < f.size(); ++k) args.push_back((shared / f[k]).string());
    const std::size_t warriors = f.size() - 3;

    // Once as an optimiser runs it, once with the round log, which plays every
    // round to its end and shows the cycles each one took.
    for (const bool log : {false, true}) {
      SCOPED_TRACE(log ? "with the round log" : "without the round log");
      std::vector<std::string> run_args = args;
      if (log) run_args.insert(run_args.begin(), "-1");
      const run_result_t r = run_skirmond(run_args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      expect_rows_sum(r.out, warriors);
      const std::filesystem::path file = golden / (f[0] + (log ? ".log" : ".txt"));
      if (update) {
        std::ofstream(file, std::ios::binary) << r.out;
        continue;
      }
      EXPECT_EQ(r.out, read_file(file));
      // Every round on the calling thread, and the rounds spread over threads.
      for (const char* threads : {"SKIRMOND_THREADS=1", "SKIRMOND_THREADS=3"}) {
        SCOPED_TRACE(threads);
        const run_result_t t = run_skirmond(run_args, std::nullopt, {}, 0, {threads});
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(t.out, r.out);
      }
    }
    ++played;
  }
  EXPECT_GT(played, 0);
}

// Random pairs and triples of hill warriors under their hills' settings,
// with the round log: one thread and several print the same bytes.
TEST(Golden, ThreadsPrintWhatOneThreadPrints) {
  const std::filesystem::path shared = warriors_dir(source_dir() / ".." / "shared" / "warriors");
  if (!std::filesystem::exists(shared / "hills.tsv")) {
    if (warriors_required()) FAIL() << warriors_missing(shared) << ", and they are required here";
    GTEST_SKIP() << warriors_missing(shared);
  }
  const auto hills = read_hills(shared / "hills.tsv");
  std::vector<std::pair<std::string, std::filesystem::path>> pool;
  for (const auto& [hill, options] : hills) {
    if (!std::filesystem::is_directory(shared / hill)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(shared / hill)) {
      if (entry.path().extension() == ".red") pool.emplace_back(hill, entry.path());
    }
  }
  if (pool.empty()) GTEST_SKIP() << "no hill folders under " << shared;
  std::sort(pool.begin(), pool.end());
  std::uint32_t r = 12345;
  const auto pick = [&r, &pool]() -> const auto& {
    r = r * 1103515245u + 12345u;
    return pool[(r >> 8) % pool.size()];
  };
  for (int trial = 0; trial < 12; ++trial) {
    const auto& first = pick();
    std::vector<std::string> args = hills.at(first.first);
    args.insert(args.end(), {"-1", "-m", "-r", "24", "-F", std::to_string(150 + trial * 37), first.second.string()});
    const int others = trial % 3 == 2 ? 2 : 1;
    for (int k = 0; k < others; ++k) {
      const auto* other = &pick();
      while (other->first != first.first) other = &pick();
      args.push_back(other->second.string());
    }
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const run_result_t one = run_skirmond(args, std::nullopt, {}, 0, {"SKIRMOND_THREADS=1"});
    const run_result_t many = run_skirmond(args, std::nullopt, {}, 0, {"SKIRMOND_THREADS=4"});
    EXPECT_EQ(one.status, many.status);
    EXPECT_EQ(one.err, many.err);
    EXPECT_EQ(one.out, many.out);
  }
}

}  // namespace
