// The one ranking of a round robin (ranking.h).
#include "ranking.h"

#include <algorithm>

namespace skirmond_hill {

namespace {

// Turns the raw pair results of a run into standings. rank_run adds each pair to both warriors'
// tallies, sorts the warriors by points and lays the same pairs out as a matrix in that order.
// decide_challenge ranks everyone once, drops the last row when the hill is over its size, and
// ranks the rest again from a run that keep_entries has cut down. Row numbers and entry indices
// differ throughout: a row's entry leads back to the run.
double percent(std::int64_t part, std::int64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) * 100.0 / static_cast<double>(whole);
}

}  // namespace

void tally_t::add(std::int32_t won, std::int32_t lost, std::int32_t tied) {
  wins += won;
  losses += lost;
  ties += tied;
  rounds += won + lost + tied;
  // Widened to 64 bits before the multiplication, so that three times the wins cannot overflow a
  // 32-bit integer.
  points += 3 * std::int64_t{won} + tied;
}

double tally_t::score(std::uint32_t rounds_a_pair) const { return sk::hill_score(wins, ties, rounds_a_pair); }
double tally_t::win_pct() const { return percent(wins, rounds); }
double tally_t::loss_pct() const { return percent(losses, rounds); }
double tally_t::tie_pct() const { return percent(ties, rounds); }

tally_t tally_of(const pair_t& p, bool from_first) {
  tally_t t;
  if (from_first) t.add(p.wins_first, p.wins_second, p.ties);
  else t.add(p.wins_second, p.wins_first, p.ties);
  return t;
}

double ranking_cell_t::score() const {
  return sk::hill_score(wins, ties, static_cast<std::uint64_t>(wins + losses + ties));
}

ranking_t rank_run(const run_t& run) {
  const std::size_t n = run.entries.size();
  std::vector<ranking_row_t> by_entry(n);
  for (std::size_t k = 0; k < n; ++k) by_entry[k].entry = k;
  for (const pair_t& p : run.pairs) {
    by_entry[p.first].tally.add(p.wins_first, p.wins_second, p.ties);
    by_entry[p.second].tally.add(p.wins_second, p.wins_first, p.ties);
  }
  for (ranking_row_t& row : by_entry) row.score = row.tally.score(run.settings.rounds);
  ranking_t r;
  r.rows = std::move(by_entry);
  // The rows start in entry order and the sort is stable, so equal points stay in the order the
  // warriors were named.
  std::stable_sort(r.rows.begin(), r.rows.end(),
                   [](const ranking_row_t& a, const ranking_row_t& b) { return a.tally.points > b.tally.points; });
  // The inverse of the rows' entry fields, as pairs name entries and cells are indexed by row. For
  // rows holding entries 3, 0, 2, 1, entry 3 maps to row 0 and entry 1 to row 3.
  std::vector<std::size_t> row_of(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Points of 300, 210, 210 and 90 give ranks 1, 2, 2 and 4: a shared rank uses up the places
    // behind it.
    const bool shared = k > 0 && r.rows[k].tally.points == r.rows[k - 1].tally.points;
    r.rows[k].rank = shared ? r.rows[k - 1].rank : static_cast<std::int32_t>(k + 1);
    row_of[r.rows[k].entry] = k;
  }
  r.cells.assign(n, std::vector<ranking_cell_t>(n));
  for (const pair_t& p : run.pairs) {
    r.cells[row_of[p.first]][row_of[p.second]] = {true, p.wins_first, p.wins_second, p.ties};
    r.cells[row_of[p.second]][row_of[p.first]] = {true, p.wins_second, p.wins_first, p.ties};
  }
  return r;
}

run_t keep_entries(const run_t& run, const std::vector<std::size_t>& kept) {
  // One past the last index, so it can mark an entry that is not kept.
  const std::size_t none = run.entries.size();
  std::vector<std::size_t> index_of(run.entries.size(), none);
  run_t out = run;
  out.entries.clear();
  out.pairs.clear();
  for (const std::size_t k : kept) {
    index_of[k] = out.entries.size();
    out.entries.push_back(run.entries[k]);
  }
  for (pair_t p : run.pairs) {
    if (index_of[p.first] == none || index_of[p.second] == none) continue;
    p.first = index_of[p.first];
    p.second = index_of[p.second];
    out.pairs.push_back(std::move(p));
  }
  return out;
}

challenge_outcome_t decide_challenge(const run_t& run, std::uint32_t size) {
  challenge_outcome_t out;
  const ranking_t ranking = rank_run(run);
  const std::size_t n = ranking.rows.size();
  const std::size_t challenger = n - 1;
  for (const ranking_row_t& row : ranking.rows) {
    if (row.entry == challenger) out.challenger_rank = row.rank;
  }
  if (n <= size) {
    out.after = ranking.rows;
    return out;
  }
  out.left = ranking.rows.back();
  // The members who stay, in the order they came, ranked among themselves.
  std::vector<std::size_t> stays;
  for (std::size_t k = 0; k < n; ++k) {
    if (k != out.left->entry) stays.push_back(k);
  }
  out.after = rank_run(keep_entries(run, stays)).rows;
  // Back to the indices of `run`: with entry 1 gone, stays is 0, 2, 3 and the cut-down run's entry
  // 1 is entry 2 here.
  for (ranking_row_t& row : out.after) row.entry = stays[row.entry];
  return out;
}

}  // namespace skirmond_hill
