#include "engine/engine.h"

#include <algorithm>
#include <cstring>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/settings.h"
#include "engine/handlers.h"
#include "engine/pspace.h"
#include "engine/round.h"

namespace skirmond {

namespace {

// a * b + c in size_t, false on overflow.
[[nodiscard]] bool size_product(std::size_t a, std::size_t b, std::size_t c, std::size_t& result) {
  if (b != 0 && a > (SIZE_MAX - c) / b) return false;
  result = a * b + c;
  return true;
}

}  // namespace

sim_core_t sim_core_of(const engine_t& engine) {
  const std::uint32_t size = engine.coresize;
  return {engine.core.data(), size, reduce_magic(size), static_cast<field_t>(2u % size)};
}

bool engine_alloc(engine_t& engine, std::uint32_t coresize, std::uint32_t maxprocs, std::uint32_t nwarriors) {
  engine = engine_t();
  // A core a field cannot address, or a queue that holds no process, cannot be built.
  if (coresize == 0 || coresize > max_coresize || maxprocs == 0) return false;
  std::size_t queue_entries = 0;
  // The core's buffer has the table engine's frame before it and the cells
  // past its end; the queue's has room past its end for the two-warrior chain.
  bool ok = buffer_alloc(engine.core, coresize, sim_past_end_cells, sim_frame_cells);
  ok = size_product(nwarriors, maxprocs, 1, queue_entries) &&
       buffer_alloc(engine.process_queue, queue_entries, sim_queue_spare) && ok;
  ok = table_alloc(engine.slots, nwarriors) && ok;
  ok = table_alloc(engine.deaths, nwarriors) && ok;
  if (!ok) {
    engine = engine_t();
    return false;
  }
  for (std::size_t i = 0; i < sim_past_end_cells; ++i) {
    engine.core[coresize + i] = sim_cell_t{0, 0, static_cast<std::uint16_t>(0x4000 + i)};
  }
  sim_frame_fill(engine.core.data());
  engine.coresize = coresize;
  engine.maxprocs = maxprocs;
  engine.nwarriors = nwarriors;
  return true;
}

// DAT.F $0, $0 is the all-zero cell, so the core clears as one block: rounds
// that end early spend much of their time here, and a block clear takes a
// fraction of a loop of cell stores.
static_assert(std::is_trivially_copyable_v<sim_cell_t>);
void clear_core(engine_t& engine) { std::memset(engine.core.data(), 0, engine.core.size() * sizeof(sim_cell_t)); }

void load_warrior(engine_t& engine, std::uint32_t address, std::span<const insn_t> cells) {
  const std::uint32_t size = engine.coresize;
  sim_cell_t* const core = engine.core.data();
  std::uint32_t d = address < size ? address : address % size;
  for (const insn_t& cell : cells) {
    // The step relies on every field of core lying below the core size.
    assert(cell.a < size && cell.b < size);
    core[d] = sim_cell_t{cell.a, cell.b, static_cast<std::uint16_t>(cell.packed & packed_mask)};
    d = core_wrap(d + 1, size);
  }
}

sim_step_t sim_step(engine_t& engine, pspace_t& pspace, field_t pc) {
  return sim_exec(sim_core_of(engine), pc, pspace);
}

round_result_t play_round_plain(engine_t& engine, const round_rules_t& rules,
                                std::span<const field_t> starting_order, std::span<pspace_t* const> pspaces) {
  return sim_play_plain(engine, rules, starting_order, pspaces,
                        [](const engine_warrior_t&, field_t, const sim_cell_t&, const operand_t&, const operand_t&,
                           const sim_step_t&, bool) {});
}

}  // namespace skirmond
