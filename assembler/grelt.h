// The assembler's entry: one warrior source into one warrior image.
#pragma once

#include <cstdint>
#include <string_view>

struct battle_t;
struct warrior_t;

// Assembles the named file (an empty name reads standard input) into warrior,
// which must be freshly zeroed. Diagnostics go to the battle's error stream.
// Returns 0 on success, 3 when an error was reported or the input could not be
// read; after 3 the image has length 0 and no code.
[[nodiscard]] std::int32_t assemble_warrior(battle_t& battle, std::string_view file_name, warrior_t& warrior);
