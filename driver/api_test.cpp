// The library through its public header only, as a user's program sees it.
#include "include/skirmond/skirmond.h"

#include "include/skirmond/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace skirmond {

namespace {

constexpr std::string_view imp_source = ";redcode\n;name Imp\n;author A. Writer\n;assert 1\nMOV 0, 1\n";
// ADD raises the B-field of the DAT, three cells on, by 4; MOV at offset 1 copies that DAT to the
// cell its B-field points at; JMP at offset 2 goes back to 0.
constexpr std::string_view dwarf_source =
    ";redcode\n;name Dwarf\n;assert 1\nADD #4, 3\nMOV 2, @2\nJMP -2\nDAT #0, #0\n";

// Assembles a source that must succeed and moves the warrior out of the result. The check is
// EXPECT because ASSERT cannot be used in a function that returns a value, so after a failure the
// test goes on with whatever warrior came back.
warrior_t assembled(std::string_view source, const settings_t& s) {
  assembly_t a = assemble(source, s, nullptr);
  EXPECT_EQ(a.kind, failure_kind::none);
  return std::move(a.warrior);
}

TEST(Api, AssemblyAsValues) {
  const settings_t s;
  std::ostringstream diagnostics;
  const assembly_t imp = assemble(imp_source, s, &diagnostics);
  EXPECT_EQ(imp.kind, failure_kind::none);
  EXPECT_EQ(imp.warrior.name, "Imp");
  EXPECT_EQ(imp.warrior.author, "A. Writer");
  ASSERT_EQ(imp.warrior.code.size(), 1u);
  EXPECT_EQ(insn_text(imp.warrior.code[0], s.coresize), "MOV.I $0, $1");
  EXPECT_EQ(diagnostics.str(), "");

  // The stream was just found empty, so the text searched below comes from this call. Dividing by
  // zero fails the assembly without being fatal, and the valid first line does not survive in the
  // warrior.
  const assembly_t bad = assemble("MOV 0, 1\nJMP 1/0\n", s, &diagnostics);
  EXPECT_EQ(bad.kind, failure_kind::assembly_failed);
  EXPECT_FALSE(bad.assembled() || bad.fatal());
  EXPECT_TRUE(bad.warrior.code.empty());
  EXPECT_NE(diagnostics.str().find("Number of errors: 1"), std::string::npos);

  // Nine distinct reports abandon the assembly; the caller learns why.
  std::string many = "MOV 0, 1\n";
  for (int i = 0; i < 12; ++i) many += "ROF\n";
  const assembly_t abandoned = assemble(many, s, nullptr);
  EXPECT_EQ(abandoned.kind, failure_kind::too_many_reports);
  EXPECT_TRUE(abandoned.fatal());
}

// What failed, as a kind no caller has to read from the text.
TEST(Api, AssemblyFailureKinds) {
  const settings_t s;
  std::string many = "MOV 0, 1\n";
  for (int i = 0; i < 12; ++i) many += "ROF\n";
  const struct {
    std::string_view source;
    failure_kind kind;
  } sources[] = {
      {imp_source, failure_kind::none},
      {"", failure_kind::no_code},
      {";redcode\n;name Nothing\n; only words\n", failure_kind::no_code},
      {"MOV 0, 1\nJMP 1/0\n", failure_kind::assembly_failed},
      {many, failure_kind::too_many_reports},
  };
  for (const auto& c : sources) {
    SCOPED_TRACE(c.source);
    const assembly_t a = assemble(c.source, s, nullptr);
    EXPECT_EQ(a.kind, c.kind);
    // A source that assembles to no instruction still counts as assembled, so callers must look at
    // kind to tell an empty warrior from a usable one.
    EXPECT_EQ(a.assembled(), c.kind == failure_kind::none || c.kind == failure_kind::no_code);
    EXPECT_EQ(a.os_error, 0);
  }

  // A file that cannot be opened or read is its own status, with the
  // system's error, and the assembler's words for it stay as they were.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("skirmond_api_kinds_" + std::to_string(getpid()));
  // The folder name holds the process id, which keeps test programs running side by side out of
  // each other's files. The stream that writes imp.red is a temporary, so it is flushed and closed
  // before assemble_file opens the file.
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "imp.red") << imp_source; }
  // Opening a folder for reading may succeed, so assemble_file asks whether the open file is a
  // directory and sets EISDIR itself; for the missing file it keeps the errno of fopen. Either one
  // turns assembly_failed into cannot_open.
  const struct {
    std::filesystem::path path;
    int os_error;
  } files[] = {
      {folder / "imp.red", 0},
      {folder / "missing.red", ENOENT},
      {folder, EISDIR},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.path);
    std::ostringstream diagnostics;
    const assembly_t a = assemble_file(c.path.string(), s, &diagnostics);
    EXPECT_EQ(a.os_error, c.os_error);
    EXPECT_EQ(a.kind, c.os_error == 0 ? failure_kind::none : failure_kind::cannot_open);
    EXPECT_FALSE(a.fatal());
  }
  std::ostringstream missing;
  (void)assemble_file((folder / "missing.red").string(), s, &missing);
  EXPECT_NE(missing.str().find("Unable to open file"), std::string::npos) << missing.str();
  std::filesystem::remove_all(folder);
  EXPECT_EQ(failure_kind_name(failure_kind::out_of_memory), "out_of_memory");
}

// The program's statuses: 1 for every refusal, the memory of a battle's
// buffers among them; 3 or -2 only where the assembler gave up.
TEST(Api, ExitStatusOfEachFailure) {
  const struct {
    failure_kind kind;
    failed_in where;
    int status;
  } cases[] = {
      {failure_kind::none, failed_in::refusal, 0},
      {failure_kind::none, failed_in::assembler, 0},
      {failure_kind::bad_options, failed_in::refusal, 1},
      {failure_kind::bad_warriors, failed_in::refusal, 1},
      {failure_kind::out_of_memory, failed_in::refusal, 1},
      {failure_kind::out_of_memory, failed_in::assembler, -2},
      {failure_kind::too_many_reports, failed_in::assembler, 3},
      {failure_kind::internal_error, failed_in::assembler, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(failure_kind_name(c.kind));
    // The kind none is tested first and gives 0 for either place. After that a refusal is 1
    // whatever the kind, and only the assembler's side looks at the kind again: out_of_memory is 1
    // in one row and -2 in the next.
    EXPECT_EQ(exit_status(c.kind, c.where), c.status);
  }
}

TEST(Api, RefusalKinds) {
  settings_t s;
  // With three rounds counted from 0, round 3 is the first that trace_round has to refuse.
  s.rounds = 3;
  const warrior_t imp = assembled(imp_source, s);
  const warrior_t nothing;
  const warrior_t* pair[] = {&imp, &imp};
  const warrior_t* empty_pair[] = {&imp, &nothing};
  // Two warriors 4000 apart need 2 * 4000 = 8000 cells, one more than this core has.
  settings_t small = s;
  small.minsep = 4000;
  small.coresize = 7999;
  command_line_t cl;
  const char* bad_option[] = {"skirmond", "-r", "x", "imp.red"};
  const struct {
    const char* name;
    refusal_t refusal;
    failure_kind kind;
  } cases[] = {
      {"option", parse_command_line(4, bad_option, cl), failure_kind::bad_options},
      {"settings", play_battle(pair, settings_t{.cycles = 0}, {}).refusal, failure_kind::bad_settings},
      {"no warrior", play_battle({}, s, {}).refusal, failure_kind::bad_settings},
      {"no code", play_battle(empty_pair, s, {}).refusal, failure_kind::bad_warriors},
      {"too large", play_battle(pair, small, {}).refusal, failure_kind::bad_warriors},
      {"round beyond", trace_round(pair, s, {}, 3, 10).refusal, failure_kind::bad_request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.refusal.refused());
    EXPECT_EQ(c.refusal.kind, c.kind);
    // The place is left to its default, which has to mean a refusal: as the assembler's failure,
    // bad_options would give 3.
    EXPECT_EQ(exit_status(c.refusal.kind), 1);
  }
  EXPECT_EQ(play_battle(pair, s, {}).refusal.kind, failure_kind::none);
}

TEST(Api, SettingsRefusals) {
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

// LDP and STP on every hill: only 94nop, which has no p-space, refuses them,
// in the assembly (naming the line and the hill) and in check_warriors (for
// an image made under other settings, naming the warrior and the cell).
TEST(Api, PspaceInstructionsAcrossHills) {
  const struct {
    const char* source;
    std::uint32_t line;
    const char* offset;
  } warriors[] = {
      {";assert 1\nJMP 1\nLDP.AB #0, $-1\n", 3, "LDP at offset 1"},
      {";assert 1\nSTP.B #1, #1\nJMP -1\n", 2, "STP at offset 0"},
  };
  for (const hill_settings_t& h : hill_table()) {
    for (const auto& w : warriors) {
      SCOPED_TRACE(std::string(h.name) + ": " + w.source);
      const assembly_t a = assemble(w.source, h.settings, nullptr);
      // Allowing p-space in a copy lets the image be made even for a hill that refuses it. The
      // other fields stay the hill's, so core size and maximum length still fit and only the
      // p-space rule can refuse the pair.
      settings_t with_pspace = h.settings;
      with_pspace.pspace_allowed = true;
      const warrior_t image = assembled(w.source, with_pspace);
      const warrior_t* pair[] = {&image, &image};
      const refusal_t checked = check_warriors(h.settings, pair);
      if (h.settings.pspace_allowed) {
        EXPECT_EQ(a.kind, failure_kind::none);
        EXPECT_FALSE(checked.refused()) << checked.message;
        continue;
      }
      EXPECT_EQ(a.kind, failure_kind::assembly_failed);
      ASSERT_EQ(a.reports.size(), 1u);
      EXPECT_TRUE(a.reports[0].is_error);
      EXPECT_EQ(a.reports[0].line, w.line);
      EXPECT_EQ(a.reports[0].message, "LDP and STP are not allowed: no p-space on hill " + std::string(h.name));
      // Both slots hold the same image and check_warriors walks them in order, so warrior 0 is
      // named. The hill is written out here, so a second hill without p-space would fail this
      // line.
      EXPECT_EQ(checked.message, "warrior 0 holds " + std::string(w.offset) +
                                     "; LDP and STP are not allowed: no p-space on hill 94nop\n");
      EXPECT_EQ(checked.kind, failure_kind::bad_warriors);
      settings_t battle = h.settings;
      battle.rounds = 2;
      EXPECT_EQ(play_battle(pair, battle, {}).refusal.message, checked.message);
    }
  }
  // Settings that are no hill's are named as such.
  settings_t other;
  other.pspace_allowed = false;
  other.coresize = 8192;
  EXPECT_EQ(assemble(warriors[1].source, other, nullptr).reports.at(0).message,
            "LDP and STP are not allowed: no p-space under these settings");
}

// An image longer than the maximum length is refused, whatever the
// separation, naming the warrior and both lengths; one of exactly that
// length plays.
TEST(Api, ImageLongerThanTheMaximumLength) {
  settings_t s;
  // The default separation of 100 would also be broken by an image of 101. At 1000 that rule
  // passes, and two warriors need 2 * 1000 = 2000 of the 8000 cells, so only the maximum length
  // can refuse.
  s.minsep = 1000;
  const warrior_t imp = assembled(imp_source, s);
  warrior_t longest = imp;
  // Copied from the Imp, so the core size and start stay valid while the code grows to exactly 100
  // instructions, then 101 in longer.
  longest.code.assign(100, imp.code[0]);
  warrior_t longer = longest;
  longer.code.push_back(imp.code[0]);
  const warrior_t* fits[] = {&imp, &longest};
  const warrior_t* too_long[] = {&imp, &longer};
  EXPECT_FALSE(check_warriors(s, fits).refused());
  const refusal_t r = check_warriors(s, too_long);
  EXPECT_EQ(r.message, "warrior 1 is 101 instructions long, longer than the maximum length 100\n");
  EXPECT_EQ(r.kind, failure_kind::bad_warriors);
  EXPECT_EQ(play_battle(too_long, s, {}).refusal.message, r.message);
}

// Two different battles at once on two threads, each with its own battle
// object, give what each gives alone.
TEST(Api, TwoBattlesAtOnce) {
  settings_t s;
  s.rounds = 30;
  const warrior_t imp = assembled(imp_source, s);
  const warrior_t dwarf = assembled(dwarf_source, s);
  battle_options_t o;
  o.fixed_position = 1234;
  // The log has to hold all 30 rounds to be compared below, so the battle may not end early.
  o.keep_log = true;
  o.early_end = false;
  const std::vector<const warrior_t*> first = {&imp, &dwarf};
  const std::vector<const warrior_t*> second = {&dwarf, &imp, &dwarf};
  const battle_outcome_t alone_first = play_battle(first, s, o);
  const battle_outcome_t alone_second = play_battle(second, s, o);

  // Each thread writes only its own outcome and the warriors are shared as const; the outcomes are
  // read after both joins, which make the threads' writes visible here.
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
  // battle_create sizes its tables by settings.warriors, which therefore has to match the two
  // warriors of first.
  battle_ptr battle = battle_create(s);
  ASSERT_TRUE(battle);
  const battle_outcome_t again = battle_play(*battle, first, o);
  EXPECT_EQ(battle_play(*battle, first, o).result.table, again.result.table);
  EXPECT_EQ(again.result.table, alone_first.result.table);
}

}  // namespace

}  // namespace skirmond
