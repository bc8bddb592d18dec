// The benchmark mix: pairs of real warriors, each under its hill's settings,
// assembled by our assembler and played round after round from fixed
// positions. The same mix serves the timed benchmark, the instruction count
// under callgrind and the side-by-side comparison with an older engine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/asm_state.h"
#include "assembler/assemble.h"
#include "core/settings.h"
#include "core/warrior.h"
#include "driver/battle.h"
#include "driver/place.h"
#include "driver/run.h"
#include "engine/engine.h"

namespace bench {

using namespace skirmond;

// One pair of the mix: the warrior files and the settings of their hill.
struct pair_t {
  std::string name;
  std::vector<std::string> files;
  std::uint32_t coresize = 8000;
  std::int32_t cycles = 80000;
  std::uint32_t maxprocs = 8000;
  std::int32_t maxlen = 100;
  std::uint32_t minsep = 100;
};

// The settings of the hills the mix draws from.
inline pair_t on_hill(std::string name, const std::string& hill, std::vector<std::string> files) {
  pair_t p{std::move(name), std::move(files)};
  if (hill == "tiny") {
    p.coresize = 800, p.cycles = 8000, p.maxprocs = 800, p.maxlen = 20, p.minsep = 20;
  } else if (hill == "lp") {
    p.maxprocs = 8, p.maxlen = 200, p.minsep = 200;
  }
  return p;
}

// The mix from the shared warrior corpus beside the source tree, or from the
// project's own examples when the corpus is absent.
inline std::vector<pair_t> mix_pairs(const std::filesystem::path& source_dir) {
  const std::filesystem::path shared = source_dir / ".." / "shared" / "warriors";
  if (std::filesystem::exists(shared / "hills.tsv")) {
    const auto at = [&shared](const char* f) { return (shared / f).string(); };
    return {
        // A replicator against a stone.
        on_hill("94nop_npaper_bluefunk", "94nop", {at("94nop/npaper.red"), at("94nop/bluefunk.red")}),
        // A scanner against a replicator.
        on_hill("94nop_cpscanner_npaper", "94nop", {at("94nop/cpscanner.red"), at("94nop/npaper.red")}),
        // A quick-scan into an incendiary bomber against one booting papers.
        on_hill("94nop_torch_silking", "94nop", {at("94nop/torch.red"), at("94nop/silking.red")}),
        // Two p-space switchers.
        on_hill("94_brainwash_ajax", "94", {at("94/brainwash.red"), at("94/ajax.red")}),
        // A few-process paper against twin bombers.
        on_hill("lp_paperlpII_fbomber", "lp", {at("lp/paperlpII.red"), at("lp/fbomber.red")}),
        // A scanner against a stone in the tiny core.
        on_hill("tiny_freezer4_tinyuninvited", "tiny", {at("tiny/freezer4.red"), at("tiny/tinyuninvited.red")}),
    };
  }
  const std::filesystem::path ex = source_dir / "examples";
  const auto at = [&ex](const char* f) { return (ex / f).string(); };
  return {
      on_hill("paper_dwarf", "94nop", {at("paper.red"), at("dwarf.red")}),
      on_hill("scanner_paper", "94nop", {at("scanner.red"), at("paper.red")}),
      on_hill("twominds_dwarf", "94", {at("twominds.red"), at("dwarf.red")}),
      on_hill("scanner_imp", "94nop", {at("scanner.red"), at("imp.red")}),
  };
}

// A sample of n battles of k warriors each drawn from one hill of the
// shared corpus (the hill first, then k different warriors of it), under
// that hill's settings, from a fixed seed so that every run draws the same.
// Empty when the corpus is absent.
inline std::vector<pair_t> sample_pairs(const std::filesystem::path& source_dir, std::uint32_t n, std::uint32_t k) {
  const std::filesystem::path shared = source_dir / ".." / "shared" / "warriors";
  std::vector<pair_t> out;
  if (!std::filesystem::exists(shared / "hills.tsv")) return out;
  const std::vector<std::string> hills = {"94nop", "94", "tiny", "lp", "94x"};
  std::vector<std::vector<std::string>> files(hills.size());
  for (std::size_t h = 0; h < hills.size(); ++h) {
    for (const auto& e : std::filesystem::directory_iterator(shared / hills[h])) {
      if (e.path().extension() == ".red") files[h].push_back(e.path().string());
    }
    std::sort(files[h].begin(), files[h].end());
  }
  std::uint64_t seed = 0x2545F4914F6CDD1Dull;
  const auto draw = [&seed](std::size_t below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>((seed >> 33) % below);
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t h = draw(hills.size());
    if (files[h].size() < k) continue;
    std::vector<std::string> chosen;
    std::string name = hills[h];
    while (chosen.size() < k) {
      const std::string& f = files[h][draw(files[h].size())];
      if (std::find(chosen.begin(), chosen.end(), f) != chosen.end()) continue;
      chosen.push_back(f);
      name += "_" + std::filesystem::path(f).stem().string();
    }
    pair_t p = on_hill(std::to_string(i) + "_" + name, hills[h], std::move(chosen));
    if (hills[h] == "94x") p.coresize = 55440, p.cycles = 500000, p.maxprocs = 10000, p.maxlen = 200, p.minsep = 200;
    out.push_back(std::move(p));
  }
  return out;
}

// A round engine: play_round or another with its signature.
using round_engine_t = round_result_t (*)(engine_t&, const round_rules_t&, std::span<const field_t>,
                                          std::span<pspace_t* const>);

// One pair ready to play: its battle with the warriors assembled, diagnostics
// discarded.
struct mix_arena_t {
  battle_t battle;
  std::vector<std::unique_ptr<warrior_t>> images;
  std::ostringstream sink;
  std::int32_t random = 0;

  // Makes the battle's buffers and assembles the pair's warriors under its
  // settings; false (with the reason in why) when a file cannot be assembled
  // or the buffers cannot be had.
  [[nodiscard]] bool load(const pair_t& p, std::string& why) {
    settings_t s;
    s.warriors = static_cast<std::uint32_t>(p.files.size());
    s.coresize = p.coresize;
    s.cycles = p.cycles;
    s.maxprocs = p.maxprocs;
    s.maxlen = p.maxlen;
    s.minsep = p.minsep;
    s.rounds = 1;
    if (!battle_alloc(battle, s)) {
      why = "the buffers could not be obtained";
      return false;
    }
    battle.warriors.clear();
    for (const std::string& file : p.files) {
      asm_state_t as;
      as.settings = s;
      as.diagnostics = &sink;
      images.push_back(std::make_unique<warrior_t>());
      if (assemble_warrior(as, file, *images.back()) != failure_kind::none || images.back()->code.empty()) {
        why = "cannot assemble " + file;
        return false;
      }
      battle.warriors.push_back(images.back().get());
    }
    for (std::uint32_t k = 0; k < battle.nwarriors; ++k) battle.saved_pspaces[k] = battle.pspaces[k];
    random = 1234567;
    return true;
  }

  // Plays round t: positions from the pair's own random sequence, the order
  // of play and the p-spaces rotated as the battle run does. Returns the
  // cycles the engine spent.
  std::uint64_t play(std::uint32_t t, round_engine_t engine) {
    const std::uint32_t n = battle.nwarriors;
    clear_core(battle.engine);
    random = place_warriors(battle.settings, battle.positions, random);
    load_warriors(battle.engine, battle.warriors, battle.positions);
    start_addresses(battle.settings, battle.warriors, battle.positions, t, battle.starts);
    for (std::uint32_t k = 0; k < n; ++k) battle.pspaces[k] = battle.saved_pspaces[slot_warrior(n, t, k)];
    const round_rules_t rules{battle.settings.cycles, true};
    const round_result_t r = engine(battle.engine, rules, battle.starts, battle.pspaces);
    for (std::uint32_t k = 0; k < n; ++k) pspace_set(*battle.pspaces[k], 0, slot_outcome(r, k));
    return r.instructions;
  }
};

}  // namespace bench
