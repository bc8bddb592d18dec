// The table engine's handlers of DJN, JMZ, JMN.
#include "simulator/handlers.h"

SIM_DEFINE_SLICE(djn)
SIM_DEFINE_SLICE(jmz)
SIM_DEFINE_SLICE(jmn)
