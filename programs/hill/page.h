// The page skirmond-hill --html and show --html write: the ranking, the score
// matrix as a heat map, each warrior's results and, for a kept hill, each
// member's rank over the challenges. Self-contained: no script, font or
// picture from outside, every name escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ranking.h"
#include "round_robin.h"

namespace skirmond_hill {

// What a page shows: a run's ranking, under a title, and for a kept hill its
// history (null for a round robin).
struct page_t {
  const run_t& run;
  const ranking_t& ranking;
  std::string title;
  const hill_history_t* history = nullptr;
  // For a page served: each row's warrior page, the address challenge
  // numbers are appended to, and markup of the server's own put before the
  // page's end.
  std::vector<std::string> links = {};
  std::string challenge_links = {};
  std::string footer = {};
};

// Text for HTML, in an element or in a quoted attribute.
std::string html_escape(std::string_view text);

// The title of a round robin's page ("skirmond-hill: 94nop").
std::string round_robin_title(const run_t& run);

// The page's HTML.
std::string page_html(const page_t& page);

// Writes the page to `path`; the reason is in `error` when it cannot.
bool write_page(const page_t& page, const std::string& path, std::string& error);

// The background colour of a matrix cell: green as the row's warrior wins
// more of the pair's rounds than it loses, red as it loses more, white when
// even ("rgb(r, g, b)").
std::string cell_colour(const ranking_cell_t& c);

}  // namespace skirmond_hill
