// The table engine's handlers of LDP, STP.
#include "simulator/handlers.h"

SIM_DEFINE_SLICE(ldp)
SIM_DEFINE_SLICE(stp)
