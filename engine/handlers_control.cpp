// The table engine's handlers of DAT, SPL, JMP, NOP.
#include "engine/handlers.h"

namespace skirmond {

SIM_DEFINE_SLICE(dat)
SIM_DEFINE_SLICE(spl)
SIM_DEFINE_SLICE(jmp)
SIM_DEFINE_SLICE(nop)

}  // namespace skirmond
