// The assembler's entry: one warrior source into one warrior image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

struct battle_t;
struct warrior_t;

// The ;redcode state standard input carries from one assembly to the next: 0
// before the first ;redcode line of the stream, 1 once a ;redcode line ended
// the previous warrior (the next warrior has begun). Several warriors can so
// be read from standard input one after another.
extern std::uint8_t stdinstart;

// Assembles the named file (an empty name reads standard input) into warrior,
// which must be freshly zeroed. Diagnostics go to the battle's error stream.
// Returns 0 on success, 3 when an error was reported or the input could not be
// read; after 3 the image has length 0 and no code.
[[nodiscard]] std::int32_t assemble_warrior(battle_t& battle, std::string_view file_name, warrior_t& warrior);

// Assembles source text held in memory as if it were read from a file.
[[nodiscard]] std::int32_t assemble_warrior_text(battle_t& battle, std::string_view source, warrior_t& warrior);

// Assembles from an open stream, which stays open. As standard input, the
// ;redcode state starts from and is left in stdinstart; otherwise it starts
// at 0. name is what a read error reports.
[[nodiscard]] std::int32_t assemble_warrior_stream(battle_t& battle, std::FILE* input, std::string_view name,
                                                   bool standard_input, warrior_t& warrior);
