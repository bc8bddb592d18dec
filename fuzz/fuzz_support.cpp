#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "assembler/end_process.h"

// Replaces the library's definition: the linker takes this one and never pulls
// the library's object, so an ordinary end of the program unwinds back to the
// fuzzing entry instead of ending the fuzzer.
void end_process(int status) { throw process_end_t{status}; }

void fuzz_fail(std::string_view what) {
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}
