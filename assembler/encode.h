// The encoding pass: parses every expanded line, evaluates its operands and
// writes the warrior image, with ORG, END, PIN and the length and start checks.
#pragma once

#include <cstdint>

namespace skirmond {

struct asm_state_t;
struct warrior_t;

// How far past the length limit the expansion pass keeps counting instruction
// lines before it stops: the count is then only reported, never encoded.
inline constexpr std::uint32_t insn_overrun_margin = 65536;

// The most instructions a warrior may have: the settings' maximum length, but
// never more than 65535, since label values are 16-bit.
[[nodiscard]] std::uint32_t insn_limit(const asm_state_t& as);

// Encodes lines[list] into the warrior's code, start, pin and pin_status.
void encode_warrior(asm_state_t& as, warrior_t& warrior, int list);

}  // namespace skirmond
