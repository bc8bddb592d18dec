// The control's handlers of warrior 0: records in memory, one round.
#include "bench/interleave/chain.h"

namespace interleave {

constexpr sim_handler_set_t<il_handler_t> il_alone0 = sim_make_set<il_alone_chain_t<0>>();

}  // namespace interleave
