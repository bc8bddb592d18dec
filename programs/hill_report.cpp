// The ranking as values and the page written from it (hill_report.h).
#include "hill_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace skirmond_hill {

namespace {

// Turns a run's pair results into a ranking and writes that as a single HTML page. make_report
// adds up the pairs into rows sorted by points and a grid of cells whose indices are places in
// that ranking, while row.entry leads back to the warrior in the run. A caller may then fill in
// the size, ages, links and history before report_html or write_html is called. The report points
// to the run and doesn't copy it, so the run must outlive it and its entries must keep their
// order. A percentage or score over zero rounds is given as 0.
double percent(std::int64_t part, std::int64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) * 100.0 / static_cast<double>(whole);
}

std::string fixed(double x, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, x);
  return text;
}

}  // namespace

// Quotes are replaced as well as angle brackets because the page also puts text inside quoted
// attributes. Each character is looked at once, so the ampersands written here are not escaped
// again: a<b becomes a&lt;b. Text that is escaped already would be escaped a second time.
std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

std::string esc(std::string_view text) { return html_escape(text); }

}  // namespace

// The percentages are of all the rounds the warrior played against all its opponents, so the three
// add up to 100, apart from rounding, once any round was played. The score divides by the rounds
// of a single pair instead.
double report_row_t::win_pct() const { return percent(wins, rounds); }
double report_row_t::loss_pct() const { return percent(losses, rounds); }
double report_row_t::tie_pct() const { return percent(ties, rounds); }

report_t make_report(const run_t& run) {
  report_t r;
  // Only the address is kept, so a report made from a temporary run would be left pointing at
  // nothing.
  r.run = &run;
  const std::size_t n = run.entries.size();
  std::vector<report_row_t> by_entry(n);
  for (std::size_t k = 0; k < n; ++k) by_entry[k].entry = k;
  for (const pair_t& p : run.pairs) {
    // Each pair is added twice, once from either side with wins and losses swapped. With 60 won,
    // 30 lost and 10 tied, the first warrior gets 3 * 60 + 10 = 190 points and the second 3 * 30 +
    // 10 = 100.
    auto add = [](report_row_t& row, std::int32_t won, std::int32_t lost, std::int32_t tied) {
      row.wins += won;
      row.losses += lost;
      row.ties += tied;
      row.rounds += won + lost + tied;
      // Widened before the multiplication, since three times a large 32-bit count of wins could
      // overflow.
      row.points += 3 * std::int64_t{won} + tied;
    };
    add(by_entry[p.first], p.wins_first, p.wins_second, p.ties);
    add(by_entry[p.second], p.wins_second, p.wins_first, p.ties);
  }
  const std::uint32_t rounds = run.settings.rounds;
  for (report_row_t& row : by_entry) {
    // Points are scaled to 100 rounds a pair but summed over the opponents: 190 and 150 points
    // from two pairs of 100 rounds give 340. Scores therefore compare only within one ranking,
    // where everyone has met the same number of opponents.
    row.score = rounds == 0 ? 0.0 : static_cast<double>(row.points) * 100.0 / rounds;
  }
  r.rows = by_entry;
  // The sort must be stable, so that warriors with equal points stay in the order of their
  // entries. kept_hill_main relies on this when it picks who is pushed off.
  std::stable_sort(r.rows.begin(), r.rows.end(),
                   [](const report_row_t& a, const report_row_t& b) { return a.points > b.points; });
  std::vector<std::size_t> row_of(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Equal points share a rank and the next rank skips ahead: 300, 250, 250 and 100 points rank
    // 1, 2, 2 and 4. Points are whole numbers, so the comparison is exact, which it might not be
    // on the scores.
    r.rows[k].rank = k > 0 && r.rows[k].points == r.rows[k - 1].points ? r.rows[k - 1].rank
                                                                       : static_cast<std::int32_t>(k + 1);
    // The way back from an entry to its row, needed because pairs name entries while the cells are
    // laid out by rank.
    row_of[r.rows[k].entry] = k;
  }
  // Cells no pair fills, such as the diagonal, stay marked as not played, and the page leaves them
  // blank.
  r.cells.assign(n, std::vector<report_cell_t>(n));
  for (const pair_t& p : run.pairs) {
    report_cell_t& a = r.cells[row_of[p.first]][row_of[p.second]];
    report_cell_t& b = r.cells[row_of[p.second]][row_of[p.first]];
    a = {true, p.wins_first, p.wins_second, p.ties};
    b = {true, p.wins_second, p.wins_first, p.ties};
  }
  r.title = run.hill.empty() ? "skirmond-hill" : "skirmond-hill: " + run.hill;
  return r;
}

// The share of wins less losses, from -1 to 1, sets how far the colour moves from white. For 60
// won and 40 lost it is 0.2, so each channel goes a fifth of the way to the green: rgb(213, 236,
// 217). Ties pull it towards white, since they count only among the rounds.
std::string cell_colour(const report_cell_t& c) {
  const std::int32_t rounds = c.wins + c.losses + c.ties;
  const double f = rounds == 0 ? 0.0 : static_cast<double>(c.wins - c.losses) / rounds;
  // From white towards green (46, 160, 67) or red (214, 39, 40).
  const int target[2][3] = {{214, 39, 40}, {46, 160, 67}};
  // An even result picks the green, but with a distance of 0 it comes out white all the same.
  const int* t = target[f >= 0 ? 1 : 0];
  const double a = std::fabs(f);
  int rgb[3];
  for (int k = 0; k < 3; ++k) rgb[k] = static_cast<int>(std::lround(255 + a * (t[k] - 255)));
  return "rgb(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
}

namespace {

// The td.t rule cuts long names off with an ellipsis, which is why those cells also carry the full
// text in their title.
const char* const style = R"(body{font-family:sans-serif;margin:1.5em;color:#222;background:#fff}
h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}h3{font-size:1em;margin:1.2em 0 .3em}
table{border-collapse:collapse;font-size:.9em}th,td{padding:.2em .55em;border:1px solid #ddd}
th{background:#f3f3f3;text-align:left}td.n{text-align:right;font-variant-numeric:tabular-nums}
.wide{max-width:100%;overflow-x:auto}
td.t,#matrix tr>th:first-child{white-space:nowrap;max-width:16em;overflow:hidden;text-overflow:ellipsis}
#matrix{font-size:.75em}#matrix td,#matrix th.col{padding:.1em .2em}
#matrix td{text-align:center;min-width:2.2em;cursor:default}#matrix td:hover{outline:2px solid #333}
#matrix th.col{text-align:center}
.self{background:#eee}svg{font-size:11px;font-family:sans-serif}
)";

// Gives the page's values to a test that opens it with #state: each cell's
// numbers and drawn colour, and each point of the plot.
const char* const state_script = R"(<script>
if (location.hash === '#state') {
  const cells = [...document.querySelectorAll('#matrix td[data-wins]')].map(td => ({
    row: +td.dataset.row, col: +td.dataset.col, wins: +td.dataset.wins, losses: +td.dataset.losses,
    ties: +td.dataset.ties, text: td.textContent, title: td.title, colour: getComputedStyle(td).backgroundColor}));
  const points = [...document.querySelectorAll('#plot circle')].map(c => ({
    member: +c.dataset.row, challenge: +c.dataset.challenge, rank: +c.dataset.rank,
    x: +c.getAttribute('cx'), y: +c.getAttribute('cy')}));
  const ranking = [...document.querySelectorAll('#ranking tr')].slice(1).map(
    tr => [...tr.children].map(td => td.textContent));
  const scripts = document.scripts.length, title = document.title;
  // How the page fits its window: its width, and its rows' tallest (a name
  // that wraps makes a tall row).
  const rows = [...document.querySelectorAll('#ranking tr, #matrix tr')].map(tr => tr.getBoundingClientRect().height);
  const fit = {page: document.documentElement.scrollWidth, window: innerWidth, tallest_row: Math.max(...rows),
               line: parseFloat(getComputedStyle(document.body).lineHeight) || 18};
  document.getElementById('state').textContent = JSON.stringify({cells, points, ranking, scripts, title, fit});
}
</script>
)";

// A warrior may have no name of its own; the file's name then stands in, so that labels and links
// are not blank.
std::string name_of(const entry_t& e) { return e.warrior.name.empty() ? e.file : e.warrior.name; }

// Draws one line for each row of the report, challenges from left to right and ranks from top to
// bottom. It relies on ranks having a line for each row and a column for each challenge, as
// add_history lays them out.
void write_plot(std::ostream& out, const report_t& r) {
  const std::size_t count = r.challenges.size();
  // Starting at 1 keeps the axis to at least one rank, even when no member has a point.
  std::int32_t worst = 1;
  for (const auto& ranks : r.ranks) {
    for (const std::int32_t k : ranks) worst = std::max(worst, k);
  }
  // Ranks get 22 pixels each once there are enough of them: 10 ranks make 220, while up to 5 use
  // the least height of 120.
  const int left = 40, top = 20, width = 560, height = std::max(120, 22 * worst);
  // Spreads the challenges over the full width: five of them fall at 40, 180, 320, 460 and 600. A
  // single one sits at the left edge, which also avoids dividing by zero.
  auto x_of = [&](std::size_t c) { return left + (count > 1 ? static_cast<int>(c * width / (count - 1)) : 0); };
  // The best rank is at the top, as y grows downwards in SVG: with 5 ranks over 120 pixels, rank 3
  // is at 80. When there is only one rank, the division is skipped.
  auto y_of = [&](std::int32_t rank) { return top + (worst > 1 ? (rank - 1) * height / (worst - 1) : 0); };
  static const char* const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                        "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
  // The extra 200 in width leaves room for the names, which are written to the right of each
  // line's last point.
  out << "<svg id=\"plot\" width=\"" << left + width + 200 << "\" height=\"" << top + height + 40
      << "\" role=\"img\" aria-label=\"each member's rank after each challenge\">\n";
  for (std::int32_t k = 1; k <= worst; ++k) {
    out << "<text x=\"" << left - 8 << "\" y=\"" << y_of(k) + 4 << "\" text-anchor=\"end\">" << k << "</text>\n";
  }
  for (std::size_t c = 0; c < count; ++c) {
    out << "<text x=\"" << x_of(c) << "\" y=\"" << top + height + 22 << "\" text-anchor=\"middle\">"
        << r.challenges[c].id << "</text>\n";
  }
  for (std::size_t m = 0; m < r.ranks.size(); ++m) {
    // The colours repeat after ten members, so the name at the end of the line and the titles of
    // the points are needed to tell members apart.
    const char* colour = palette[m % 10];
    const std::string name = esc(name_of(r.run->entries[r.rows[m].entry]));
    std::string points;
    for (std::size_t c = 0; c < count; ++c) {
      // A challenge after which the member was not on the hill gives no point. If it left and came
      // back later, the line runs straight across the gap.
      if (r.ranks[m][c] == 0) continue;
      points += std::to_string(x_of(c)) + "," + std::to_string(y_of(r.ranks[m][c])) + " ";
    }
    out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"" << points << "\"/>\n";
    std::size_t last = 0;
    for (std::size_t c = 0; c < count; ++c) {
      if (r.ranks[m][c] == 0) continue;
      last = c;
      // The state script reads these data attributes and the circle's centre, so a change of their
      // names has to be made in both places.
      out << "<circle cx=\"" << x_of(c) << "\" cy=\"" << y_of(r.ranks[m][c]) << "\" r=\"4\" fill=\"" << colour
          << "\" data-row=\"" << m << "\" data-challenge=\"" << r.challenges[c].id << "\" data-rank=\""
          << r.ranks[m][c] << "\"><title>" << name << ": rank " << r.ranks[m][c] << " after challenge "
          << r.challenges[c].id << "</title></circle>\n";
    }
    out << "<text x=\"" << x_of(last) + 10 << "\" y=\"" << y_of(r.ranks[m][last]) + 4 << "\" fill=\"" << colour
        << "\">" << name << "</text>\n";
  }
  out << "</svg>\n";
}

}  // namespace

// Builds the whole page in memory, with styles and script inside it. The text that comes from
// warriors goes through esc here or in write_plot; new text from them must do the same.
std::string report_html(const report_t& r) {
  const run_t& run = *r.run;
  const sk::settings_t& s = run.settings;
  // A size of 0 means a plain ranking: no ages, no plot and no list of challenges.
  const bool kept = r.size != 0;
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << esc(r.title)
      << "</title>\n<style>" << style << "</style>\n</head>\n<body>\n<h1>" << esc(r.title) << "</h1>\n<p>"
      << (run.hill.empty() ? std::string("settings") : "hill " + esc(run.hill)) << ": core size " << s.coresize
      << ", cycles " << s.cycles << ", processes " << s.maxprocs << ", length " << s.maxlen << ", distance "
      << s.minsep << "; " << r.rows.size() << (kept ? " members" : " warriors") << ", " << s.rounds
      << " rounds a pair, seed " << run.seed;
  if (kept) out << "; at most " << r.size << " members, " << r.challenges.size() << " challenges";
  out << ".</p>\n";

  out << "<h2>Ranking</h2>\n<div class=\"wide\"><table id=\"ranking\">\n<tr><th>rank</th><th>score</th><th>win%</th><th>loss%</th>"
         "<th>tie%</th>"
      << (kept ? "<th>age</th>" : "") << "<th>name</th><th>author</th><th>file</th></tr>\n";
  for (std::size_t k = 0; k < r.rows.size(); ++k) {
    const report_row_t& row = r.rows[k];
    const entry_t& e = run.entries[row.entry];
    out << "<tr><td class=\"n\">" << row.rank << "</td><td class=\"n\">" << fixed(row.score)
        << "</td><td class=\"n\">" << fixed(row.win_pct()) << "</td><td class=\"n\">" << fixed(row.loss_pct())
        << "</td><td class=\"n\">" << fixed(row.tie_pct()) << "</td>";
    if (kept) out << "<td class=\"n\">" << row.age << "</td>";
    // Links are matched to rows by their place in the ranking. A row without one points to the
    // warrior's own section further down, whose id is made from the same k.
    const std::string link = k < r.links.size() ? esc(r.links[k]) : "#w" + std::to_string(k);
    out << "<td class=\"t\" title=\"" << esc(e.warrior.name) << "\"><a href=\"" << link << "\">" << esc(e.warrior.name)
        << "</a></td><td class=\"t\" title=\"" << esc(e.warrior.author) << "\">" << esc(e.warrior.author)
        << "</td><td class=\"t\" title=\"" << esc(e.file) << "\">" << esc(e.file) << "</td></tr>\n";
  }
  out << "</table></div>\n";

  out << "<h2>Who beats whom</h2>\n<p>Each cell is the score of the row's warrior against the column's (3 "
         "points a win and 1 a tie, per 100 rounds); the columns are numbered as the rows: green as it wins more rounds than it loses, red as it "
         "loses more. Hover for the numbers.</p>\n<div class=\"wide\"><table id=\"matrix\">\n<tr><th></th>";
  for (std::size_t k = 0; k < r.rows.size(); ++k) {
    out << "<th class=\"col\" title=\"" << esc(name_of(run.entries[r.rows[k].entry])) << "\">" << k + 1 << "</th>";
  }
  out << "</tr>\n";
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const std::string me = esc(name_of(run.entries[r.rows[i].entry]));
    out << "<tr><th title=\"" << me << "\">" << i + 1 << ". " << me << "</th>";
    for (std::size_t j = 0; j < r.rows.size(); ++j) {
      // Row i against column j, both in rank order, so the cell at j and i holds the same pair
      // seen from the other side.
      const report_cell_t& c = r.cells[i][j];
      if (!c.played) {
        out << "<td class=\"self\"></td>";
        continue;
      }
      const std::int32_t rounds = c.wins + c.losses + c.ties;
      // The ranking's formula for one pair alone, over the rounds it really played: 60 won and 10
      // tied of 100 give 190, and winning them all gives 300.
      const double score = rounds == 0 ? 0.0 : (3.0 * c.wins + c.ties) * 100.0 / rounds;
      // The drawn cell shows no decimals; the exact counts are in the data attributes for the
      // state script and in the title for the reader.
      out << "<td data-row=\"" << i << "\" data-col=\"" << j << "\" data-wins=\"" << c.wins << "\" data-losses=\""
          << c.losses << "\" data-ties=\"" << c.ties << "\" style=\"background:" << cell_colour(c) << "\" title=\""
          << me << " against " << esc(name_of(run.entries[r.rows[j].entry])) << ": " << c.wins << " won, "
          << c.losses << " lost, " << c.ties << " tied; score " << fixed(score) << "\">" << fixed(score, 0)
          << "</td>";
    }
    out << "</tr>\n";
  }
  out << "</table></div>\n";

  if (kept) {
    out << "<h2>Rank over the challenges</h2>\n";
    write_plot(out, r);
    out << "<h2>Challenges</h2>\n<table id=\"challenges\">\n<tr><th>challenge</th><th>challenger</th>"
           "<th>its rank</th><th>pushed off</th></tr>\n";
    for (const report_challenge_t& c : r.challenges) {
      out << "<tr><td class=\"n\">";
      // challenge_links is the front part of an address, and the challenge's number is put
      // straight after it, so it must bring its own separator.
      if (r.challenge_links.empty()) out << c.id;
      else out << "<a href=\"" << esc(r.challenge_links) << c.id << "\">" << c.id << "</a>";
      out << "</td><td>" << esc(c.challenger) << "</td><td class=\"n\">"
          << c.rank << "</td><td>" << esc(c.left) << "</td></tr>\n";
    }
    out << "</table>\n";
  }

  out << "<h2>Each warrior's results</h2>\n";
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const entry_t& e = run.entries[r.rows[i].entry];
    // The id counts rows and not ranks, because tied warriors share a rank and an id has to be
    // unique on the page.
    out << "<h3 id=\"w" << i << "\">" << r.rows[i].rank << ". " << esc(e.warrior.name) << " by "
        << esc(e.warrior.author) << "</h3>\n<table>\n<tr><th>opponent</th><th>score</th><th>won</th><th>lost</th>"
           "<th>tied</th></tr>\n";
    for (std::size_t j = 0; j < r.rows.size(); ++j) {
      const report_cell_t& c = r.cells[i][j];
      if (!c.played) continue;
      const std::int32_t rounds = c.wins + c.losses + c.ties;
      const double score = rounds == 0 ? 0.0 : (3.0 * c.wins + c.ties) * 100.0 / rounds;
      out << "<tr><td><a href=\"#w" << j << "\">" << esc(name_of(run.entries[r.rows[j].entry]))
          << "</a></td><td class=\"n\">" << fixed(score) << "</td><td class=\"n\">" << c.wins
          << "</td><td class=\"n\">" << c.losses << "</td><td class=\"n\">" << c.ties << "</td></tr>\n";
    }
    out << "</table>\n";
  }
  // The script runs as soon as the browser reaches it, so the tables, the plot and the element it
  // writes into must come before it. The footer goes in as it is, so it must be HTML already.
  out << "<pre id=\"state\" hidden></pre>\n" << state_script << r.footer << "</body>\n</html>\n";
  return out.str();
}

bool write_html(const report_t& r, const std::string& path, std::string& error) {
  // Binary mode keeps the line ends as written on every platform, and trunc drops an older page at
  // the same path.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << report_html(r);
  // Closing writes out what is still buffered, so the test has to come after it; before, a full
  // disk could go unnoticed. A file that never opened is caught by the same test.
  file.close();
  if (!file) {
    error = path + ": cannot write the page";
    return false;
  }
  return true;
}

}  // namespace skirmond_hill
