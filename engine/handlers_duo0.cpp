// The table engine's handlers for warrior 0 of the two-warrior chain.
#include "engine/handlers_duo.h"

namespace skirmond {

constexpr sim_handler_set_t<0> sim_duo0_handlers = sim_make_set<0>();

}  // namespace skirmond
