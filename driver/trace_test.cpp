// The recorded round against the battle: the same outcome and budget as the
// round log shows, and a record complete enough to rebuild the core and every
// process queue from the core as loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "include/skirmond/command_line.h"
#include "include/skirmond/skirmond.h"
#include "tests/warriors_required.h"

namespace skirmond {
namespace {

const std::filesystem::path source = SKIRMOND_SOURCE_DIR;

std::vector<warrior_t> assemble_all(const std::vector<std::string>& files, const settings_t& s) {
  std::vector<warrior_t> out;
  for (const std::string& f : files) {
    assembly_t a = assemble_file(f, s, nullptr);
    EXPECT_EQ(a.kind, failure_kind::none) << f;
    out.push_back(std::move(a.warrior));
  }
  return out;
}

std::vector<const warrior_t*> pointers(const std::vector<warrior_t>& ws) {
  std::vector<const warrior_t*> p;
  for (const warrior_t& w : ws) p.push_back(&w);
  return p;
}

// Replays the record: every cycle's pc must be the front of its slot's queue,
// the writes laid over the loaded core must give the final core, and the
// deaths must be the warriors whose queues ran dry.
void expect_replays(const round_trace_t& t) {
  ASSERT_FALSE(t.log.capped);
  std::vector<insn_t> core = t.initial_core;
  std::vector<std::deque<field_t>> queues(t.warriors);
  for (std::uint32_t k = 0; k < t.warriors; ++k) queues[k].push_back(t.starts[k]);
  std::vector<std::uint32_t> died;
  std::uint32_t from = 0;
  for (std::size_t i = 0; i < t.log.steps.size(); ++i) {
    const trace_step_t& s = t.log.steps[i];
    auto& q = queues[s.slot];
    ASSERT_FALSE(q.empty()) << "cycle " << i;
    ASSERT_EQ(q.front(), s.pc) << "cycle " << i;
    q.pop_front();
    if (s.kind != trace_kind::die) q.push_back(s.next);
    if (s.kind == trace_kind::split) q.push_back(s.spawn);
    if (s.kind == trace_kind::die && q.empty()) died.push_back(t.slot_warrior[s.slot]);
    for (; from < s.writes_end; ++from) core[t.log.writes[from].address] = t.log.writes[from].cell;
  }
  EXPECT_EQ(died, t.deaths);
  for (std::size_t a = 0; a < core.size(); ++a) {
    ASSERT_EQ(core[a].packed, t.final_core[a].packed) << "cell " << a;
    ASSERT_EQ(core[a].a, t.final_core[a].a) << "cell " << a;
    ASSERT_EQ(core[a].b, t.final_core[a].b) << "cell " << a;
  }
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

// The first round of every golden battle, recorded, ends as the round log
// (recorded with early end off) says: cycles, budget left, position, outcome.
TEST(Trace, GoldenFirstRoundsMatchTheRoundLog) {
  const std::filesystem::path shared = warriors_dir(source / ".." / "shared" / "warriors");
  if (!std::filesystem::exists(shared / "hills.tsv")) {
    if (warriors_required()) FAIL() << warriors_missing(shared);
    GTEST_SKIP() << warriors_missing(shared);
  }
  std::map<std::string, std::vector<std::string>> hills;
  {
    std::ifstream in(shared / "hills.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      const auto f = split_tabs(line);
      if (f.size() >= 6) hills[f[0]] = {"-s", f[1], "-c", f[2], "-p", f[3], "-l", f[4], "-d", f[5]};
    }
  }
  std::ifstream cases(source / "tests" / "golden" / "cases.tsv");
  int checked = 0;
  for (std::string line; std::getline(cases, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = split_tabs(line);
    SCOPED_TRACE(f[0]);
    ASSERT_TRUE(hills.count(f[1]));
    std::vector<std::string> args = {"skirmond", "-1", "-r", "100", "-F", f[2]};
    args.insert(args.end(), hills.at(f[1]).begin(), hills.at(f[1]).end());
    for (std::size_t k = 3; k < f.size(); ++k) args.push_back((shared / f[k]).string());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    command_line_t cl;
    ASSERT_FALSE(parse_command_line(static_cast<int>(argv.size()), argv.data(), cl).refused());
    const std::vector<warrior_t> ws = assemble_all(cl.files, cl.settings);
    const round_trace_t t = trace_round(pointers(ws), cl.settings, cl.options, 0, 1u << 22);
    ASSERT_FALSE(t.refusal.refused()) << t.refusal.message;

    std::ifstream log(source / "tests" / "golden" / (f[0] + ".log"));
    std::string first;
    std::getline(log, first);
    EXPECT_EQ(format_round(t.record), first + "\n");
    expect_replays(t);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Any round of a battle, with and without early end, with p-space carried
// from round to round, and the cap on the cycles kept.
TEST(Trace, RoundsMatchTheBattle) {
  struct case_t {
    std::vector<std::string> files;
    bool early_end;
  };
  const std::vector<case_t> cases = {
      {{"dwarf.red", "paper.red"}, true},
      {{"scanner.red", "paper.red", "dwarf.red"}, false},
      {{"twominds.red", "scanner.red"}, true},
  };
  for (const case_t& c : cases) {
    settings_t s;
    s.rounds = 6;
    s.cycles = 20000;
    std::vector<std::string> files;
    for (const std::string& f : c.files) files.push_back((source / "examples" / f).string());
    SCOPED_TRACE(files[0]);
    const std::vector<warrior_t> ws = assemble_all(files, s);
    battle_options_t o;
    o.seed = 1234;
    o.early_end = c.early_end;
    o.keep_log = true;
    o.threads = 1;
    const battle_outcome_t battle = play_battle(pointers(ws), s, o);
    ASSERT_FALSE(battle.refusal.refused());
    for (const std::uint32_t round : {0u, 3u, 5u}) {
      SCOPED_TRACE(round);
      const round_trace_t t = trace_round(pointers(ws), s, o, round, 1u << 22);
      ASSERT_FALSE(t.refusal.refused());
      EXPECT_EQ(format_round(t.record), format_round(battle.result.log[round]));
      expect_replays(t);

      const round_trace_t capped = trace_round(pointers(ws), s, o, round, 100);
      EXPECT_TRUE(capped.log.capped);
      EXPECT_EQ(capped.log.steps.size(), 100u);
      EXPECT_EQ(format_round(capped.record), format_round(t.record));
      EXPECT_EQ(capped.deaths, t.deaths);
    }
  }
}

TEST(Trace, RefusesARoundBeyondTheBattle) {
  settings_t s;
  s.rounds = 2;
  const std::vector<warrior_t> ws = assemble_all({(source / "examples" / "imp.red").string()}, s);
  const round_trace_t t = trace_round(pointers(ws), s, {}, 2, 10);
  EXPECT_EQ(t.refusal.message, "round 3 is beyond the battle's 2 rounds\n");
  EXPECT_EQ(t.refusal.kind, failure_kind::bad_request);
}

}  // namespace
}  // namespace skirmond
