// The one way the program ends itself from inside its libraries.
#pragma once

// Ends the process with status. The driver's fatal exit and usage text and the
// assembler's fatal diagnostics all come here once their streams are flushed,
// so a program that embeds the libraries (a fuzzing entry, say) can link its
// own definition in place of this one and turn the end of the process into an
// ordinary return.
[[noreturn]] void end_process(int status);
