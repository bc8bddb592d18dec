#include "assembler/end_process.h"

#include <cstdlib>

// Kept alone in its file: a program that defines end_process itself never
// pulls this object from the library.
void end_process(int status) { std::exit(status); }
