// Fuzzing entry for the command line: the input, split at its zero bytes, is
// the argument vector. Start-up runs as the program runs it (defaults, the
// arguments, every buffer of the battle), then the warriors are loaded and
// checked and a shortened battle is played. Warrior names never reach the
// file system as given: each is mapped onto one of a few fixture files
// written once into a temporary directory, onto a file that is missing, or
// onto the directory itself.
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

#include "driver/args.h"
#include "driver/battle.h"
#include "driver/init.h"
#include "driver/loading.h"
#include "driver/run.h"
#include "fuzz/fuzz_support.h"
#include "simulator/sim.h"

// A request the system refuses must come back as a failed allocation, not as
// a sanitizer report. The sanitizer writes the shadow of a whole block when it
// is freed, so a lazily granted block of gigabytes would cost a gigabyte of
// real memory here; above 512 MiB every request is refused instead, and the
// program's memory message is what such a command line reaches.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=512"; }

namespace {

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
void shorten(battle_t& battle) {
  battle.rounds = std::min(battle.rounds, max_rounds);
  const std::uint64_t per_cycle = std::uint64_t{battle.nwarriors} * std::max<std::uint32_t>(battle.rounds, 1);
  const std::uint64_t cycles = std::max<std::uint64_t>(1, step_budget / per_cycle);
  if (static_cast<std::uint64_t>(battle.cycles) > cycles) battle.cycles = static_cast<std::int32_t>(cycles);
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
  battle_t battle;
  battle.out = &out.stream;
  battle.err = &err.stream;
  try {
    set_defaults(battle);
    battle.seed = seed_from_clock(20261222);
    readargs(battle, static_cast<int>(args.size()), argv.data());
    fuzz_check(battle.nwarriors >= 1 && battle.nwarriors == battle.warrior_files.size(),
               "readargs returns with the warriors counted");
    for (std::string& name : battle.warrior_files) name = fixture_for(name);
    if (sim_alloc_bufs(battle) == 0) return 0;
    const auto images = assemble_warriors(battle);
    convert_warriors(battle, images);
    check_sanity(battle);
    shorten(battle);
    run_battle(battle);
    const std::uint32_t n = battle.nwarriors;
    for (std::uint32_t k = 0; k < n; ++k) {
      std::int64_t rounds = 0;
      for (std::uint32_t j = 0; j <= n; ++j) rounds += battle.results[k * (n + 1) + j];
      fuzz_check(rounds == battle.rounds, "every round is counted once per warrior");
    }
    sim_free_bufs(battle);
  } catch (const process_end_t& end) {
    fuzz_check(end.status == 0 || end.status == 1 || end.status == 3 || end.status == -2, "exit status");
  }
  return 0;
}
