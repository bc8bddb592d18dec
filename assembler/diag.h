// Assembler diagnostics: the one funnel every error and warning goes through.
#pragma once

#include <string_view>

#include "assembler/messages.h"

namespace skirmond {

struct asm_state_t;
struct line_t;

// Thrown by the assembler's fatal paths once their text is out, and caught
// only at the assembler's entry, which turns it into its status: the limit of
// distinct reports can be reached deep inside a substitution, and unwinding to
// the entry is what guarantees that nothing more is read, printed or kept.
struct asm_abort_t {};

// Reports msg (with "%s" replaced by argument) against line, or without a line
// when line is null. Counts every report, prints a (kind, line) pair only the
// first time, and abandons the assembly (fatal too_many_reports) after the
// ninth distinct pair. Sets status to 3 and msg_class to the report's class.
void asm_report(asm_state_t& as, const message_t& msg, const line_t* line, std::string_view argument = {});

// Out of memory: releases the working lists and prints notEnoughMemErr.
void asm_out_of_memory(asm_state_t& as);

// Internal consistency failure: keeps logicErr with the module name and
// number in internal_error (the caller prints it on standard output) and
// abandons the assembly.
[[noreturn]] void asm_logic_error(asm_state_t& as, int number);

// Writes text to the diagnostics sink, if there is one.
void asm_write(asm_state_t& as, std::string_view text);

}  // namespace skirmond
