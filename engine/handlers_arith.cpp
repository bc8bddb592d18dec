// The table engine's handlers of ADD, SUB.
#include "engine/handlers.h"

namespace skirmond {

SIM_DEFINE_SLICE(add)
SIM_DEFINE_SLICE(sub)

}  // namespace skirmond
