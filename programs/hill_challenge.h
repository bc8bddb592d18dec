// skirmond-hill challenge and skirmond-hill show: a hill of its own, kept in
// the store (hill_store.h). A challenger plays every member once, the hill is
// ranked with it, and past the hill's size the lowest is pushed off. The
// server (hill_serve.h) plays its submissions through the same calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hill.h"
#include "hill_report.h"
#include "hill_store.h"

namespace skirmond_hill {

// The program's main for `challenge ...`, `show ...`, `remove ...` and
// `log ...`; argv[0] is the subcommand.
int kept_hill_main(int argc, char** argv);

// The hill as it stands: its members (oldest first) and every pair among
// them, from the store (pairs it lacks, as after a change of the results'
// version, are played and kept).
struct hill_state_t {
  kept_hill_t hill;
  run_t run;
  std::vector<digest_t> digests;
  std::vector<std::int32_t> ages;
};

// A member's entry from its stored source, assembled under the hill's
// settings.
bool entry_of(const stored_warrior_t& w, const sk::settings_t& settings, entry_t& e, std::string& error);
bool load_hill(store_t& store, const kept_hill_t& h, hill_state_t& state, std::string& error);
void round_robin_pairs(run_t& run);
// The hill's ranking (with each member's age) and its history.
report_t hill_report(const hill_state_t& state);
bool add_history(store_t& store, const hill_state_t& state, report_t& report, std::string& error);
// The hill as `show --format json` prints it.
nlohmann::ordered_json hill_json(const hill_state_t& state, const report_t& report);

// The challenger's result against one member.
struct opponent_result_t {
  digest_t digest{};
  std::string name, author, file;
  std::int32_t wins = 0, losses = 0, ties = 0;
  double score = 0;
};

struct challenge_outcome_t {
  std::int64_t id = 0;       // the challenge's number; 0 for a trial
  std::int32_t rank = 0;     // the challenger's rank in it
  std::size_t ranked = 0;    // the warriors ranked in it
  double score = 0;          // the challenger's
  std::string left;          // "name (file)" of the warrior pushed off, or empty
  bool entered = false;      // the challenger is a member after it
  bool recorded_before = false;  // found recorded already (a command run again)
  std::vector<standing_t> standings;
  std::vector<opponent_result_t> against;  // in the members' rank order before it
};

enum class challenge_end {
  recorded,        // played and recorded (or, for a trial, played)
  member_already,  // the challenger's source is a member's
  refused,         // a pair could not be played (the reason in `error`)
  other_options,   // another process started the hill with other options (the differences in `error`)
  failed,          // the store could not be read or written (the reason in `error`)
};

// Plays `challenger` against every member of the hill (the pairs the store
// lacks only), ranks the hill with it and records the challenge with its
// origin, unless `trial`. A challenge recorded by another process meanwhile
// makes it play again against the hill as it now stands. A command's
// challenger already recorded under its origin is not played again: its
// recorded outcome is given.
challenge_end play_challenge(store_t& store, const kept_hill_t& hill, const entry_t& challenger, unsigned jobs,
                             bool progress, challenge_origin_t origin, bool trial, challenge_outcome_t& out,
                             std::string& error);
// A challenge's outcome as JSON (the submission's result).
nlohmann::ordered_json outcome_json(const challenge_outcome_t& outcome);

// Takes a member off the hill ("withdrawn" by its author, "removed" by the
// keeper): the members who stay are ranked among themselves and keep their
// ages. False with `error` set when the store fails, with `error` empty when
// the warrior is not a member.
bool remove_member(store_t& store, const kept_hill_t& hill, const digest_t& member, const std::string& kind,
                   std::string& error);

}  // namespace skirmond_hill
