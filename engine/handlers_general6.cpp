// The table engine's handlers of set 6 of the chain of three warriors or more.
#define SKIRMOND_ENGINE_GENERAL_CHAIN_FILE
#include "engine/handlers_general.h"

namespace skirmond {

constexpr sim_handler_set_t<sim_handler_t> sim_general6_handlers = sim_make_set<sim_general_chain_t<6>>();

}  // namespace skirmond
