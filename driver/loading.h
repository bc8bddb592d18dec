// Warrior loading: every named file assembled, converted into core cells and
// checked against the battle's limits.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "assembler/warrior.h"

struct battle_t;

inline constexpr std::string_view minSepTooSmallMsg = "minimum separation must be >= longest warrior\n";
inline constexpr std::string_view tooLargeMsg = "warriors too large to fit into core\n";

// Assembles every warrior file in command-line order into its own image; a
// file that does not assemble is reported on the output stream and left
// empty, and the next file is still assembled. The images live as long as
// the returned table.
[[nodiscard]] std::vector<std::unique_ptr<warrior_t>> assemble_warriors(battle_t& battle);

// Converts every image into the warrior table, once.
void convert_warriors(battle_t& battle, const std::vector<std::unique_ptr<warrior_t>>& images);

// Ends the process through panic when a warrior has no code, one is longer
// than minsep, or nwarriors * minsep exceeds the core.
void check_sanity(battle_t& battle);
