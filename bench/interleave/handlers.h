// An experiment beside the engine, not part of it: the two-warrior chain
// with the cycles of two independent rounds alternating in one thread, so
// that the jump that ends one round's handler goes to the other round's next
// handler, whose cell and table entry were known a whole handler earlier.
// Each round keeps its records in the frame before its own cells, as the
// engine's two-warrior chain does; a handler receives its own round's cells
// and process and the other round's, and passes them on swapped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/handlers.h"

namespace interleave {

using namespace skirmond;

using il_handler_t = void (*)(sim_cell_t* cells, std::size_t size, std::size_t pc, sim_cell_t* other,
                              std::size_t other_pc, std::uint64_t left);
using il_table_t = std::array<il_handler_t, sim_table_size>;

// Every handler of round r (0 or 1) and warrior k, by packed word.
extern il_table_t il_tables[2][2];
// The table a handler of round r and warrior k jumps through: the other
// round's, for the warrior due there next; set for each chain.
extern const il_handler_t* il_next[2][2];

// The control's handlers, by warrior (chain.h).
extern il_table_t il_alone_tables[2];

// Fills il_tables (once, before the first chain).
void il_fill_tables();

// The handler sets, one file each so that they compile in parallel.
extern const sim_handler_set_t<il_handler_t> il_set00, il_set01, il_set10, il_set11, il_alone0, il_alone1;

}  // namespace interleave
