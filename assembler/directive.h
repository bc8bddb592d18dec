// Comment directives: the ;redcode marker, the warrior's descriptive texts and
// the ;assert lines kept for the expansion pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skirmond {

struct asm_state_t;
struct warrior_t;

// Result of globalswitch_warrior for a ;redcode line.
inline constexpr std::int32_t redcode_line = -1;

// Handles one comment line. line is the whole line as read, position the index
// just after its opening semicolon. Fills name, author, date and version of the
// warrior, keeps an ;assert line (cut at its next semicolon) in lines[list] with
// a source record numbered line_no, and returns redcode_line when the keyword
// REDCODE stands directly after the semicolon; 0 for every other line.
std::int32_t globalswitch_warrior(asm_state_t& as, warrior_t& warrior, const char* line, std::size_t position,
                                  std::uint32_t line_no, int list);

}  // namespace skirmond
