// The table engine's handlers for the chain of any number of warriors.
#include "engine/handlers.h"

namespace skirmond {

constexpr sim_handler_set_t<sim_general> sim_general_handlers = sim_make_set<sim_general>();

}  // namespace skirmond
