// The interleaved chain's handlers of round 0, warrior 1.
#include "bench/interleave/chain.h"

namespace interleave {

constexpr sim_handler_set_t<il_handler_t> il_set01 = sim_make_set<il_chain_t<0, 1>>();

}  // namespace interleave
