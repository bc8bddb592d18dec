// The table engine's handlers of DJN, JMZ, JMN.
#include "engine/handlers.h"

namespace skirmond {

SIM_DEFINE_SLICE(djn)
SIM_DEFINE_SLICE(jmz)
SIM_DEFINE_SLICE(jmn)

}  // namespace skirmond
