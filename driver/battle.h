// The battle context: the settings, the driver's tables, every warrior's own
// p-space and the engine that plays the rounds on the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/isa.h"
#include "core/settings.h"
#include "core/warrior.h"
#include "engine/engine.h"
#include "engine/pspace.h"

namespace skirmond {

struct battle_t {
  settings_t settings;
  std::uint32_t nwarriors = 0;                // settings.warriors
  std::vector<const warrior_t*> warriors;      // by warrior, command-line order; set for a battle
  std::vector<field_t> positions;              // this round's load address by warrior; [0] is 0
  std::vector<field_t> starts;                 // this round's start address by slot
  std::uint32_t pspace_size = 0;
  std::vector<pspace_t*> saved_pspaces;        // by warrior
  std::vector<pspace_t*> pspaces;              // by slot, rotated every round
  std::vector<std::unique_ptr<pspace_t>> pspace_store;  // owns the p-spaces
  engine_t engine;
};

// Obtains every table of the battle for the settings: the driver's tables,
// one initialised p-space per warrior (its result cell holding coresize - 1)
// and the engine's buffers. False when any of them cannot be had.
[[nodiscard]] bool battle_alloc(battle_t& battle, const settings_t& settings);

// Every warrior's p-space as a new battle finds it: empty, with coresize - 1
// in its result cell, and the table by slot in warrior order.
void reset_pspaces(battle_t& battle);

}  // namespace skirmond
