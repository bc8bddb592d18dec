// The table engine's handlers of LDP, STP.
#include "engine/handlers.h"

namespace skirmond {

SIM_DEFINE_SLICE(ldp)
SIM_DEFINE_SLICE(stp)

}  // namespace skirmond
