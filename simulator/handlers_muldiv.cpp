// The table engine's handlers of MUL, MOD, DIV.
#include "simulator/handlers.h"

SIM_DEFINE_SLICE(mul)
SIM_DEFINE_SLICE(mod)
SIM_DEFINE_SLICE(div)
