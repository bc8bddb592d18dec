// The benchmark mix: pairs of real warriors, each under its hill's settings,
// assembled by our assembler and played round after round from fixed
// positions. The same mix serves the timed benchmark, the instruction count
// under callgrind and the side-by-side comparison with an older engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/assemble.h"
#include "assembler/warrior.h"
#include "driver/battle.h"
#include "driver/place.h"
#include "engine/sim.h"

namespace bench {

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

// A round engine: sim_mw or another with its signature.
using engine_t = int (*)(battle_t&, std::span<const field_t>, std::span<std::int32_t>);

// One pair ready to play: its battle with the warriors converted, output
// and diagnostics discarded.
struct mix_arena_t {
  battle_t battle;
  std::ostringstream sink;
  std::int32_t random = 0;

  // Assembles and converts the pair's warriors; false (with the reason in
  // why) when a file cannot be assembled or the buffers cannot be had.
  [[nodiscard]] bool load(const pair_t& p, std::string& why) {
    battle.out = &sink;
    battle.err = &sink;
    battle.nwarriors = static_cast<std::uint32_t>(p.files.size());
    battle.coresize = p.coresize;
    battle.cycles = p.cycles;
    battle.maxprocs = p.maxprocs;
    battle.maxlen = p.maxlen;
    battle.minsep = p.minsep;
    battle.rounds = 1;
    if (sim_alloc_bufs(battle) != 1) {
      why = "the buffers could not be obtained";
      return false;
    }
    std::vector<std::unique_ptr<warrior_t>> images;
    std::vector<warrior_t*> table;
    for (const std::string& file : p.files) {
      images.push_back(std::make_unique<warrior_t>());
      if (assemble_warrior(battle, file, *images.back()) != 0 || images.back()->length <= 0) {
        why = "cannot assemble " + file;
        return false;
      }
      table.push_back(images.back().get());
    }
    convert_warrior(battle, table);
    for (std::uint32_t k = 0; k < battle.nwarriors; ++k) battle.saved_pspaces[k] = battle.pspaces[k];
    random = 1234567;
    return true;
  }

  // Plays round t: positions from the pair's own random sequence, the order
  // of play and the p-spaces rotated as the battle run does. Returns the
  // cycles the engine spent.
  std::uint64_t play(std::uint32_t t, engine_t engine) {
    sim_clear_core(battle);
    random = compute_positions(battle, random);
    for (std::uint32_t k = 0; k < battle.nwarriors; ++k) {
      const sim_warrior_t& w = battle.warriors[k];
      (void)sim_load_warrior(battle, battle.positions[k],
                             std::span<const insn_t>(w.code.data(), static_cast<std::size_t>(w.length)));
    }
    set_starting_order(battle, t);
    (void)engine(battle, battle.starting_order, battle.deaths);
    return battle.round_insns;
  }
};

}  // namespace bench
