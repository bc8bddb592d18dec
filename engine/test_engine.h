// Test support: an engine with one p-space per slot, made by hand for a core
// size as a battle makes them (a cleared core, the p-spaces empty but for
// coresize - 1 in the result cell), so that the engine's tests need neither
// the driver nor the assembler.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "engine/engine.h"
#include "engine/pspace.h"

namespace skirmond::testing_support {

// A cell from its parts, and DAT.F with two direct fields.
inline insn_t cell(opcode op, modifier mod, mode am, field_t a, mode bm, field_t b) {
  return insn_t{a, b, pack_insn(op, mod, am, bm)};
}
inline insn_t data(field_t a, field_t b) { return cell(opcode::dat, modifier::f, mode::direct, a, mode::direct, b); }

// A cell as a test failure shows it.
inline std::string show(const insn_t& c) {
  std::ostringstream s;
  s << "{op " << insn_operation(c.packed) << " modes " << insn_amode(c.packed) << "," << insn_bmode(c.packed) << " a "
    << c.a << " b " << c.b << "}";
  return s.str();
}

struct test_engine_t {
  settings_t settings;
  engine_t engine;
  std::uint32_t pspace_size = 0;
  std::vector<std::unique_ptr<pspace_t>> pspace_store;
  std::vector<pspace_t*> pspaces;  // by slot
  buffer_t<sim_cell_t>& core = engine.core;

  explicit test_engine_t(std::uint32_t coresize, std::uint32_t nwarriors = 1, std::int32_t cycles = 80000,
                         std::uint32_t maxprocs = 8000) {
    settings.coresize = coresize;
    settings.warriors = nwarriors;
    settings.cycles = cycles;
    settings.maxprocs = maxprocs;
    EXPECT_TRUE(engine_alloc(engine, coresize, maxprocs, nwarriors));
    pspace_size = pspace_size_of(settings);
    for (std::uint32_t k = 0; k < nwarriors; ++k) {
      pspace_store.push_back(pspace_alloc(pspace_size));
      pspace_clear(*pspace_store.back());
      pspace_set(*pspace_store.back(), 0, static_cast<std::uint16_t>(coresize - 1));
      pspaces.push_back(pspace_store.back().get());
    }
    clear_core(engine);
  }

  // Plays a round; with early_end off it plays to the time-out or the last death.
  round_result_t play(const std::vector<field_t>& starts, bool early_end = true) {
    return play_round(engine, round_rules_t{settings.cycles, early_end}, starts, pspaces);
  }

  sim_step_t step(field_t pc, std::uint32_t slot = 0) { return sim_step(engine, *pspaces[slot], pc); }
};

}  // namespace skirmond::testing_support
