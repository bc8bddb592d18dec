// The one ranking of a round robin, from which the table, the CSV, the JSON,
// the page and a kept hill's challenge all read: each warrior's rounds summed
// over its pairs, its score, its rank, and each pair seen from both sides;
// and the rule by which a challenge pushes the lowest off a full hill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "round_robin.h"

namespace skirmond_hill {

// A warrior's rounds added up over some pairs.
struct tally_t {
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  std::int64_t ties = 0;
  std::int64_t rounds = 0;
  std::int64_t points = 0;  // 3 a win, 1 a tie: what the ranking orders by

  void add(std::int32_t won, std::int32_t lost, std::int32_t tied);
  // The hill's score: 3 points a win and 1 a tie, per 100 rounds, summed
  // over the opponents (every pair plays `rounds_a_pair`).
  double score(std::uint32_t rounds_a_pair) const;
  double win_pct() const;
  double loss_pct() const;
  double tie_pct() const;
};

// One pair's numbers seen from one of its warriors.
tally_t tally_of(const pair_t& p, bool from_first);

struct ranking_row_t {
  std::size_t entry = 0;  // index into the run's entries
  std::int32_t rank = 0;  // from 1; equal points share a rank
  tally_t tally;
  double score = 0;
};

// One pair seen from one side.
struct ranking_cell_t {
  bool played = false;
  std::int32_t wins = 0, losses = 0, ties = 0;
  double score() const;  // as the hill scores this pair alone
};

struct ranking_t {
  std::vector<ranking_row_t> rows;                 // in rank order
  std::vector<std::vector<ranking_cell_t>> cells;  // [row][row], in rank order
};

// The ranking of the run's entries over its pairs: by points, then in the
// order the warriors were named.
ranking_t rank_run(const run_t& run);

// The run with only some of its entries (indices, in the order to keep) and
// the pairs among them, renumbered.
run_t keep_entries(const run_t& run, const std::vector<std::size_t>& kept);

// What a challenge does to a hill of at most `size` members: `run` holds the
// members and, last, the challenger, with every pair among them. The
// challenge's ranking gives the challenger's rank and, when the hill is over
// its size, the warrior ranked last is pushed off; the members who stay are
// ranked again among themselves, as the hill then stands.
struct challenge_outcome_t {
  std::int32_t challenger_rank = 0;
  std::optional<ranking_row_t> left;  // the warrior pushed off, as the challenge ranked it
  std::vector<ranking_row_t> after;   // the hill after it, in rank order (entries of `run`)
};
challenge_outcome_t decide_challenge(const run_t& run, std::uint32_t size);

// A kept hill's record beside its ranking: each member's age, and every
// challenge with each current member's rank after it.
struct challenge_line_t {
  std::int64_t id = 0;
  std::string challenger;  // its name
  std::int32_t rank = 0;
  std::string left;  // the name of the warrior pushed off, or empty
  std::string time;  // when it was recorded (UTC), empty in a store of the first schema
  std::string kind = "challenge";  // or "withdrawn" or "removed": a member taken off
};

struct hill_history_t {
  std::uint32_t size = 0;                        // members the hill keeps at most
  std::vector<std::int32_t> ages;                // by ranking row: challenges survived
  std::vector<challenge_line_t> challenges;      // in order
  std::vector<std::vector<std::int32_t>> ranks;  // [row][challenge], 0 when not on the hill
};

}  // namespace skirmond_hill
