// The page of a ranking (page.h). Its style and its script are page.css and
// page.js beside this file, built in.
#include "page.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "output.h"
#include "page_css.h"
#include "page_js.h"

namespace skirmond_hill {

// Maps each character once in a single pass, so the ampersands it adds are not escaped again;
// running it twice on the same text would turn "&lt;" into "&amp;lt;". Both kinds of quote are
// covered, so the result fits inside attribute values as well as between tags. Other bytes pass
// through unchanged.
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

// Falls back to the file for a warrior without a name, so that headings, links and plot labels
// still have text. The result is raw; callers pass it through esc().
std::string name_of(const entry_t& e) { return e.warrior.name.empty() ? e.file : e.warrior.name; }

// The page's pieces, each written in turn into one stream.
struct writer_t {
  // Held by reference, so the page must outlive the writer.
  const page_t& page;
  std::ostringstream out;

  const run_t& run() const { return page.run; }
  const std::vector<ranking_row_t>& rows() const { return page.ranking.rows; }
  // `row` is a position in the ranking, not an index into run().entries. The matrix cells, links,
  // ages and plotted ranks are indexed by the same position.
  const entry_t& entry(std::size_t row) const { return run().entries[rows()[row].entry]; }
  // A null history means a plain round robin. challenges() and plot() dereference the history
  // unchecked, so they may run only when this is true.
  bool kept() const { return page.history != nullptr; }

  void head();
  void ranking();
  void matrix();
  void plot();
  void challenges();
  void results();
};

// Names from the run are escaped here, while the style goes in as it is, since escaping would
// break its CSS.
void writer_t::head() {
  const sk::settings_t& s = run().settings;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << esc(page.title)
      << "</title>\n<style>" << page_css << "</style>\n</head>\n<body>\n<h1>" << esc(page.title) << "</h1>\n<p>"
      << (run().hill.empty() ? std::string("settings") : "hill " + esc(run().hill)) << ": core size " << s.coresize
      << ", cycles " << s.cycles << ", processes " << s.maxprocs << ", length " << s.maxlen << ", distance "
      << s.minsep << "; " << rows().size() << (kept() ? " members" : " warriors") << ", " << s.rounds
      << " rounds a pair, seed " << run().seed;
  if (kept()) {
    out << "; at most " << page.history->size << " members, " << page.history->challenges.size() << " challenges";
  }
  out << ".</p>\n";
}

void writer_t::ranking() {
  out << "<h2>Ranking</h2>\n<div class=\"wide\"><table id=\"ranking\">\n<tr><th>rank</th><th>score</th><th>win%</th><th>loss%</th>"
         "<th>tie%</th>"
      << (kept() ? "<th>age</th>" : "") << "<th>name</th><th>author</th><th>file</th></tr>\n";
  for (std::size_t k = 0; k < rows().size(); ++k) {
    const ranking_row_t& row = rows()[k];
    const entry_t& e = entry(k);
    out << "<tr><td class=\"n\">" << row.rank << "</td><td class=\"n\">" << fixed(row.score)
        << "</td><td class=\"n\">" << fixed(row.tally.win_pct()) << "</td><td class=\"n\">"
        << fixed(row.tally.loss_pct()) << "</td><td class=\"n\">" << fixed(row.tally.tie_pct()) << "</td>";
    if (kept()) out << "<td class=\"n\">" << page.history->ages[k] << "</td>";
    // A row with no link of its own points to its section further down: with two links given, row
    // 2 gets "#w2", the id that results() writes for the same position.
    const std::string link = k < page.links.size() ? esc(page.links[k]) : "#w" + std::to_string(k);
    out << "<td class=\"t\" title=\"" << esc(e.warrior.name) << "\"><a href=\"" << link << "\">"
        << esc(e.warrior.name) << "</a></td><td class=\"t\" title=\"" << esc(e.warrior.author) << "\">"
        << esc(e.warrior.author) << "</td><td class=\"t\" title=\"" << esc(e.file) << "\">" << esc(e.file)
        << "</td></tr>\n";
  }
  out << "</table></div>\n";
}

void writer_t::matrix() {
  out << "<h2>Who beats whom</h2>\n<p>Each cell is the score of the row's warrior against the column's (3 "
         "points a win and 1 a tie, per 100 rounds); the columns are numbered as the rows: green as it wins more "
         "rounds than it loses, red as it loses more. Hover for the numbers.</p>\n<div class=\"wide\"><table id=\"matrix\">\n<tr><th>"
         "</th>";
  for (std::size_t k = 0; k < rows().size(); ++k) {
    out << "<th class=\"col\" title=\"" << esc(name_of(entry(k))) << "\">" << k + 1 << "</th>";
  }
  out << "</tr>\n";
  for (std::size_t i = 0; i < rows().size(); ++i) {
    // Escaped once here because it goes into both attributes and text below; escaping it again
    // would show the entities.
    const std::string me = esc(name_of(entry(i)));
    out << "<tr><th title=\"" << me << "\">" << i + 1 << ". " << me << "</th>";
    for (std::size_t j = 0; j < rows().size(); ++j) {
      const ranking_cell_t& c = page.ranking.cells[i][j];
      // A pairing that was not played gets a blank cell without data attributes, rather than a
      // score of 0.
      if (!c.played) {
        out << "<td class=\"self\"></td>";
        continue;
      }
      // The data attributes count rows and columns from 0, though the visible headings count from
      // 1. The cell shows the score without decimals, and its title gives two.
      out << "<td data-row=\"" << i << "\" data-col=\"" << j << "\" data-wins=\"" << c.wins << "\" data-losses=\""
          << c.losses << "\" data-ties=\"" << c.ties << "\" style=\"background:" << cell_colour(c) << "\" title=\""
          << me << " against " << esc(name_of(entry(j))) << ": " << c.wins << " won, " << c.losses << " lost, "
          << c.ties << " tied; score " << fixed(c.score()) << "\">" << fixed(c.score(), 0) << "</td>";
    }
    out << "</tr>\n";
  }
  out << "</table></div>\n";
}

// Each member's rank after each challenge, as lines over the challenges.
void writer_t::plot() {
  const hill_history_t& h = *page.history;
  const std::size_t count = h.challenges.size();
  // Starts at 1 so that the axis has a rank to show even when no rank is recorded.
  std::int32_t worst = 1;
  for (const auto& ranks : h.ranks) {
    for (const std::int32_t k : ranks) worst = std::max(worst, k);
  }
  // Each rank gets 22 pixels, with a floor of 120: five ranks would need 110 and get 120, ten get
  // 220.
  const int left = 40, top = 20, width = 560, height = std::max(120, 22 * worst);
  // Spreads the challenges evenly over the width: three of them land at 40, 320 and 600. A lone
  // challenge sits at the left edge, which avoids dividing by zero. Multiplying before dividing
  // keeps the integer rounding below one pixel.
  auto x_of = [&](std::size_t c) { return left + (count > 1 ? static_cast<int>(c * width / (count - 1)) : 0); };
  // Rank 1 is at the top, since SVG's y grows downwards. With five ranks and a height of 120, rank
  // 2 lands at 20 + 120 / 4 = 50.
  auto y_of = [&](std::int32_t rank) { return top + (worst > 1 ? (rank - 1) * height / (worst - 1) : 0); };
  static const char* const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                        "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
  out << "<svg id=\"plot\" width=\"" << left + width + 200 << "\" height=\"" << top + height + 40
      << "\" role=\"img\" aria-label=\"each member's rank after each challenge\">\n";
  for (std::int32_t k = 1; k <= worst; ++k) {
    out << "<text x=\"" << left - 8 << "\" y=\"" << y_of(k) + 4 << "\" text-anchor=\"end\">" << k << "</text>\n";
  }
  for (std::size_t c = 0; c < count; ++c) {
    out << "<text x=\"" << x_of(c) << "\" y=\"" << top + height + 22 << "\" text-anchor=\"middle\">"
        << h.challenges[c].id << "</text>\n";
  }
  for (std::size_t m = 0; m < h.ranks.size(); ++m) {
    // One rank per challenge, in the order of h.challenges; the loops below index it up to
    // `count`.
    const std::vector<std::int32_t>& ranks = h.ranks[m];
    // The colours repeat after ten members, so the eleventh shares the first one's.
    const char* colour = palette[m % 10];
    const std::string name = esc(name_of(entry(m)));
    std::string points;
    for (std::size_t c = 0; c < count; ++c) {
      // A 0 means no rank after that challenge. It adds no point, so the line runs straight
      // between the ranks on either side of it.
      if (ranks[c] != 0) points += std::to_string(x_of(c)) + "," + std::to_string(y_of(ranks[c])) + " ";
    }
    out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"" << points << "\"/>\n";
    // Remembers the last challenge with a rank, so that the name is written where the member's
    // line ends.
    std::size_t last = 0;
    for (std::size_t c = 0; c < count; ++c) {
      if (ranks[c] == 0) continue;
      last = c;
      out << "<circle cx=\"" << x_of(c) << "\" cy=\"" << y_of(ranks[c]) << "\" r=\"4\" fill=\"" << colour
          << "\" data-row=\"" << m << "\" data-challenge=\"" << h.challenges[c].id << "\" data-rank=\"" << ranks[c]
          << "\"><title>" << name << ": rank " << ranks[c] << " after challenge " << h.challenges[c].id
          << "</title></circle>\n";
    }
    out << "<text x=\"" << x_of(last) + 10 << "\" y=\"" << y_of(ranks[last]) + 4 << "\" fill=\"" << colour << "\">"
        << name << "</text>\n";
  }
  out << "</svg>\n";
}

void writer_t::challenges() {
  out << "<h2>Rank over the challenges</h2>\n";
  plot();
  out << "<h2>Challenges</h2>\n<table id=\"challenges\">\n<tr><th>challenge</th><th>challenger</th>"
         "<th>its rank</th><th>pushed off</th></tr>\n";
  for (const challenge_line_t& c : page.history->challenges) {
    out << "<tr><td class=\"n\">";
    // challenge_links is a prefix that the id is appended to; when empty, the id is plain text.
    if (page.challenge_links.empty()) out << c.id;
    else out << "<a href=\"" << esc(page.challenge_links) << c.id << "\">" << c.id << "</a>";
    out << "</td><td>" << esc(c.challenger) << (c.kind == "challenge" ? "" : " (" + esc(c.kind) + ")")
        << "</td><td class=\"n\">" << c.rank
        << "</td><td>" << esc(c.left) << "</td></tr>\n";
  }
  out << "</table>\n";
}

void writer_t::results() {
  out << "<h2>Each warrior's results</h2>\n";
  for (std::size_t i = 0; i < rows().size(); ++i) {
    const entry_t& e = entry(i);
    // These ids are the targets of the links in the ranking and in the opponent columns, so both
    // must use the same position.
    out << "<h3 id=\"w" << i << "\">" << rows()[i].rank << ". " << esc(e.warrior.name) << " by "
        << esc(e.warrior.author) << "</h3>\n<table>\n<tr><th>opponent</th><th>score</th><th>won</th><th>lost</th>"
           "<th>tied</th></tr>\n";
    for (std::size_t j = 0; j < rows().size(); ++j) {
      const ranking_cell_t& c = page.ranking.cells[i][j];
      if (!c.played) continue;
      out << "<tr><td><a href=\"#w" << j << "\">" << esc(name_of(entry(j))) << "</a></td><td class=\"n\">"
          << fixed(c.score()) << "</td><td class=\"n\">" << c.wins << "</td><td class=\"n\">" << c.losses
          << "</td><td class=\"n\">" << c.ties << "</td></tr>\n";
    }
    out << "</table>\n";
  }
}

}  // namespace

std::string round_robin_title(const run_t& run) {
  return run.hill.empty() ? "skirmond-hill" : "skirmond-hill: " + run.hill;
}

std::string cell_colour(const ranking_cell_t& c) {
  const std::int32_t rounds = c.wins + c.losses + c.ties;
  // The balance of wins over losses, from -1 to 1; ties count as rounds and so pale the colour.
  // The cast keeps the division from truncating, and no rounds at all gives 0, which is white.
  const double f = rounds == 0 ? 0.0 : static_cast<double>(c.wins - c.losses) / rounds;
  // From white towards green (46, 160, 67) or red (214, 39, 40).
  const int target[2][3] = {{214, 39, 40}, {46, 160, 67}};
  const int* t = target[f >= 0 ? 1 : 0];
  const double a = std::fabs(f);
  int rgb[3];
  // Moves each channel from 255 towards the target by the fraction `a`. With 60 wins, 20 losses
  // and 20 ties, `a` is 0.4 and the result is rgb(171, 217, 180).
  for (int k = 0; k < 3; ++k) rgb[k] = static_cast<int>(std::lround(255 + a * (t[k] - 255)));
  return "rgb(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
}

std::string page_html(const page_t& page) {
  writer_t w{page, {}};
  w.head();
  w.ranking();
  w.matrix();
  // Needed because challenges() reads the history, which a plain round robin lacks.
  if (w.kept()) w.challenges();
  w.results();
  // The script gives the page's values to a test that opens it with #state.
  w.out << "<pre id=\"state\" hidden></pre>\n<script>\n" << page_js << "</script>\n" << page.footer
        << "</body>\n</html>\n";
  // The stream is not used again, so from C++20 on its text can be moved out instead of copied.
  return std::move(w.out).str();
}

bool write_page(const page_t& page, const std::string& path, std::string& error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << page_html(page);
  // Closing flushes the buffer, so the single check below also catches errors that appear only
  // then, along with a failed open or write.
  file.close();
  if (!file) {
    error = path + ": cannot write the page";
    return false;
  }
  return true;
}

}  // namespace skirmond_hill
