// Where the warriors go in each round and where each slot of play starts.
#pragma once

#include <cstdint>
#include <span>

#include "core/isa.h"
#include "core/settings.h"
#include "core/warrior.h"

namespace skirmond {

// Retries of one warrior's draw before random placement steps back, and how
// often it may step back before it gives up: 84 conflicts are absorbed, the
// 85th gives up.
inline constexpr int placement_tries = 20;
inline constexpr int placement_restarts = 4;

// This round's load address of every warrior (positions.size() of them), from
// the round random value r: warrior 0 at 0, every other at least minsep from
// every other around the core. Returns the advanced random value.
[[nodiscard]] std::int32_t place_warriors(const settings_t& settings, std::span<field_t> positions, std::int32_t r);

// Random placement of warriors 1 .. n-1 with bounded retries (three or more
// warriors). False when it gave up; r advances by every step taken.
[[nodiscard]] bool place_at_random(const settings_t& settings, std::span<field_t> positions, std::int32_t& r);

// A layout that cannot fail: sorted random offsets widened by rank * minsep,
// then shuffled. Takes 2 * (n - 1) steps of r.
void place_spread(const settings_t& settings, std::span<field_t> positions, std::int32_t& r);

// The order of play of round t: slot k is warrior (t + k) mod n and starts at
// that warrior's start address, reduced into the core.
void start_addresses(const settings_t& settings, std::span<const warrior_t* const> warriors,
                     std::span<const field_t> positions, std::uint32_t t, std::span<field_t> starts);

// The warrior that plays slot k of round t.
[[nodiscard]] inline std::uint32_t slot_warrior(std::uint32_t n, std::uint32_t t, std::uint32_t k) {
  return static_cast<std::uint32_t>((std::uint64_t{t} + k) % n);
}

}  // namespace skirmond
