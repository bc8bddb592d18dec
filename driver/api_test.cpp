// The library through its public header only, as a user's program sees it.
#include "include/skirmond/skirmond.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

namespace skirmond {

namespace {

// Both sources carry their name as a comment line, and the first test reads name and author back
// from the assembled warrior.
constexpr std::string_view imp_source = ";redcode\n;name Imp\n;author A. Writer\n;assert 1\nMOV 0, 1\n";
// Each pass adds 4 to the B-field of the DAT and copies that DAT through it: the first pass makes
// the field 4 and drops the copy at cell 3 + 4 = 7.
constexpr std::string_view dwarf_source =
    ";redcode\n;name Dwarf\n;assert 1\nADD #4, 3\nMOV 2, @2\nJMP -2\nDAT #0, #0\n";

warrior_t assembled(std::string_view source, const settings_t& s) {
  assembly_t a = assemble(source, s, nullptr);
  EXPECT_EQ(a.status, assembly_status::ok);
  // A member of a local is not moved on return unless asked, so without std::move the warrior
  // would be copied.
  return std::move(a.warrior);
}

TEST(Api, AssemblyAsValues) {
  const settings_t s;
  std::ostringstream diagnostics;
  const assembly_t imp = assemble(imp_source, s, &diagnostics);
  EXPECT_EQ(imp.status, assembly_status::ok);
  EXPECT_EQ(imp.warrior.name, "Imp");
  EXPECT_EQ(imp.warrior.author, "A. Writer");
  ASSERT_EQ(imp.warrior.code.size(), 1u);
  // The source names neither modifier nor modes, so the text also shows the defaults filled in: .I
  // and $.
  EXPECT_EQ(insn_text(imp.warrior.code[0], s.coresize), "MOV.I $0, $1");
  // Has to come before the next assembly, which reports its error into the same stream.
  EXPECT_EQ(diagnostics.str(), "");

  const assembly_t bad = assemble("MOV 0, 1\nJMP 1/0\n", s, &diagnostics);
  EXPECT_EQ(bad.status, assembly_status::failed);
  EXPECT_EQ(bad.code, 3);
  EXPECT_TRUE(bad.warrior.code.empty());
  EXPECT_NE(diagnostics.str().find("Number of errors: 1"), std::string::npos);

  // Nine distinct reports abandon the assembly; the caller gets a status.
  std::string many = "MOV 0, 1\n";
  for (int i = 0; i < 12; ++i) many += "ROF\n";
  const assembly_t abandoned = assemble(many, s, nullptr);
  EXPECT_EQ(abandoned.status, assembly_status::too_many_reports);
  EXPECT_TRUE(abandoned.fatal());
  EXPECT_EQ(abandoned.code, 3);
}

TEST(Api, SettingsRefusals) {
  // Each row changes one field and leaves the rest at their defaults, so the message can be tied
  // to that field; 65537 is the first core size past the limit.
  const struct {
    settings_t s;
    const char* message;
  } cases[] = {
      {{.coresize = 0}, "core size must be > 0\n"},
      {{.coresize = 65537}, "core size must be <= 65536\n"},
      {{.cycles = 0}, "cycles must be > 0\n"},
      {{.maxprocs = 0}, "max processes must be > 0\n"},
      {{.maxlen = -1}, "maximum warrior length must be > 0\n"},
      {{.minsep = 0}, "minimum warrior separation must be > 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(check_settings(c.s).message, c.message);
  }
  EXPECT_FALSE(check_settings(find_hill("94x")->settings).refused());
  EXPECT_EQ(find_hill("lp")->settings.maxprocs, 8u);
  EXPECT_EQ(find_hill("nothing"), nullptr);
}

// Two different battles at once on two threads, each with its own battle
// object, give what each gives alone.
TEST(Api, TwoBattlesAtOnce) {
  settings_t s;
  s.rounds = 30;
  const warrior_t imp = assembled(imp_source, s);
  const warrior_t dwarf = assembled(dwarf_source, s);
  battle_options_t o;
  // A fixed position makes the placements repeatable; the comparisons between separate runs rest
  // on that.
  o.fixed_position = 1234;
  o.keep_log = true;
  o.early_end = false;
  const std::vector<const warrior_t*> first = {&imp, &dwarf};
  // Names the dwarf image twice: one image stands for two warriors, and both threads read the same
  // two images.
  const std::vector<const warrior_t*> second = {&dwarf, &imp, &dwarf};
  const battle_outcome_t alone_first = play_battle(first, s, o);
  const battle_outcome_t alone_second = play_battle(second, s, o);

  // Each outcome is written by one thread and read only after both joins, so no lock is needed.
  battle_outcome_t a;
  battle_outcome_t b;
  std::thread one([&] { a = play_battle(first, s, o); });
  std::thread two([&] { b = play_battle(second, s, o); });
  one.join();
  two.join();
  EXPECT_EQ(a.result.table, alone_first.result.table);
  EXPECT_EQ(b.result.table, alone_second.result.table);
  ASSERT_EQ(a.result.log.size(), 30u);
  for (std::size_t t = 0; t < 30; ++t) EXPECT_EQ(a.result.log[t].left, alone_first.result.log[t].left);
  EXPECT_EQ(a.result.wins(0) + a.result.ties(0) + a.result.losses(0), 30);

  // A battle object serves battle after battle from a fresh start.
  s.warriors = 2;
  // The battle's tables are sized from the settings, so warriors is set to the length of first
  // beforehand.
  battle_ptr battle = battle_create(s);
  ASSERT_TRUE(battle);
  const battle_outcome_t again = battle_play(*battle, first, o);
  EXPECT_EQ(battle_play(*battle, first, o).result.table, again.result.table);
  EXPECT_EQ(again.result.table, alone_first.result.table);
}

}  // namespace

}  // namespace skirmond
