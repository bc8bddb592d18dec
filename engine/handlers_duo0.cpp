// The table engine's handlers for warrior 0 of the two-warrior chain. This
// file may keep both queue heads in registers of their own (platform.h), so
// it says so before any include.
#define SKIRMOND_ENGINE_DUO_CHAIN_FILE
#include "engine/handlers_duo.h"

namespace skirmond {

constexpr sim_handler_set_t<sim_duo_handler_t> sim_duo0_handlers = sim_make_set<sim_duo_chain_t<0>>();

}  // namespace skirmond
