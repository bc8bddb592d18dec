// The assembler's entry: one warrior source into one warrior image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/failure.h"

namespace skirmond {

struct asm_state_t;
struct warrior_t;

// Assembles the named file (an empty name reads standard input) into warrior,
// which must be freshly zeroed. Diagnostics go to the context's sink.
// Returns none on success, assembly_failed when an error was reported or the
// input could not be read (the image then has no code), and for an abandoned
// assembly why it was abandoned (as.abandoned): too_many_reports,
// out_of_memory or internal_error, also with no code.
[[nodiscard]] failure_kind assemble_warrior(asm_state_t& as, std::string_view file_name, warrior_t& warrior);

// Assembles source text held in memory as if it were read from a file.
[[nodiscard]] failure_kind assemble_warrior_text(asm_state_t& as, std::string_view source, warrior_t& warrior);

// Assembles from an open stream, which stays open. As standard input, the
// ;redcode state starts from and is left in as.stdin_state; otherwise it starts
// at 0. name is what a read error reports.
[[nodiscard]] failure_kind assemble_warrior_stream(asm_state_t& as, std::FILE* input, std::string_view name,
                                                   bool standard_input, warrior_t& warrior);

}  // namespace skirmond
