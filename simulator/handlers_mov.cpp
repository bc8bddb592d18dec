// The table engine's handlers of MOV.
#include "simulator/handlers.h"

SIM_DEFINE_SLICE(mov)
