// The table engine's handlers of ADD, SUB.
#include "simulator/handlers.h"

SIM_DEFINE_SLICE(add)
SIM_DEFINE_SLICE(sub)
