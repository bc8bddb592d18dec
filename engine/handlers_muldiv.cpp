// The table engine's handlers of MUL, MOD, DIV.
#include "engine/handlers.h"

namespace skirmond {

SIM_DEFINE_SLICE(mul)
SIM_DEFINE_SLICE(mod)
SIM_DEFINE_SLICE(div)

}  // namespace skirmond
