// The result table: per warrior, the rounds it survived by number of
// survivors, and the rounds it died; and the round log line.
#pragma once

struct battle_t;

// Sets every counter of the result table to 0.
void clear_results(battle_t& battle);

// Counts the round just played from cell 0 of each warrior's own p-space, and
// finishes the round log line when the log is on.
void accumulate_results(battle_t& battle);

// Prints the table: two lines of wins and ties for a two-warrior battle, the
// full table for -m, a single warrior or three and more.
void output_results(battle_t& battle);
