// The round robin behind skirmond-hill (hill.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <skirmond/skirmond.h>

#include "hill.h"

namespace skirmond_hill {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// A warrior's rounds added up over some pairs.
struct tally_t {
  std::int64_t wins = 0;
  std::int64_t losses = 0;
  std::int64_t ties = 0;
  // Rounds counted from the results themselves, the whole that the three percentages are taken of.
  std::int64_t rounds = 0;
  std::int64_t points = 0;  // 3 a win, 1 a tie
  std::size_t opponents = 0;

  // Adds one pair as this warrior saw it, so the caller swaps won and lost for the pair's other
  // warrior. 60 won, 30 lost and 10 tied add 100 rounds and 3 * 60 + 10 = 190 points.
  void add(std::int32_t won, std::int32_t lost, std::int32_t tied) {
    wins += won;
    losses += lost;
    ties += tied;
    rounds += won + lost + tied;
    // Widened before the multiplication, since three times a large 32-bit count of wins would
    // overflow 32 bits.
    points += 3 * std::int64_t{won} + tied;
    ++opponents;
  }
  // The score: 3 points a win and 1 a tie, per 100 rounds, summed over the
  // opponents (every pair plays the same number of rounds).
  double score(std::uint32_t rounds_a_pair) const { return sk::hill_score(wins, ties, rounds_a_pair); }
  // A warrior without a played round has a whole of 0 and gets 0.0, where the division would give
  // NaN.
  static double percent(std::int64_t part, std::int64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) * 100.0 / static_cast<double>(whole);
  }
  double wins_percent() const { return percent(wins, rounds); }
  double losses_percent() const { return percent(losses, rounds); }
  double ties_percent() const { return percent(ties, rounds); }
};

}  // namespace

// ---- Warriors ------------------------------------------------------------------

// FNV-1a over the bytes.
std::uint64_t content_hash(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    // Plain char may be signed; without the cast a byte from 0x80 up would be sign-extended and
    // flip the upper bits of the hash as well.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

namespace {

// The splitmix64 finaliser.
std::uint64_t mix(std::uint64_t x) {
  // The addition comes first because the shifts and multiplications below would turn 0 into 0.
  // Unsigned arithmetic wraps modulo 2^64, which the mixing relies on.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

// Derives the second warrior's position from the run's seed and the two sources alone, so a pair
// gets the same position whatever its files are called, whichever other warriors take part and in
// whatever order pairs are played. Changing the hash or the mixing changes the positions, and so
// the results, of existing seeds.
std::int32_t pair_position(std::uint32_t run_seed, const entry_t& a, const entry_t& b, const sk::settings_t& s) {
  // Each hash goes in at a different depth of the nesting, so the order of the two warriors
  // counts: a against b generally gives another position than b against a.
  const std::uint64_t h = mix(mix(mix(run_seed) ^ a.content_hash) ^ b.content_hash);
  // Needs a minsep of at most half the core size, as the unsigned subtraction would wrap
  // otherwise. Core size 8000 and distance 100 give a span of 7800 and positions from 101 to 7900.
  const std::uint32_t span = s.coresize - 2 * s.minsep;
  // With a core of exactly twice the distance there is one place left, and h % 0 must not be
  // reached.
  if (span == 0) return static_cast<std::int32_t>(s.minsep);
  return static_cast<std::int32_t>(s.minsep + 1 + h % span);
}

namespace {

bool read_file(const std::string& path, std::string& text, std::string& error) {
  // Binary mode keeps line endings as they are in the file, so the content hash is taken over the
  // file's own bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  // An empty file sets the fail bit of buffer, which is not looked at, so it yields an empty text
  // and counts as read.
  buffer << in.rdbuf();
  if (in.bad()) {
    error = "read error";
    return false;
  }
  text = std::move(buffer).str();
  return true;
}

// The files an argument names: itself, or the .red files of a folder in name
// order.
std::vector<std::string> expand_argument(const std::string& argument) {
  std::error_code ec;
  // The error code keeps this from throwing. A path that does not exist is not a folder, so it is
  // passed on as a file and reported when read_file cannot open it.
  if (!fs::is_directory(argument, ec)) return {argument};
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(argument, ec)) {
    std::error_code type_ec;
    // The extension must match exactly, so "x.RED" is passed over, and a folder named "x.red" is
    // not taken for a warrior. Subfolders are not searched.
    if (e.path().extension() == ".red" && !e.is_directory(type_ec)) files.push_back(e.path().string());
  }
  // A directory is listed in no particular order; sorting keeps the order of the entries, and with
  // it the pairs and the order of equal scores, the same from run to run.
  std::sort(files.begin(), files.end());
  if (files.empty()) std::cerr << program << ": " << argument << ": no .red files\n";
  return files;
}

}  // namespace

// Takes each file through reading, assembling and a check against the settings; the first step
// that fails reports it, records its name in left_out and moves on to the next file. The entries
// keep the order of the arguments, and a file named twice gives two entries.
std::vector<entry_t> load_warriors(const std::vector<std::string>& arguments, const sk::settings_t& settings,
                                   std::vector<std::string>& left_out) {
  std::vector<entry_t> entries;
  for (const std::string& argument : arguments) {
    for (const std::string& file : expand_argument(argument)) {
      entry_t e;
      e.file = file;
      std::string error;
      if (!read_file(file, e.source, error)) {
        std::cerr << program << ": " << file << ": " << error << '\n';
        left_out.push_back(file);
        continue;
      }
      // The assembler's messages are collected here and shown just for a warrior that fails, so
      // those of one that assembles are dropped.
      std::ostringstream diagnostics;
      sk::assembly_t a = sk::assemble(e.source, settings, &diagnostics);
      if (a.status != sk::assembly_status::ok) {
        std::cerr << program << ": " << file << " does not assemble; left out:\n" << diagnostics.str();
        if (!a.internal_error.empty()) std::cerr << a.internal_error;
        left_out.push_back(file);
        continue;
      }
      // The check is made on one warrior by itself, so the settings must say that one takes part.
      // This finds an unfit warrior before it is put into any pair.
      sk::settings_t alone = settings;
      alone.warriors = 1;
      const sk::warrior_t* image = &a.warrior;
      if (const sk::refusal_t r = sk::check_warriors(alone, {&image, 1}); r.refused()) {
        std::cerr << program << ": " << file << " cannot play under these settings; left out: " << r.message;
        left_out.push_back(file);
        continue;
      }
      // Moved after the check, because image points at a.warrior until then.
      e.warrior = std::move(a.warrior);
      e.content_hash = content_hash(e.source);
      entries.push_back(std::move(e));
    }
  }
  return entries;
}

// ---- Playing ---------------------------------------------------------------------

namespace {

// Draws "[#####.....] 12/45 pairs, 0:31 left" on standard error ("0/1 pair"
// for one).
void draw_progress(std::size_t done, std::size_t total, std::chrono::steady_clock::duration elapsed) {
  constexpr int width = 30;
  // Whole division rounds down, so the bar is full just when all is done: 12 of 45 fills 12 * 30 /
  // 45 = 8 places. A total of 0 shows a full bar and avoids the division.
  const int filled = total == 0 ? width : static_cast<int>(done * width / total);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  std::string left = "--:--";
  // Nothing can be estimated before the first pair is done, so the dashes stay. After that the
  // remaining pairs are taken to last as long as the finished ones on average: 12 of 45 in 20
  // seconds leaves 20 * 33 / 12 = 55 seconds, shown as 0:55.
  if (done > 0) {
    const double seconds = std::chrono::duration<double>(elapsed).count() * static_cast<double>(total - done) /
                           static_cast<double>(done);
    const auto s = static_cast<long>(std::lround(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    left = text;
  }
  // The carriage return redraws over the same line. The space at the end covers the last letter of
  // the old text when the time gets one digit shorter, as from 10:00 to 9:59.
  std::fprintf(stderr, "\r[%s] %zu/%zu %s, %s left ", bar.c_str(), done, total, total == 1 ? "pair" : "pairs",
               left.c_str());
  std::fflush(stderr);
}

}  // namespace

// Turns the pairs into battle requests, has the library play them as one set and writes the
// results back into pairs. Results arrive by two ways: through the done callback while playing, if
// finished is given, and otherwise from the outcome in the loop after it.
void play_pairs(std::vector<pair_t>& pairs, const std::vector<entry_t>& entries, const sk::settings_t& settings,
                unsigned jobs, bool progress, const pair_finished_t& finished) {
  std::vector<const sk::warrior_t*> warriors;
  warriors.reserve(entries.size());
  // Pointers into entries, in the same order, so a pair's indices serve as the battle's warrior
  // numbers. The entries must stay unchanged until play_battles returns.
  for (const entry_t& e : entries) warriors.push_back(&e.warrior);
  sk::settings_t both = settings;
  both.warriors = 2;
  sk::battle_options_t options;
  options.threads = std::max(1u, jobs);
  const std::size_t total = pairs.size();
  std::vector<sk::battle_request_t> battles(total);
  for (std::size_t k = 0; k < total; ++k) {
    const pair_t& p = pairs[k];
    battles[k].warriors = {static_cast<std::uint32_t>(p.first), static_cast<std::uint32_t>(p.second)};
    // The position doubles as the battle's seed, so p.position must be set before this call and
    // decides both.
    battles[k].seed = p.position;
    battles[k].fixed_position = p.position;
  }
  const auto start = std::chrono::steady_clock::now();
  if (progress) {
    options.progress = [&](std::uint64_t done, std::uint64_t asked) {
      // The library's count is scaled to pairs: with 45 pairs, 1200 done of 4500 asked is drawn as
      // 12. If nothing was asked, the bar is drawn full.
      draw_progress(asked == 0 ? total : static_cast<std::size_t>(done * total / asked), total,
                    std::chrono::steady_clock::now() - start);
    };
  }
  // Each pair is handed on the moment its last round is played (one call at
  // a time, from the thread that played it); a false answer stops the rest.
  std::atomic<bool> stop = false;
  // Marks the pairs the callback has dealt with, so the loop below does not hand them on twice.
  // The bits of a vector<bool> share storage, so writing them from several threads relies on the
  // calls coming one at a time.
  std::vector<bool> handed(total, false);
  sk::battle_done_t done;
  if (finished) {
    options.stop = &stop;
    done = [&](std::size_t k, const sk::battle_result_t& result) {
      pair_t& p = pairs[k];
      p.wins_first = result.wins(0);
      p.wins_second = result.wins(1);
      p.ties = result.ties(0);
      // Set before finished is asked, so a pair that ends the run with a false answer counts as
      // handed on too.
      handed[k] = true;
      if (!finished(p)) stop = true;
    };
  }
  const sk::battles_outcome_t outcome = sk::play_battles(warriors, battles, both, options, done);
  for (std::size_t k = 0; k < total; ++k) {
    pair_t& p = pairs[k];
    if (handed[k]) continue;
    // A refusal of the whole set is given to each pair that has no refusal of its own, so that
    // none of them looks like a pair played with zero results.
    if (const sk::battle_outcome_t& b = outcome.battles[k]; outcome.refusal.refused() && !b.refusal.refused()) {
      p.refusal = outcome.refusal.message;
    } else if (b.refusal.refused()) {
      if (stop) continue;  // stopped by `finished`: the pair stays unplayed
      p.refusal = b.refusal.message;
    } else {
      p.wins_first = b.result.wins(0);
      p.wins_second = b.result.wins(1);
      p.ties = b.result.ties(0);
    }
    // Reached by pairs the callback did not handle, refused ones among them. Once stop is set,
    // finished is not called again.
    if (finished && !stop && !finished(p)) stop = true;
  }
  if (progress) {
    // Prints an empty string padded to 70 columns over the bar, then returns to the start of the
    // line for whatever is written next.
    std::fprintf(stderr, "\r%*s\r", 70, "");
    std::fflush(stderr);
  }
}

// ---- Output ----------------------------------------------------------------------

namespace {

std::string fixed2(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", x);
  return text;
}

// A number for the JSON: rounded to two decimals, as in the table.
double json2(double x) { return std::round(x * 100.0) / 100.0; }

// A CSV field, quoted when it holds a comma, a quote or a line break, with
// its quotes doubled.
std::string csv_field(std::string_view text) {
  // Most fields need no quotes and are returned as they are. One that does, such as a "b", becomes
  // "a ""b""".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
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
    // Rows may differ in length; the widths grow to the longest row and keep what was measured so
    // far.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c != 0) line += "  ";
      const std::size_t pad = widths[c] - row[c].size();
      // Padding goes before a number and after a text. In a column 5 wide, "9.50" gets one space
      // in front.
      if (c < numeric_columns) line.append(pad, ' ');
      line += row[c];
      if (c >= numeric_columns && c + 1 < row.size()) line.append(pad, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  return out;
}

namespace {

// "1 pair", "3 pairs".
std::string counted(std::size_t n, std::string_view thing) {
  return std::to_string(n) + ' ' + std::string(thing) + (n == 1 ? "" : "s");
}

}  // namespace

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
  // An empty hill name means that a number was overridden, so the settings belong to no named hill
  // and the JSON says null.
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

std::string dump(const json& j) {
  // Names and files may hold any bytes; bytes that are not UTF-8 become
  // U+FFFD, so that the output is always valid JSON.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + '\n';
}

// The rounds are those of one pair, which the score is scaled by; the percentages use the tally's
// own count of rounds.
json tally_json(const tally_t& t, std::uint32_t rounds) {
  json j;
  j["score"] = json2(t.score(rounds));
  j["win_pct"] = json2(t.wins_percent());
  j["loss_pct"] = json2(t.losses_percent());
  j["tie_pct"] = json2(t.ties_percent());
  return j;
}

json warrior_json(const entry_t& e) {
  json j;
  j["name"] = e.warrior.name;
  j["author"] = e.warrior.author;
  j["file"] = e.file;
  return j;
}

}  // namespace

// The round robin's ranking: by score, then in the order the warriors were
// named; equal scores share a rank.
void print_ranking(const run_t& run, const std::string& format) {
  const std::size_t n = run.entries.size();
  std::vector<tally_t> tallies(n);
  // Each pair is counted twice, once from either side, with wins and losses exchanged. A refused
  // pair has zero counts and changes neither points nor percentages.
  for (const pair_t& p : run.pairs) {
    tallies[p.first].add(p.wins_first, p.wins_second, p.ties);
    tallies[p.second].add(p.wins_second, p.wins_first, p.ties);
  }
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  // Sorts indices, so that entries and tallies stay in place and the pairs' indices remain valid.
  // Comparing whole points avoids rounding in the test for equality, and the stable sort keeps
  // equal warriors in the order they were named.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return tallies[a].points > tallies[b].points; });
  std::vector<std::size_t> rank(n);
  for (std::size_t k = 0; k < n; ++k) {
    // An equal warrior takes the rank of the one before it, and the next lower one is ranked by
    // its place: 300, 250, 250 and 100 points give ranks 1, 2, 2 and 4.
    rank[k] = k > 0 && tallies[order[k]].points == tallies[order[k - 1]].points ? rank[k - 1] : k + 1;
  }
  const std::uint32_t rounds = run.settings.rounds;

  if (format == "json") {
    json j = run_json(run);
    j["ranking"] = json::array();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t w = order[k];
      json row;
      row["rank"] = rank[k];
      // The JSON type keeps keys in the order they are added, so the order of these updates is the
      // order in the output.
      row.update(tally_json(tallies[w], rounds));
      row.update(warrior_json(run.entries[w]));
      j["ranking"].push_back(row);
    }
    j["pairs"] = json::array();
    for (const pair_t& p : run.pairs) {
      json row;
      // Two strings or two numbers in braces become a JSON array; files and wins both list the
      // pair's first warrior first.
      row["files"] = {run.entries[p.first].file, run.entries[p.second].file};
      row["position"] = p.position;
      row["wins"] = {p.wins_first, p.wins_second};
      row["ties"] = p.ties;
      j["pairs"].push_back(row);
    }
    j["left_out"] = run.left_out;
    std::cout << dump(j);
    return;
  }
  // The k-th line of the ranking, the same in the CSV and the table.
  auto line = [&](std::size_t k) -> std::vector<std::string> {
    const tally_t& t = tallies[order[k]];
    const entry_t& e = run.entries[order[k]];
    return {std::to_string(rank[k]), fixed2(t.score(rounds)), fixed2(t.wins_percent()), fixed2(t.losses_percent()),
            fixed2(t.ties_percent()), e.warrior.name, e.warrior.author, e.file};
  };
  if (format == "csv") {
    std::cout << csv_row({"rank", "score", "win_pct", "loss_pct", "tie_pct", "name", "author", "file"});
    for (std::size_t k = 0; k < n; ++k) std::cout << csv_row(line(k));
    return;
  }
  std::cout << settings_line(run) << counted(n, "warrior") << ", " << counted(run.pairs.size(), "pair") << " of "
            << counted(rounds, "round") << ", seed " << run.seed << "\n\n";
  std::vector<std::vector<std::string>> rows{{"rank", "score", "win%", "loss%", "tie%", "name", "author", "file"}};
  for (std::size_t k = 0; k < n; ++k) rows.push_back(line(k));
  // The five columns from rank to tie% are numbers and are aligned to the right.
  std::cout << text_table(rows, 5);
}

// The benchmark: for each benchmarked warrior a line per opponent and the
// total over them.
void print_benchmark(const run_t& run, std::size_t benchmarked, const std::string& format) {
  const std::uint32_t rounds = run.settings.rounds;
  // The opponents are the entries after the benchmarked ones, so benchmarked must not exceed the
  // number of entries.
  const std::size_t set = run.entries.size() - benchmarked;
  // Relies on the pairs being ordered by benchmarked warrior and then by opponent, with the
  // benchmarked one first in each pair. With 2 benchmarked and 10 opponents, warrior 1 against
  // opponent 3 is pairs[1 * 10 + 3], the fourteenth pair.
  auto pair_of = [&](std::size_t w, std::size_t o) -> const pair_t& { return run.pairs[w * set + o]; };
  auto opponent_tally = [](const pair_t& p) {
    tally_t t;
    t.add(p.wins_first, p.wins_second, p.ties);
    return t;
  };
  // Adds up the rounds of all opponents and takes the score and percentages from the sums, so no
  // rounded line enters the total.
  auto total_tally = [&](std::size_t w) {
    tally_t t;
    for (std::size_t o = 0; o < set; ++o) {
      const pair_t& p = pair_of(w, o);
      t.add(p.wins_first, p.wins_second, p.ties);
    }
    return t;
  };

  if (format == "json") {
    json j = run_json(run);
    j["benchmark"] = json::array();
    for (std::size_t w = 0; w < benchmarked; ++w) {
      json row = warrior_json(run.entries[w]);
      row.update(tally_json(total_tally(w), rounds));
      row["opponents"] = json::array();
      for (std::size_t o = 0; o < set; ++o) {
        const pair_t& p = pair_of(w, o);
        json line = warrior_json(run.entries[p.second]);
        line["position"] = p.position;
        line.update(tally_json(opponent_tally(p), rounds));
        row["opponents"].push_back(line);
      }
      j["benchmark"].push_back(row);
    }
    j["left_out"] = run.left_out;
    std::cout << dump(j);
    return;
  }
  // A line of the table: an opponent's, or with no opponent the total.
  auto line = [&](const tally_t& t, const pair_t* p) -> std::vector<std::string> {
    std::vector<std::string> row{fixed2(t.score(rounds)), fixed2(t.wins_percent()), fixed2(t.losses_percent()),
                                 fixed2(t.ties_percent())};
    if (p == nullptr) {
      // The total has no position, author or file, but the empty cells keep its columns in line
      // with those of the opponents.
      row.insert(row.end(), {"", "total", "", ""});
    } else {
      const entry_t& other = run.entries[p->second];
      row.insert(row.end(), {std::to_string(p->position), other.warrior.name, other.warrior.author, other.file});
    }
    return row;
  };
  const std::vector<std::string> columns{"score", "win%", "loss%", "tie%", "position", "name", "author", "file"};
  if (format == "csv") {
    // The table's columns in the table's order, after the file of the warrior
    // the line belongs to.
    std::cout << csv_row({"warrior_file", "score", "win_pct", "loss_pct", "tie_pct", "position", "name", "author",
                          "file"});
    for (std::size_t w = 0; w < benchmarked; ++w) {
      for (std::size_t o = 0; o < set; ++o) {
        const pair_t& p = pair_of(w, o);
        std::vector<std::string> row = line(opponent_tally(p), &p);
        // The CSV is one flat list for all benchmarked warriors, so each line, the total included,
        // starts with the file it belongs to.
        row.insert(row.begin(), run.entries[w].file);
        std::cout << csv_row(row);
      }
      std::vector<std::string> row = line(total_tally(w), nullptr);
      row.insert(row.begin(), run.entries[w].file);
      std::cout << csv_row(row);
    }
    return;
  }
  std::cout << settings_line(run) << counted(set, "opponent") << ", " << counted(rounds, "round") << " each, seed "
            << run.seed << '\n';
  for (std::size_t w = 0; w < benchmarked; ++w) {
    const entry_t& e = run.entries[w];
    std::cout << '\n' << e.warrior.name << " by " << e.warrior.author << " (" << e.file << ")\n";
    // Each warrior gets a table of its own, so the column widths are measured anew for each one.
    std::vector<std::vector<std::string>> rows{columns};
    for (std::size_t o = 0; o < set; ++o) {
      const pair_t& p = pair_of(w, o);
      rows.push_back(line(opponent_tally(p), &p));
    }
    rows.push_back(line(total_tally(w), nullptr));
    // Position is the fifth column here and counts as a number; on the total's line its empty cell
    // is filled with spaces.
    std::cout << text_table(rows, 5);
  }
}

}  // namespace skirmond_hill
