// skirmond-hill's outputs (output.h).
#include "output.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace skirmond_hill {

using json = nlohmann::ordered_json;

std::string fixed(double x, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, x);
  return text;
}

namespace {

// A number for the JSON: rounded to two decimals, as in the table.
double json2(double x) { return std::round(x * 100.0) / 100.0; }

// A CSV field, quoted when it holds a comma, a quote or a line break, with
// its quotes doubled.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// "1 pair", "3 pairs".
std::string counted(std::size_t n, std::string_view thing) {
  return std::to_string(n) + ' ' + std::string(thing) + (n == 1 ? "" : "s");
}

}  // namespace

std::string csv_row(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k != 0) row += ',';
    row += csv_field(fields[k]);
  }
  return row + '\n';
}

// Rows of text columns, each padded to its widest cell; numbers to the
// right, text to the left, and the last column never padded.
std::string text_table(const std::vector<std::vector<std::string>>& rows, std::size_t numeric_columns) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c != 0) line += "  ";
      const std::size_t pad = widths[c] - row[c].size();
      if (c < numeric_columns) line.append(pad, ' ');
      line += row[c];
      if (c >= numeric_columns && c + 1 < row.size()) line.append(pad, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  return out;
}

std::string settings_line(const run_t& run) {
  const sk::settings_t& s = run.settings;
  std::ostringstream out;
  out << (run.hill.empty() ? std::string("settings") : "hill " + run.hill) << ": core size " << s.coresize
      << ", cycles " << s.cycles << ", processes " << s.maxprocs << ", length " << s.maxlen << ", distance "
      << s.minsep << (s.pspace_allowed ? ", p-space" : ", no p-space") << '\n';
  return out.str();
}

json settings_json(const run_t& run) {
  const sk::settings_t& s = run.settings;
  json j;
  j["hill"] = run.hill.empty() ? json(nullptr) : json(run.hill);
  j["coresize"] = s.coresize;
  j["cycles"] = s.cycles;
  j["processes"] = s.maxprocs;
  j["length"] = s.maxlen;
  j["distance"] = s.minsep;
  j["pspace_allowed"] = s.pspace_allowed;
  return j;
}

namespace {

// What every JSON output starts with: the settings, the rounds a pair and the
// run's seed.
json run_json(const run_t& run) {
  json j;
  j["settings"] = settings_json(run);
  j["rounds"] = run.settings.rounds;
  j["seed"] = run.seed;
  return j;
}

void print_json(const json& j) {
  // Names and files may hold any bytes; bytes that are not UTF-8 become
  // U+FFFD, so that the output is always valid JSON.
  std::cout << j.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

json tally_json(const tally_t& t, std::uint32_t rounds) {
  json j;
  j["score"] = json2(t.score(rounds));
  j["win_pct"] = json2(t.win_pct());
  j["loss_pct"] = json2(t.loss_pct());
  j["tie_pct"] = json2(t.tie_pct());
  return j;
}

json warrior_json(const entry_t& e) {
  json j;
  j["name"] = e.warrior.name;
  j["author"] = e.warrior.author;
  j["file"] = e.file;
  return j;
}

// The numbers of a tally as the table and the CSV show them: score, win%,
// loss% and tie%.
std::vector<std::string> tally_cells(const tally_t& t, std::uint32_t rounds) {
  return {fixed(t.score(rounds)), fixed(t.win_pct()), fixed(t.loss_pct()), fixed(t.tie_pct())};
}

// A ranking's line in the table and the CSV: the rank, the numbers, then
// (for a kept hill) the age, then the warrior.
std::vector<std::string> ranking_cells(const run_t& run, const ranking_row_t& row, const std::int32_t* age) {
  const entry_t& e = run.entries[row.entry];
  std::vector<std::string> cells{std::to_string(row.rank)};
  for (std::string& c : tally_cells(row.tally, run.settings.rounds)) cells.push_back(std::move(c));
  if (age != nullptr) cells.push_back(std::to_string(*age));
  cells.insert(cells.end(), {e.warrior.name, e.warrior.author, e.file});
  return cells;
}

void print_ranking_json(const run_t& run, const ranking_t& ranking) {
  json j = run_json(run);
  j["ranking"] = json::array();
  for (const ranking_row_t& r : ranking.rows) {
    json row;
    row["rank"] = r.rank;
    row.update(tally_json(r.tally, run.settings.rounds));
    row.update(warrior_json(run.entries[r.entry]));
    j["ranking"].push_back(row);
  }
  j["pairs"] = json::array();
  for (const pair_t& p : run.pairs) {
    json row;
    row["files"] = {run.entries[p.first].file, run.entries[p.second].file};
    row["position"] = p.position;
    row["wins"] = {p.wins_first, p.wins_second};
    row["ties"] = p.ties;
    j["pairs"].push_back(row);
  }
  j["left_out"] = run.left_out;
  print_json(j);
}

}  // namespace

// The round robin's ranking: by score, then in the order the warriors were
// named; equal scores share a rank.
void print_ranking(const run_t& run, const ranking_t& ranking, const std::string& format) {
  if (format == "json") return print_ranking_json(run, ranking);
  if (format == "csv") {
    std::cout << csv_row({"rank", "score", "win_pct", "loss_pct", "tie_pct", "name", "author", "file"});
    for (const ranking_row_t& r : ranking.rows) std::cout << csv_row(ranking_cells(run, r, nullptr));
    return;
  }
  const std::size_t n = ranking.rows.size();
  std::cout << settings_line(run) << counted(n, "warrior") << ", " << counted(run.pairs.size(), "pair") << " of "
            << counted(run.settings.rounds, "round") << ", seed " << run.seed << "\n\n";
  std::vector<std::vector<std::string>> rows{{"rank", "score", "win%", "loss%", "tie%", "name", "author", "file"}};
  for (const ranking_row_t& r : ranking.rows) rows.push_back(ranking_cells(run, r, nullptr));
  std::cout << text_table(rows, 5);
}

namespace {

// A benchmark's view of its run: the first `benchmarked` entries, each
// against every one of the set after them.
struct benchmark_t {
  const run_t& run;
  std::size_t benchmarked;
  std::size_t set() const { return run.entries.size() - benchmarked; }
  const pair_t& pair(std::size_t w, std::size_t o) const { return run.pairs[w * set() + o]; }
  tally_t total(std::size_t w) const {
    tally_t t;
    for (std::size_t o = 0; o < set(); ++o) {
      const pair_t& p = pair(w, o);
      t.add(p.wins_first, p.wins_second, p.ties);
    }
    return t;
  }
  // A line of the table: an opponent's, or with no opponent the total.
  std::vector<std::string> line(const tally_t& t, const pair_t* p) const {
    std::vector<std::string> row = tally_cells(t, run.settings.rounds);
    if (p == nullptr) {
      row.insert(row.end(), {"", "total", "", ""});
    } else {
      const entry_t& other = run.entries[p->second];
      row.insert(row.end(), {std::to_string(p->position), other.warrior.name, other.warrior.author, other.file});
    }
    return row;
  }
};

void print_benchmark_json(const benchmark_t& b) {
  const run_t& run = b.run;
  json j = run_json(run);
  j["benchmark"] = json::array();
  for (std::size_t w = 0; w < b.benchmarked; ++w) {
    json row = warrior_json(run.entries[w]);
    row.update(tally_json(b.total(w), run.settings.rounds));
    row["opponents"] = json::array();
    for (std::size_t o = 0; o < b.set(); ++o) {
      const pair_t& p = b.pair(w, o);
      json line = warrior_json(run.entries[p.second]);
      line["position"] = p.position;
      line.update(tally_json(tally_of(p, true), run.settings.rounds));
      row["opponents"].push_back(line);
    }
    j["benchmark"].push_back(row);
  }
  j["left_out"] = run.left_out;
  print_json(j);
}

}  // namespace

// The benchmark: for each benchmarked warrior a line per opponent and the
// total over them.
void print_benchmark(const run_t& run, std::size_t benchmarked, const std::string& format) {
  const benchmark_t b{run, benchmarked};
  if (format == "json") return print_benchmark_json(b);
  if (format == "csv") {
    // The table's columns in the table's order, after the file of the warrior
    // the line belongs to.
    std::cout << csv_row({"warrior_file", "score", "win_pct", "loss_pct", "tie_pct", "position", "name", "author",
                          "file"});
    for (std::size_t w = 0; w < benchmarked; ++w) {
      for (std::size_t o = 0; o < b.set(); ++o) {
        const pair_t& p = b.pair(w, o);
        std::vector<std::string> row = b.line(tally_of(p, true), &p);
        row.insert(row.begin(), run.entries[w].file);
        std::cout << csv_row(row);
      }
      std::vector<std::string> row = b.line(b.total(w), nullptr);
      row.insert(row.begin(), run.entries[w].file);
      std::cout << csv_row(row);
    }
    return;
  }
  std::cout << settings_line(run) << counted(b.set(), "opponent") << ", " << counted(run.settings.rounds, "round")
            << " each, seed " << run.seed << '\n';
  for (std::size_t w = 0; w < benchmarked; ++w) {
    const entry_t& e = run.entries[w];
    std::cout << '\n' << e.warrior.name << " by " << e.warrior.author << " (" << e.file << ")\n";
    std::vector<std::vector<std::string>> rows{
        {"score", "win%", "loss%", "tie%", "position", "name", "author", "file"}};
    for (std::size_t o = 0; o < b.set(); ++o) {
      const pair_t& p = b.pair(w, o);
      rows.push_back(b.line(tally_of(p, true), &p));
    }
    rows.push_back(b.line(b.total(w), nullptr));
    std::cout << text_table(rows, 5);
  }
}

namespace {

}  // namespace

json kept_hill_json(const run_t& run, const ranking_t& ranking, const hill_history_t& history) {
  json j = run_json(run);
  j["size"] = history.size;
  j["ranking"] = json::array();
  for (std::size_t k = 0; k < ranking.rows.size(); ++k) {
    const ranking_row_t& r = ranking.rows[k];
    json line;
    line["rank"] = r.rank;
    line.update(tally_json(r.tally, run.settings.rounds));
    line["age"] = history.ages[k];
    line.update(warrior_json(run.entries[r.entry]));
    j["ranking"].push_back(line);
  }
  j["challenges"] = json::array();
  for (const challenge_line_t& c : history.challenges) {
    json line;
    line["challenge"] = c.id;
    line["challenger"] = c.challenger;
    line["rank"] = c.rank;
    line["pushed_off"] = c.left.empty() ? json(nullptr) : json(c.left);
    if (!c.time.empty()) line["time"] = c.time;
    if (c.kind != "challenge") line["kind"] = c.kind;
    j["challenges"].push_back(line);
  }
  return j;
}

void print_kept_hill(const run_t& run, const ranking_t& ranking, const hill_history_t& history,
                     const std::string& format) {
  if (format == "json") return print_json(kept_hill_json(run, ranking, history));
  std::vector<std::vector<std::string>> rows;
  for (std::size_t k = 0; k < ranking.rows.size(); ++k) {
    rows.push_back(ranking_cells(run, ranking.rows[k], &history.ages[k]));
  }
  if (format == "csv") {
    std::cout << csv_row({"rank", "score", "win_pct", "loss_pct", "tie_pct", "age", "name", "author", "file"});
    for (const std::vector<std::string>& row : rows) std::cout << csv_row(row);
    return;
  }
  std::cout << settings_line(run) << counted(ranking.rows.size(), "member") << " of at most " << history.size << ", "
            << counted(history.challenges.size(), "challenge") << ", " << counted(run.settings.rounds, "round")
            << " a pair, seed " << run.seed << "\n\n";
  rows.insert(rows.begin(), {"rank", "score", "win%", "loss%", "tie%", "age", "name", "author", "file"});
  std::cout << text_table(rows, 6);
}

}  // namespace skirmond_hill
