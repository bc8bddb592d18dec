// Where the warriors go in each round and in which order they move.
#pragma once

#include <cstdint>

namespace skirmond {

struct battle_t;

// Retries of one warrior's draw before posit steps back, and how often it may
// step back before it gives up: 84 conflicts are absorbed, the 85th gives up.
inline constexpr int posit_tries = 20;
inline constexpr int posit_restarts = 4;

// Fills positions for this round from the round random value r: warrior 0 at
// 0, every other at least minsep from every other around the core. Returns the
// advanced random value.
[[nodiscard]] std::int32_t compute_positions(battle_t& battle, std::int32_t r);

// Random placement of warriors 1 .. n-1 with bounded retries (three or more
// warriors). Returns 0 when all are placed, 1 when it gave up. r advances by
// every step taken.
[[nodiscard]] int posit(battle_t& battle, std::int32_t& r);

// A layout that cannot fail: sorted random offsets widened by rank * minsep,
// then shuffled. Takes 2 * (n - 1) steps of r.
void npos(battle_t& battle, std::int32_t& r);

// Rotates the order of play for round t: slot k gets warrior (t + k) mod n,
// its start address and its own p-space.
void set_starting_order(battle_t& battle, std::uint32_t t);

}  // namespace skirmond
