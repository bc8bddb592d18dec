// The table engine's handlers for warrior 1 of the two-warrior chain.
#include "engine/handlers_duo.h"

namespace skirmond {

constexpr sim_handler_set_t<1> sim_duo1_handlers = sim_make_set<1>();

}  // namespace skirmond
