/*
 * Sets up and resets the memory a battle object holds. battle_create makes a battle_t and lets
 * battle_alloc size its tables by settings.warriors, create one p-space per warrior and obtain the
 * engine's buffers; running out of memory at any step gives a null pointer. reset_pspaces needs
 * every p-space in place, so battle_alloc calls it after its loop.
 */
#include "driver/battle.h"

#include <new>

#include "include/skirmond/skirmond.h"

namespace skirmond {

void reset_pspaces(battle_t& battle) {
  for (std::uint32_t k = 0; k < battle.nwarriors; ++k) {
    pspace_t& p = *battle.pspace_store[k];
    pspace_clear(p);
    pspace_set(p, 0, static_cast<std::uint16_t>(battle.settings.coresize - 1));
    battle.pspaces[k] = &p;
  }
}

bool battle_alloc(battle_t& battle, const settings_t& settings) {
  const std::uint32_t n = settings.warriors;
  battle.settings = settings;
  battle.nwarriors = n;
  battle.pspace_size = pspace_size_of(settings);
  bool ok = table_alloc(battle.positions, n);
  ok = table_alloc(battle.starts, n) && ok;
  ok = table_alloc(battle.saved_pspaces, n) && ok;
  ok = table_alloc(battle.pspaces, n) && ok;
  ok = table_alloc(battle.pspace_store, n) && ok;
  if (!ok) return false;
  for (std::uint32_t k = 0; k < n; ++k) {
    battle.pspace_store[k] = pspace_alloc(battle.pspace_size);
    if (!battle.pspace_store[k]) return false;
  }
  reset_pspaces(battle);
  return engine_alloc(battle.engine, settings.coresize, settings.maxprocs, n);
}

void battle_deleter_t::operator()(battle_t* battle) const noexcept { delete battle; }

battle_ptr battle_create(const settings_t& settings) {
  battle_ptr battle(new (std::nothrow) battle_t);
  if (!battle) return nullptr;
  // On either failing return battle_ptr deletes the half-built battle, with whatever tables it
  // already owns.
  try {
    if (!battle_alloc(*battle, settings)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return battle;
}

}  // namespace skirmond
