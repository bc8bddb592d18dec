/*
 * Turns the named files into checked warriors in three steps: assemble each into its own image,
 * convert the images into the battle's table, then end the process if a warrior breaks the limits.
 */
#include "driver/loading.h"

#include <cstdint>
#include <string>

#include "assembler/grelt.h"
#include "driver/battle.h"
#include "driver/init.h"
#include "simulator/sim.h"

std::vector<std::unique_ptr<warrior_t>> assemble_warriors(battle_t& battle) {
  std::vector<std::unique_ptr<warrior_t>> images;
  images.reserve(battle.warrior_files.size());
  for (const std::string& file : battle.warrior_files) {
    // Added before assembling, so a file that fails keeps its place and later warriors keep their
    // command-line numbers.
    images.push_back(std::make_unique<warrior_t>());
    if (assemble_warrior(battle, file, *images.back()) != 0) {
      *battle.out << "can not load warrior '" << file << "'\n";
    }
  }
  return images;
}

void convert_warriors(battle_t& battle, const std::vector<std::unique_ptr<warrior_t>>& images) {
  std::vector<warrior_t*> table;
  table.reserve(images.size());
  for (const auto& image : images) table.push_back(image.get());
  convert_warrior(battle, table);
}

void check_sanity(battle_t& battle) {
  const std::uint32_t n = battle.nwarriors;
  // Runs over every warrior first, so missing code is reported before any separation message.
  for (std::uint32_t k = 0; k < n; ++k) {
    if (battle.warriors[k].length == 0) {
      panic(battle, "warrior " + std::to_string(k) + " has no code\n");
    }
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    if (battle.minsep < static_cast<std::uint32_t>(battle.warriors[k].length)) panic(battle, minSepTooSmallMsg);
  }
  // Formed in 64 bits so that a huge minsep cannot wrap into a small product.
  if (std::uint64_t{battle.coresize} < std::uint64_t{n} * battle.minsep) panic(battle, tooLargeMsg);
}
