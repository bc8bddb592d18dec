// The table engine's handlers of SEQ, SNE, SLT.
#include "engine/handlers.h"

namespace skirmond {

SIM_DEFINE_SLICE(seq)
SIM_DEFINE_SLICE(sne)
SIM_DEFINE_SLICE(slt)

}  // namespace skirmond
