// Fuzzing entry for the command line: the input, split at its zero bytes, is
// the argument vector. It takes the program's path through the library: the
// command line is read, the battle's buffers are made, the warriors are
// assembled, then checked, and a shortened battle is played and its table
// formatted. Warrior names never reach the file system as given: each is
// mapped onto one of a few fixture files written once into a temporary
// directory, onto a file that is missing, or onto the directory itself.
#include <sanitizer/common_interface_defs.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/random.h"
#include "fuzz/fuzz_support.h"
#include "include/skirmond/command_line.h"
#include "include/skirmond/skirmond.h"

// A request the system refuses must come back as a failed allocation, not as
// a sanitizer report. The sanitizer writes the shadow of a whole block when it
// is freed, so a lazily granted block of gigabytes would cost a gigabyte of
// real memory here; above 512 MiB every request is refused instead, and the
// program's memory message is what such a command line reaches.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=512"; }

namespace {

using namespace skirmond;

constexpr const char* fixtures[] = {
    // The smallest warrior.
    ";redcode\n;name one cell\n;assert CORESIZE >= 2\nMOV.I $0, $1\nEND\n",
    // A bomber whose step follows the core size.
    ";redcode\n;name bomber\n;assert 1\nstep EQU (CORESIZE / 4 + 1)\n"
    "ORG top\nbomb DAT #0, #0\ntop ADD.AB #step, bomb\nMOV.I bomb, @bomb\nJMP top\nEND\n",
    // A splitter that reads every published setting and its own p-space.
    ";redcode\n;name reader\n;assert MAXLENGTH >= 1\n"
    "x EQU (MAXPROCESSES + MAXCYCLES + MINDISTANCE + WARRIORS + ROUNDS + PSPACESIZE)\n"
    "LDP.AB #0, r\nSPL 0, x\nSTP.B r, #1\nr JMP -2, <-10\n",
};
constexpr std::size_t fixture_count = std::size(fixtures);

// Steps of the engine a shortened battle may take, over all its rounds.
constexpr std::uint64_t step_budget = 40000;
constexpr std::uint32_t max_rounds = 3;

std::vector<std::string> fixture_paths;  // one per fixture, a missing file, a directory

std::string fixture_for(const std::string& name) {
  const std::size_t k = name.empty() ? 0 : static_cast<unsigned char>(name[0]) % fixture_paths.size();
  return fixture_paths[k];
}

// Fewer rounds and cycles, so no input runs for long; every other setting
// stays as the command line gave it.
settings_t shorten(settings_t s) {
  s.rounds = std::min(s.rounds, max_rounds);
  const std::uint64_t per_cycle = std::uint64_t{s.warriors} * std::max<std::uint32_t>(s.rounds, 1);
  const std::uint64_t cycles = std::max<std::uint64_t>(1, step_budget / per_cycle);
  if (static_cast<std::uint64_t>(s.cycles) > cycles) s.cycles = static_cast<std::int32_t>(cycles);
  return s;
}

// The program's exit statuses: success, a refusal, a failed or abandoned assembly.
void check_status(int status) {
  fuzz_check(status == 0 || status == 1 || status == 3 || status == -2, "exit status");
}

// The fixtures' directory (the last path) goes when the process ends.
void remove_fixtures() {
  std::error_code ignored;
  std::filesystem::remove_all(fixture_paths.back(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/skirmond-cli-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) fuzz_fail("no temporary directory");
  for (std::size_t k = 0; k < fixture_count; ++k) {
    const std::string path = std::string(dir) + "/w" + std::to_string(k) + ".red";
    std::ofstream(path) << fixtures[k];
    fixture_paths.push_back(path);
  }
  fixture_paths.push_back(std::string(dir) + "/missing.red");
  // A directory opens but cannot be read.
  fixture_paths.push_back(dir);
  atexit(remove_fixtures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = {"skirmond"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) args.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  discard_stream_t out;
  discard_stream_t err;
  command_line_t cl;
  if (const refusal_t r = parse_command_line(static_cast<int>(args.size()), argv.data(), cl); r.refused()) {
    check_status(exit_status(r.kind));
    fuzz_check(r.message.back() == '\n', "a refusal is a line");
    return 0;
  }
  if (cl.usage) {
    fuzz_check(cl.files.empty() && !usage_text().empty(), "usage only without warriors");
    return 0;
  }
  fuzz_check(cl.settings.warriors >= 1 && cl.settings.warriors == cl.files.size(),
             "the command line returns with the warriors counted");
  fuzz_check(!check_settings(cl.settings).refused(), "an accepted command line has valid settings");
  for (std::string& name : cl.files) name = fixture_for(name);
  cl.options.seed = seed_from_clock(20261222);
  cl.options.log = cl.round_log ? &out.stream : nullptr;

  // The buffers come before any assembly, as in the program; the warriors are
  // assembled under the settings the command line gave, the battle is played
  // under shortened ones.
  const settings_t played = shorten(cl.settings);
  battle_ptr battle = battle_create(played);
  if (!battle) return 0;

  std::vector<warrior_t> images;
  stdin_state_t stdin_state;
  for (const std::string& file : cl.files) {
    assembly_t a = assemble_file(file, cl.settings, &err.stream, &stdin_state);
    if (a.fatal()) {
      check_status(exit_status(a.kind, failed_in::assembler));
      return 0;
    }
    if (!a.assembled()) fuzz_check(a.warrior.code.empty(), "a failed assembly leaves no code");
    images.push_back(std::move(a.warrior));
  }

  std::vector<const warrior_t*> warriors;
  for (const warrior_t& w : images) warriors.push_back(&w);
  const battle_outcome_t outcome = battle_play(*battle, warriors, cl.options);
  if (outcome.refusal.refused()) {
    check_status(exit_status(outcome.refusal.kind));
    return 0;
  }
  const battle_result_t& result = outcome.result;
  const std::uint32_t n = result.warriors;
  fuzz_check(n == cl.settings.warriors && result.rounds == played.rounds, "the table covers the battle");
  fuzz_check(result.table.size() == std::size_t{n} * (n + 1), "the table's size");
  for (std::uint32_t k = 0; k < n; ++k) {
    std::int64_t rounds = 0;
    for (std::uint32_t j = 0; j <= n; ++j) rounds += result.count(k, j);
    fuzz_check(rounds == result.rounds, "every round is counted once per warrior");
  }
  const std::string text = format_results(result, cl.matrix);
  fuzz_check(!text.empty() && text.back() == '\n', "the results are whole lines");
  return 0;
}
