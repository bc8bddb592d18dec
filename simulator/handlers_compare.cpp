// The table engine's handlers of SEQ, SNE, SLT.
#include "simulator/handlers.h"

SIM_DEFINE_SLICE(seq)
SIM_DEFINE_SLICE(sne)
SIM_DEFINE_SLICE(slt)
