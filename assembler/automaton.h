// The instruction automaton: parses one expanded line into opcode, modifier,
// addressing modes and operand texts, resolving forward references, EQU names
// defined later and registers; and the rules that complete a parsed line.
#pragma once

#include <cstdint>

#include "core/isa.h"

namespace skirmond {

struct asm_state_t;
struct asm_insn_t;

// The automaton's states: 0 opcode, 1 after the opcode, 2 modifier, 3 start of
// the A term, 4 A expression, 5 start of the B term, 6 B expression (also the
// single argument of ORG, END and PIN).
inline constexpr std::int32_t state_opcode = 0;
inline constexpr std::int32_t state_after_opcode = 1;
inline constexpr std::int32_t state_modifier = 2;
inline constexpr std::int32_t state_a_term = 3;
inline constexpr std::int32_t state_a_expr = 4;
inline constexpr std::int32_t state_b_term = 5;
inline constexpr std::int32_t state_b_expr = 6;

// Nested runs over substituted texts (labels, EQU texts naming EQU texts)
// allowed before the line gets bufferOverflowErr.
inline constexpr std::uint32_t max_substitution_depth = 200;

// The addressing mode a mode character names.
mode mode_code(char c);

// Parses text from state into cur_opcode, cur_modifier, the modes of slot,
// a_text and b_text. The caller prepares them (modifier none, modes direct,
// empty texts, status 0); diagnostics go against cur_line.
void automaton(asm_state_t& as, const char* text, std::int32_t state, asm_insn_t& slot);

// Completes a parsed instruction: Syntax error for an incomplete line, the
// one-operand forms of DAT, SPL, JMP and NOP, the default modifier, and the
// slot's op byte.
void complete_line(asm_state_t& as, asm_insn_t& slot);

}  // namespace skirmond
