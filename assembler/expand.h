// The expansion pass: labels, EQU text macros, FOR/ROF repetition, CURLINE,
// concatenation and ;assert checks, turning kept source lines into the lines
// the encoding pass encodes.
#pragma once

#include <cstdint>
#include <string_view>

#include "assembler/asm_state.h"

namespace skirmond {

struct asm_state_t;

// Where expand_text stands on a line: the label position (start of a line, after
// labels) or the operand position (instruction operands, FOR counts, ;assert
// conditions; the argument of ORG, END and PIN). A mode of at most
// mode_labels reads as the label position, anything above as operands.
inline constexpr std::int32_t mode_start = 0;
inline constexpr std::int32_t mode_labels = 1;
inline constexpr std::int32_t mode_operands = 2;
inline constexpr std::int32_t mode_argument = 4;

// What a call of expand_text left for its caller.
inline constexpr std::int32_t expand_dropped = -1;   // dropped after a diagnostic, or skipped FOR/ROF
inline constexpr std::int32_t expand_equ = 2;        // an EQU line was handled
inline constexpr std::int32_t expand_emit = 3;       // the output holds a complete line
inline constexpr std::int32_t expand_for = 5;        // a FOR line was handled
inline constexpr std::int32_t expand_rof = 6;        // a ROF in the label position, nothing skipped

// Nested expand_text calls (EQU texts inside EQU texts, FOR blocks inside FOR blocks,
// operands after an opcode) allowed before a line gets bufferOverflowErr; real
// warriors stay below a dozen.
inline constexpr std::uint32_t max_expansion_depth = 200;

// Tokens the expansion pass and the automaton together may read in one
// assembly: a fixed allowance plus a share per instruction the length limit
// admits. A source that needs more (nested FOR blocks repeating billions of
// lines, exponential EQU texts) ends with bufferOverflowErr and stops both
// passes. Real warriors read at most a few tens of thousands.
inline constexpr std::uint64_t base_assembly_work = std::uint64_t{1} << 22;
inline constexpr std::uint64_t work_per_instruction = 256;

// FOR counts above this are refused with badExprErr: counters are 16-bit.
inline constexpr std::int32_t max_for_count = 65535;

// Labels that may wait for one definition.
inline constexpr std::uint32_t max_pending_labels = 7;

// Processes text from its start in mode, appending to out, and returns the
// final mode or one of the expand_ results above.
std::int32_t expand_text(asm_state_t& as, const char* text, text_buf_t& out, std::int32_t mode);

// Appends a finished line (a copy of text, with its source record) to the list
// the expansion pass fills.
void emit_line(asm_state_t& as, std::string_view text, const src_line_t* src);

// Charges one token to the work bound of the assembly. False once the bound
// is spent; the first time, bufferOverflowErr is reported on the current line
// and the expansion pass stops.
[[nodiscard]] bool charge_work(asm_state_t& as);

}  // namespace skirmond
