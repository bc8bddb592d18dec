// The table engine's handlers for a warrior alone. This file may keep its
// queue head in a register of its own (platform.h), so it says so before any
// include.
#define SKIRMOND_ENGINE_DUO_CHAIN_FILE
#include "engine/handlers_duo.h"

namespace skirmond {

constexpr sim_handler_set_t<sim_duo_handler_t> sim_lone_handlers = sim_make_set<sim_lone_chain_t>();

}  // namespace skirmond
