// A round robin's ranking as values (rank, score, percentages, each pair's
// numbers) and the page skirmond-hill --html writes from it: the ranking, the
// score matrix as a heat map, each warrior's results and, for a kept hill,
// each member's rank over the challenges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hill.h"

namespace skirmond_hill {

struct report_row_t {
  std::size_t entry = 0;  // index into the run's entries
  std::int32_t rank = 0;
  std::int64_t wins = 0, losses = 0, ties = 0, rounds = 0, points = 0;
  std::int32_t age = -1;  // challenges survived, for a kept hill
  double score = 0;       // 3 points a win and 1 a tie, per 100 rounds, summed over the opponents
  double win_pct() const;
  double loss_pct() const;
  double tie_pct() const;
};

// One pair seen from one side.
struct report_cell_t {
  bool played = false;
  std::int32_t wins = 0, losses = 0, ties = 0;
};

// One challenge of a kept hill, and each current member's rank after it
// (0 when it was not on the hill).
struct report_challenge_t {
  std::int64_t id = 0;
  std::string challenger;  // its name
  std::int32_t rank = 0;
  std::string left;  // the name of the warrior pushed off, or empty
  std::string time;  // when it was recorded (UTC), empty in a store of the first schema
  std::string kind = "challenge";  // or "withdrawn" or "removed": a member taken off
};

struct report_t {
  const run_t* run = nullptr;
  std::vector<report_row_t> rows;               // in rank order
  std::vector<std::vector<report_cell_t>> cells;  // [row][row], in rank order
  std::string title;
  std::uint32_t size = 0;  // a kept hill's size, 0 for a run
  std::vector<report_challenge_t> challenges;
  std::vector<std::vector<std::int32_t>> ranks;  // [row][challenge]
  // For a page served: each row's warrior page, the address challenge
  // numbers are appended to, and markup of the server's own put before the
  // page's end (navigation, its script).
  std::vector<std::string> links;
  std::string challenge_links;
  std::string footer;
};

// The ranking of a round robin: by points, then in the order the warriors
// were named; equal points share a rank.
report_t make_report(const run_t& run);

// The page, self-contained: no script, font or picture from outside, every
// name escaped. The reason is in `error` when the file cannot be written.
bool write_html(const report_t& report, const std::string& path, std::string& error);
std::string report_html(const report_t& report);

// Text for HTML, in an element or in a quoted attribute.
std::string html_escape(std::string_view text);

// The background colour of a matrix cell: green as the row's warrior wins
// more of the pair's rounds than it loses, red as it loses more, white when
// even ("rgb(r, g, b)").
std::string cell_colour(const report_cell_t& c);

}  // namespace skirmond_hill
