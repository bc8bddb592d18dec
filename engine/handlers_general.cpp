// The table engine's handlers for the chain of any number of warriors.
#include "engine/handlers_general.h"

namespace skirmond {

constexpr sim_handler_set_t<sim_handler_t> sim_general_handlers = sim_make_set<sim_general_chain_t>();

}  // namespace skirmond
