// The hill a store keeps: its challenges and what it shows. Each is a call
// on a store and values, with nothing of the command line, so that any
// command (skirmond-hill challenge and show, a server) plays and shows it
// the same way.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page.h"
#include "ranking.h"
#include "round_robin.h"
#include "store.h"

namespace skirmond_hill {

// The hill as it stands: its members (oldest first) with their digests and
// ages, and every pair among them.
struct hill_state_t {
  kept_hill_t hill;
  run_t run;
  std::vector<digest_t> digests;
  std::vector<std::int32_t> ages;
};

// The reasons a challenge's options differ from the kept hill's ("core size
// 800 where the hill has 8000; seed 2 where ..."), empty when none; only the
// options given are compared.
struct options_given_t {
  bool settings = true, rounds = true, seed = true, size = true;
};
std::string differences(const kept_hill_t& kept, const kept_hill_t& given, const options_given_t& given_options);

enum class challenge_status {
  recorded,        // played and recorded
  already_member,  // the challenger is on the hill: nothing played
  other_options,   // another process started the hill meanwhile with other options
  pair_refused,    // a pair could not be played
  store_failed,    // the store could not be read or written
};

// The challenger's result against one member.
struct opponent_result_t {
  digest_t digest{};
  std::string name, author, file;
  std::int32_t wins = 0, losses = 0, ties = 0;
  double score = 0;
};

// What came of one challenge.
struct challenge_result_t {
  challenge_status status = challenge_status::recorded;
  std::int64_t id = 0;                // the challenge's number
  std::int32_t rank = 0;              // the challenger's rank in it
  std::size_t warriors = 0;           // the members it played, and itself
  std::string pushed_off;             // "name (file)" of the warrior pushed off, or empty
  std::vector<standing_t> standings;  // as recorded, the hill after it in rank order
  std::string error;                  // why, unless recorded or already a member
  double score = 0;                   // the challenger's
  bool entered = false;               // the challenger is a member after it
  bool recorded_before = false;       // a command's challenger found recorded already
  std::vector<opponent_result_t> against;  // its numbers against each member, in the challenge's rank order
};

// A challenge's result as JSON (a submission's result).
nlohmann::ordered_json result_json(const challenge_result_t& r);

// Plays `challenger` against every member of `hill` (only the pairs the store
// lacks), ranks the hill with it, pushes off the lowest past the hill's size
// and records the challenge; `hill` is the store's kept hill, or the one the
// first challenge starts. A challenge another process recorded meanwhile
// makes it play again against the hill as it then stands (its pairs are
// kept, so only those against the newcomer are played).
//
// The challenge is recorded with its origin: a command's challenger already
// recorded under its origin is not played again (its recorded result is
// given, `recorded_before`), and a submission's state and result are written
// with the challenge, in one transaction. A trial plays and records nothing
// (its `id` is 0).
challenge_result_t challenge(store_t& store, const kept_hill_t& hill, const entry_t& challenger, unsigned jobs,
                             bool progress, challenge_origin_t origin = {}, bool trial = false);

// Takes a member off the hill ("withdrawn" by its author, "removed" by the
// keeper): the members who stay are ranked among themselves and keep their
// ages. False with `error` set when the store fails, with `error` empty when
// the warrior is not a member.
bool remove_member(store_t& store, const kept_hill_t& hill, const digest_t& member, const std::string& kind,
                   std::string& error);

// A member's entry from its stored source, assembled under the hill's
// settings.
bool entry_of(const stored_warrior_t& w, const sk::settings_t& settings, entry_t& e, std::string& error);

// The hill as `show` prints it: the members, their ranking among themselves
// and the history, and the page of it.
struct shown_hill_t {
  hill_state_t state;
  ranking_t ranking;
  hill_history_t history;
  std::string title;
  page_t page() const { return {state.run, ranking, title, &history}; }
};

// Reads the kept hill from the store, playing any pair among its members the
// store lacks (as after a change of the results' version). False, with the
// reason in `error`, when the store could not be read or written.
bool show(store_t& store, const kept_hill_t& hill, unsigned jobs, shown_hill_t& shown, std::string& error);

}  // namespace skirmond_hill
