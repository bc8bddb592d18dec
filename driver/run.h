// The battle run: the rounds from the first random value to the printed table.
#pragma once

struct battle_t;

// Keeps the p-space table as sim_alloc_bufs made it, one per warrior, before
// the first round rotates the engine's table.
void save_pspaces(battle_t& battle);

// Loads every warrior into the cleared core at its position of this round.
void load_warriors(battle_t& battle);

// Plays every round and prints the result table. Requires loaded, converted
// and checked warriors.
void run_battle(battle_t& battle);
