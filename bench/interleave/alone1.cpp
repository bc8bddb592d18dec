// The control's handlers of warrior 1: records in memory, one round.
#include "bench/interleave/chain.h"

namespace interleave {

constexpr sim_handler_set_t<il_handler_t> il_alone1 = sim_make_set<il_alone_chain_t<1>>();

}  // namespace interleave
