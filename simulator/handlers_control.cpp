// The table engine's handlers of DAT, SPL, JMP, NOP.
#include "simulator/handlers.h"

SIM_DEFINE_SLICE(dat)
SIM_DEFINE_SLICE(spl)
SIM_DEFINE_SLICE(jmp)
SIM_DEFINE_SLICE(nop)
