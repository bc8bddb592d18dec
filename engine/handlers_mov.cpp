// The table engine's handlers of MOV.
#include "engine/handlers.h"

namespace skirmond {

SIM_DEFINE_SLICE(mov)

}  // namespace skirmond
