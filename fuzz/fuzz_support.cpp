/*
 * Prints the broken invariant on standard error, then ends the process.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

void fuzz_fail(std::string_view what) {
  // A string_view need not end in a zero byte, so the length is passed along as the precision.
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}
