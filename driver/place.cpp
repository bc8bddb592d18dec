/*
 * Chooses the load addresses for a round and the order of play. Warrior 0 stays at 0; a second
 * warrior takes one draw, while three or more go through posit, with npos taking over when posit
 * gives up. The random value runs through all of them, so every step taken shifts what is drawn
 * later.
 */
#include "driver/place.h"

#include <utility>

#include "driver/battle.h"
#include "driver/random.h"

namespace skirmond {

namespace {

// The draw of one position from the random value, taken as unsigned.
field_t draw_position(const battle_t& battle, std::int32_t r) {
  // Keeps minsep free on both sides of warrior 0: 8000 and 100 give 7801 choices, 100 to 7900.
  // Needs coresize >= 2 * minsep, or the unsigned span becomes 0 or wraps.
  const std::uint32_t span = battle.settings.coresize - 2 * battle.settings.minsep + 1;
  return static_cast<field_t>(battle.settings.minsep + static_cast<std::uint32_t>(r) % span);
}

}  // namespace

std::int32_t compute_positions(battle_t& battle, std::int32_t r) {
  battle.positions[0] = 0;
  if (battle.nwarriors == 2) {
    battle.positions[1] = draw_position(battle, r);
    r = rng(r);
  } else if (battle.nwarriors >= 3) {
    if (posit(battle, r) != 0) npos(battle, r);
  }
  return r;
}

int posit(battle_t& battle, std::int32_t& r) {
  const std::uint32_t n = battle.nwarriors;
  const auto minsep = static_cast<std::int32_t>(battle.settings.minsep);
  std::uint32_t w = 1;
  int tries = posit_tries;
  int restarts = posit_restarts;
  while (w < n) {
    r = rng(r);
    battle.positions[w] = draw_position(battle, r);
    std::uint32_t m = 1;
    for (; m < w; ++m) {
      const std::int32_t d = static_cast<std::int32_t>(battle.positions[w]) -
                             static_cast<std::int32_t>(battle.positions[m]);
      // No wrap-around test is needed: the way round through address 0 is at least 2 * minsep
      // long.
      if (d < minsep && -d < minsep) break;
    }
    if (m == w) {
      ++w;
    } else if (restarts == 0) {
      // Reached at conflict 4 * (20 + 1) + 1 = 85, since each restart takes 20 tries and one more
      // conflict.
      return 1;
    } else if (tries > 0) {
      --tries;
    } else {
      --restarts;
      tries = posit_tries;
      w = m;
    }
  }
  return 0;
}

void npos(battle_t& battle, std::int32_t& r) {
  const std::uint32_t n = battle.nwarriors;
  // Free cells plus one: 1000 cells with 7 warriors at 120 leave offsets 0 to 160.
  const std::uint32_t room = battle.settings.coresize - n * battle.settings.minsep + 1;
  field_t* pos = battle.positions.data();
  for (std::uint32_t k = 1; k < n; ++k) {
    r = rng(r);
    const auto v = static_cast<field_t>(static_cast<std::uint32_t>(r) % room);
    std::uint32_t j = k;
    while (j > 1 && pos[j - 1] >= v) {
      pos[j] = pos[j - 1];
      --j;
    }
    pos[j] = v;
  }
  for (std::uint32_t k = 1; k < n; ++k) pos[k] = static_cast<field_t>(pos[k] + k * battle.settings.minsep);
  for (std::uint32_t k = 1; k < n; ++k) {
    r = rng(r);
    // The last pass has a single choice but still takes its step of r.
    const std::uint32_t j = k + static_cast<std::uint32_t>(r) % (n - k);
    std::swap(pos[k], pos[j]);
  }
}

void set_starting_order(battle_t& battle, std::uint32_t t) {
  const std::uint32_t n = battle.nwarriors;
  for (std::uint32_t k = 0; k < n; ++k) {
    // 64 bits keep t + k from wrapping.
    const std::uint32_t i = static_cast<std::uint32_t>((std::uint64_t{t} + k) % n);
    const std::uint32_t address =
        (battle.positions[i] + static_cast<std::uint32_t>(battle.warriors[i]->start)) % battle.settings.coresize;
    battle.starting_order[k] = static_cast<field_t>(address);
    battle.pspaces[k] = battle.saved_pspaces[i];
  }
}

}  // namespace skirmond
