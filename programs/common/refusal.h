// How skirmond and skirmond-view end on a refused battle or an assembler that
// gave up: the library's words on the stream it chose, and its exit status.
#pragma once

#include <skirmond/skirmond.h>

namespace skirmond_programs {

// The refusal's message on standard error, after what standard output holds;
// gives the status the program ends with.
int report_refusal(const skirmond::refusal_t& refusal);

// For an assembly the run cannot go on after (fatal()): the assembler's own
// words on standard output when it failed inside, and the status the
// program ends with.
int report_fatal_assembly(const skirmond::assembly_t& assembly);

}  // namespace skirmond_programs
