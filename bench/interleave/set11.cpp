// The interleaved chain's handlers of round 1, warrior 1.
#include "bench/interleave/chain.h"

namespace interleave {

constexpr sim_handler_set_t<il_handler_t> il_set11 = sim_make_set<il_chain_t<1, 1>>();

}  // namespace interleave
