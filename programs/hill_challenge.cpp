// skirmond-hill challenge and show (hill_challenge.h).
#include "hill_challenge.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hill.h"
#include "hill_report.h"
#include "hill_store.h"
#include "settings_options.h"

namespace skirmond_hill {

using json = nlohmann::ordered_json;

// A member's entry from its stored source, assembled under the hill's
// settings as it was when it came.
bool entry_of(const stored_warrior_t& w, const sk::settings_t& settings, entry_t& e, std::string& error) {
  e.file = w.file;
  e.source = w.source;
  std::ostringstream diagnostics;
  sk::assembly_t a = sk::assemble(e.source, settings, &diagnostics);
  if (a.status != sk::assembly_status::ok) {
    error = "the stored source of " + w.file + " (" + hex(w.digest) + ") does not assemble:\n" + diagnostics.str();
    return false;
  }
  e.warrior = std::move(a.warrior);
  e.content_hash = content_hash(e.source);
  return true;
}

namespace {

std::string fixed2(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", x);
  return text;
}
double json2(double x) { return std::round(x * 100.0) / 100.0; }

}  // namespace

bool load_hill(store_t& store, const kept_hill_t& h, hill_state_t& state, std::string& error) {
  state.hill = h;
  state.run.settings = h.settings;
  state.run.hill = h.hill;
  state.run.seed = h.seed;
  std::vector<stored_warrior_t> members = store.members(state.ages, error);
  if (!error.empty()) return false;
  for (const stored_warrior_t& w : members) {
    entry_t e;
    if (!entry_of(w, h.settings, e, error)) return false;
    state.run.entries.push_back(std::move(e));
    state.digests.push_back(w.digest);
  }
  return true;
}

void round_robin_pairs(run_t& run) {
  run.pairs.clear();
  const std::size_t n = run.entries.size();
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      pair_t p = make_pair_of(a, b);
      p.position = pair_position(run.seed, run.entries[a], run.entries[b], run.settings);
      run.pairs.push_back(p);
    }
  }
}

namespace {

// The reasons a challenge's options differ from the kept hill's, if any.
std::string differences(const kept_hill_t& kept, const kept_hill_t& given, bool settings_given, bool rounds_given,
                        bool seed_given, bool size_given) {
  std::string out;
  auto differ = [&](const char* what, std::int64_t k, std::int64_t g) {
    if (k != g) out += std::string("; ") + what + " " + std::to_string(g) + " where the hill has " + std::to_string(k);
  };
  if (settings_given) {
    differ("core size", kept.settings.coresize, given.settings.coresize);
    differ("cycles", kept.settings.cycles, given.settings.cycles);
    differ("processes", kept.settings.maxprocs, given.settings.maxprocs);
    differ("length", kept.settings.maxlen, given.settings.maxlen);
    differ("distance", kept.settings.minsep, given.settings.minsep);
    if (kept.settings.pspace_allowed != given.settings.pspace_allowed) {
      out += given.settings.pspace_allowed ? "; p-space where the hill has none" : "; no p-space where the hill has it";
    }
  }
  if (rounds_given) differ("rounds", kept.settings.rounds, given.settings.rounds);
  if (seed_given) differ("seed", kept.seed, given.seed);
  if (size_given) differ("size", kept.size, given.size);
  return out.empty() ? out : out.substr(2);
}

}  // namespace

// The history of the hill for the page and the JSON: each challenge, and
// each current member's rank after it.
bool add_history(store_t& store, const hill_state_t& state, report_t& report, std::string& error) {
  const std::vector<challenge_record_t> records = store.challenges(error);
  if (!error.empty()) return false;
  std::map<digest_t, std::string> names;
  auto name_of = [&](const digest_t& d) -> std::string {
    if (auto it = names.find(d); it != names.end()) return it->second;
    std::string name;
    if (std::optional<stored_warrior_t> w = store.warrior(d, error); w) {
      entry_t e;
      std::string ignored;
      name = entry_of(*w, state.hill.settings, e, ignored) && !e.warrior.name.empty() ? e.warrior.name : w->file;
    }
    names[d] = name;
    return name;
  };
  report.ranks.assign(report.rows.size(), std::vector<std::int32_t>(records.size(), 0));
  std::map<digest_t, std::size_t> row_of;
  for (std::size_t k = 0; k < report.rows.size(); ++k) row_of[state.digests[report.rows[k].entry]] = k;
  for (std::size_t c = 0; c < records.size(); ++c) {
    const challenge_record_t& r = records[c];
    report_challenge_t rc;
    rc.id = r.id;
    rc.challenger = name_of(r.challenger);
    rc.rank = r.rank;
    rc.time = r.time;
    rc.kind = r.kind;
    for (const standing_t& s : r.standings) {
      if (s.left) rc.left = name_of(s.digest);
      if (auto it = row_of.find(s.digest); it != row_of.end() && !s.left) report.ranks[it->second][c] = s.rank;
    }
    report.challenges.push_back(rc);
  }
  return error.empty();
}

json hill_json(const hill_state_t& state, const report_t& report) {
  const run_t& run = state.run;
  {
    json j;
    j["settings"] = settings_json(run);
    j["rounds"] = run.settings.rounds;
    j["seed"] = run.seed;
    j["size"] = state.hill.size;
    j["ranking"] = json::array();
    for (const report_row_t& row : report.rows) {
      const entry_t& e = run.entries[row.entry];
      json line;
      line["rank"] = row.rank;
      line["score"] = json2(row.score);
      line["win_pct"] = json2(row.win_pct());
      line["loss_pct"] = json2(row.loss_pct());
      line["tie_pct"] = json2(row.tie_pct());
      line["age"] = row.age;
      line["name"] = e.warrior.name;
      line["author"] = e.warrior.author;
      line["file"] = e.file;
      j["ranking"].push_back(line);
    }
    j["challenges"] = json::array();
    for (const report_challenge_t& c : report.challenges) {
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
}

namespace {

void print_hill(const hill_state_t& state, const report_t& report, const std::string& format) {
  const run_t& run = state.run;
  if (format == "json") {
    std::cout << hill_json(state, report).dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    return;
  }
  auto line = [&](const report_row_t& row) -> std::vector<std::string> {
    const entry_t& e = run.entries[row.entry];
    return {std::to_string(row.rank), fixed2(row.score),    fixed2(row.win_pct()), fixed2(row.loss_pct()),
            fixed2(row.tie_pct()),    std::to_string(row.age), e.warrior.name,       e.warrior.author,
            e.file};
  };
  if (format == "csv") {
    std::cout << csv_row({"rank", "score", "win_pct", "loss_pct", "tie_pct", "age", "name", "author", "file"});
    for (const report_row_t& row : report.rows) std::cout << csv_row(line(row));
    return;
  }
  const std::size_t n = report.rows.size();
  std::cout << settings_line(run) << n << (n == 1 ? " member" : " members") << " of at most " << state.hill.size
            << ", " << report.challenges.size() << (report.challenges.size() == 1 ? " challenge, " : " challenges, ")
            << run.settings.rounds << (run.settings.rounds == 1 ? " round" : " rounds") << " a pair, seed "
            << run.seed << "\n\n";
  std::vector<std::vector<std::string>> rows{
      {"rank", "score", "win%", "loss%", "tie%", "age", "name", "author", "file"}};
  for (const report_row_t& row : report.rows) rows.push_back(line(row));
  std::cout << text_table(rows, 6);
}

}  // namespace

report_t hill_report(const hill_state_t& state) {
  report_t report = make_report(state.run);
  report.size = state.hill.size;
  for (report_row_t& row : report.rows) row.age = state.ages[row.entry];
  report.title = "skirmond-hill: the kept hill" + (state.hill.hill.empty() ? "" : " (" + state.hill.hill + ")");
  return report;
}

namespace {

std::string name_and_file(const entry_t& e) { return e.warrior.name + " (" + e.file + ")"; }

int store_error(const std::string& name, const std::string& error) {
  std::cerr << name << ": " << error << '\n';
  return 3;
}

}  // namespace

namespace {

// remove, log and limit: what a keeper does to a hill besides challenges.
int keeper_main(int argc, char** argv) {
  const std::string sub = argv[0];
  const std::string name = std::string(program) + " " + sub;
  CLI::App app{sub == "remove"  ? "Takes members off the hill kept in the store; the others are ranked among "
                                  "themselves and keep their ages. A member is named by the SHA-256 of its source "
                                  "(64 hex digits, as the server shows it) or by a file of its source."
               : sub == "log"   ? "Prints the dated log of the hill's challenges: time, challenger, its rank and "
                                  "who left."
                                : "Sets the most warriors one author may keep on the hill through the server (0: "
                                  "no limit).",
               name};
  std::string db;
  std::string format = "table";
  std::vector<std::string> members;
  std::int32_t limit = 0;
  app.add_option("--db", db, "the SQLite store that keeps the hill")->required();
  if (sub == "remove") {
    app.add_option("MEMBER", members, "the members to take off")->required();
  } else if (sub == "log") {
    app.add_option("--format", format, "table (default), csv or json")->check(CLI::IsMember({"table", "csv", "json"}));
  } else {
    app.add_option("--per-author", limit, "warriors an author may keep (0: no limit)")
        ->required()
        ->check(skirmond_programs::whole_number("--per-author", 0, skirmond_programs::int32_max));
  }
  app.footer("Exit status: 0, 1 when a MEMBER is not on the hill or the store keeps no hill, 2 for a usage "
             "error, 3 when the store cannot be opened, read or written.\n");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return skirmond_programs::usage_error(app, e);
  }
  std::string error;
  std::error_code ec;
  if (!std::filesystem::exists(db, ec)) {
    std::cerr << name << ": " << db << ": no such store\n";
    return 3;
  }
  const std::unique_ptr<store_t> store =
      store_t::open(db, sub == "log" ? store_access::read_or_write : store_access::write, error);
  if (!store) return store_error(name, error);
  const std::optional<kept_hill_t> kept = store->hill(error);
  if (!error.empty()) return store_error(name, error);
  if (!kept) {
    std::cerr << name << ": " << db << " keeps no hill yet\n";
    return 1;
  }
  if (sub == "limit") return store->set_author_limit(limit, error) ? 0 : store_error(name, error);
  auto name_of = [&](const digest_t& d) {
    std::string ignored;
    std::optional<stored_warrior_t> w = store->warrior(d, ignored);
    entry_t e;
    return w && entry_of(*w, kept->settings, e, ignored) ? name_and_file(e) : hex(d);
  };
  if (sub == "remove") {
    int status = 0;
    for (const std::string& m : members) {
      digest_t d{};
      bool named = m.size() == 64 && m.find_first_not_of("0123456789abcdef") == std::string::npos;
      if (named) {
        for (std::size_t k = 0; k < 32; ++k) d[k] = static_cast<unsigned char>(std::stoi(m.substr(2 * k, 2), nullptr, 16));
      } else {
        std::vector<std::string> ignored;
        std::vector<entry_t> e = load_warriors({m}, kept->settings, ignored);
        if (e.size() != 1) {
          status = 1;
          continue;
        }
        d = source_digest(e[0].source);
      }
      const std::string who = name_of(d);
      if (!remove_member(*store, *kept, d, "removed", error)) {
        if (!error.empty()) return store_error(name, error);
        std::cerr << name << ": " << m << " is not on the hill\n";
        status = 1;
        continue;
      }
      std::cout << "removed: " << who << '\n';
    }
    return status;
  }
  const std::vector<challenge_record_t> records = store->challenges(error);
  if (!error.empty()) return store_error(name, error);
  json all = json::array();
  std::vector<std::vector<std::string>> rows{{"challenge", "time", "kind", "warrior", "rank", "left"}};
  for (const challenge_record_t& c : records) {
    std::string left;
    for (const standing_t& s : c.standings) {
      if (s.left) left = name_of(s.digest);
    }
    rows.push_back({std::to_string(c.id), c.time, c.kind, name_of(c.challenger), std::to_string(c.rank), left});
    all.push_back(json{{"challenge", c.id}, {"time", c.time.empty() ? json(nullptr) : json(c.time)}, {"kind", c.kind},
                       {"warrior", name_of(c.challenger)}, {"rank", c.rank},
                       {"left", left.empty() ? json(nullptr) : json(left)}});
  }
  if (format == "json") std::cout << all.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
  else if (format == "csv") {
    for (const auto& row : rows) std::cout << csv_row(row);
  } else {
    std::cout << text_table(rows, 1);
  }
  return 0;
}

}  // namespace

int kept_hill_main(int argc, char** argv) {
  const std::string sub = argv[0];
  if (sub == "remove" || sub == "log" || sub == "limit") return keeper_main(argc, argv);
  const bool challenge = sub == "challenge";
  const std::string name = std::string(program) + " " + sub;
  CLI::App app{challenge ? "Plays each WARRIOR against every member of the hill kept in the store (only the pairs "
                           "the store lacks), ranks the hill with it and, past the hill's size, pushes off the "
                           "lowest. The first challenge sets the hill's settings, rounds, seed and size."
                         : "Prints the hill kept in the store: its ranking, each member's age (challenges "
                           "survived) and, with --html, a page of it.",
               name};
  skirmond_programs::settings_options_t settings_options;
  std::uint32_t rounds = 100;
  std::uint32_t seed = 0;
  std::uint32_t size = 20;
  unsigned jobs = sk::default_threads();
  std::string format = "table";
  std::string db;
  std::string html;
  std::vector<std::string> warriors;
  CLI::Option* rounds_option = nullptr;
  CLI::Option* seed_option = nullptr;
  CLI::Option* size_option = nullptr;
  app.add_option("--db", db, "the SQLite store that keeps the hill")->required();
  if (challenge) {
    skirmond_programs::add_settings_options(app, settings_options);
    using skirmond_programs::whole_number;
    rounds_option = app.add_option("-r,--rounds", rounds, "rounds a pair (default 100)")
                        ->check(whole_number("--rounds", 1, skirmond_programs::int32_max))
                        ->group("Settings");
    seed_option = app.add_option("--seed", seed, "the hill's seed (default: from the clock)")
                      ->check(whole_number("--seed", 0, skirmond_programs::uint32_max));
    size_option = app.add_option("--size", size, "members the hill keeps (default 20)")
                      ->check(whole_number("--size", 1, skirmond_programs::int32_max));
    app.add_option("-j,--jobs", jobs, "pairs played at once (default: the CPUs it may run on)")
        ->check(whole_number("--jobs", 1, skirmond_programs::uint32_max));
    app.add_option("WARRIOR", warriors, "the challengers: warrior files, or folders of .red files")->required();
  } else {
    app.add_option("--format", format, "table (default), csv or json")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    app.add_option("--html", html, "also write the hill as a page to this file");
  }
  app.footer(challenge ? "A later challenge may give the hill's options again, but not others. A challenger that "
                         "is a\nmember already is left out. Exit status: 0 when every challenger played, 1 when one "
                         "was\nleft out, 2 for a usage error or options the hill does not have, 3 when the store "
                         "cannot be\nopened, read or written.\n\n" +
                             skirmond_programs::hills_help()
                       : "Exit status: 0, 1 when the store keeps no hill, 2 for a usage error, 3 when the store "
                         "cannot\nbe opened or read.\n");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return skirmond_programs::usage_error(app, e);
  }

  std::string error;
  std::error_code ec;
  if (!challenge && !std::filesystem::exists(db, ec)) {
    std::cerr << name << ": " << db << ": no such store\n";
    return 3;
  }
  // show only reads: a store it may not write (a read-only file or mount)
  // is shown all the same.
  const std::unique_ptr<store_t> store =
      store_t::open(db, challenge ? store_access::write : store_access::read_or_write, error);
  if (!store) return store_error(name, error);
  std::optional<kept_hill_t> kept = store->hill(error);
  if (!error.empty()) return store_error(name, error);

  if (!challenge) {
    if (!kept) {
      std::cerr << name << ": " << db << " keeps no hill yet; `skirmond-hill challenge --db " << db
                << " WARRIOR...` starts one\n";
      return 1;
    }
    hill_state_t state;
    if (!load_hill(*store, *kept, state, error)) return store_error(name, error);
    round_robin_pairs(state.run);
    if (!play_with_store(*store, state.run, jobs, false, error)) return store_error(name, error);
    report_t report = hill_report(state);
    if (!add_history(*store, state, report, error)) return store_error(name, error);
    print_hill(state, report, format);
    std::cout << std::flush;
    if (!html.empty() && !write_html(report, html, error)) {
      std::cerr << name << ": " << error << '\n';
      return 1;
    }
    return 0;
  }

  kept_hill_t given;
  given.settings = skirmond_programs::pair_settings_of(settings_options, rounds, given.hill);
  given.seed = seed_option->count() > 0 ? seed : static_cast<std::uint32_t>(sk::seed_from_time());
  given.size = size;
  if (const sk::refusal_t r = sk::check_settings(given.settings); r.refused()) {
    std::cerr << name << ": " << r.message;
    return 2;
  }
  const bool settings_given = given.hill.empty() || app.get_option("--hill")->count() > 0;
  if (kept) {
    const std::string why = differences(*kept, given, settings_given, rounds_option->count() > 0,
                                        seed_option->count() > 0, size_option->count() > 0);
    if (!why.empty()) {
      std::cerr << name << ": the hill in " << db << " was started with other options: " << why << '\n';
      return 2;
    }
  }
  const kept_hill_t hill = kept ? *kept : given;
  const bool started = kept.has_value();

  std::vector<std::string> left_out;
  std::vector<entry_t> challengers = load_warriors(warriors, hill.settings, left_out);
#if defined(__unix__) || defined(__APPLE__)
  const bool progress = isatty(STDERR_FILENO) != 0;  // progress only on a terminal
#else
  const bool progress = false;
#endif
  // One command's challengers are challenged once each: a source given twice
  // is left out the second time, and the command run again (after a kill, or
  // to make sure) finds each challenge it recorded and plays only the rest.
  std::vector<entry_t> unique;
  std::set<digest_t> seen;
  std::string batch_text;
  for (entry_t& c : challengers) {
    const digest_t d = source_digest(c.source);
    if (!seen.insert(d).second) {
      std::cerr << name << ": " << c.file << " is given twice; left out\n";
      left_out.push_back(c.file);
      continue;
    }
    batch_text.append(d.begin(), d.end());
    unique.push_back(std::move(c));
  }
  const digest_t batch = source_digest(batch_text);
  for (std::size_t next = 0; next < unique.size(); ++next) {
    challenge_origin_t origin;
    origin.batch = batch;
    origin.batch_index = static_cast<std::int64_t>(next);
    challenge_outcome_t outcome;
    switch (play_challenge(*store, hill, unique[next], jobs, progress, origin, false, outcome, error)) {
      case challenge_end::recorded: break;
      case challenge_end::member_already:
        std::cerr << name << ": " << unique[next].file << " is on the hill already; left out\n";
        left_out.push_back(unique[next].file);
        continue;
      case challenge_end::refused: std::cerr << name << ": " << error; return 1;
      case challenge_end::other_options:
        std::cerr << name << ": another challenge started the hill in " << db << " meanwhile, with other options: "
                  << error << '\n';
        return 2;
      case challenge_end::failed: return store_error(name, error);
    }
    const entry_t& e = unique[next];
    std::cout << "challenge " << outcome.id << ": " << e.warrior.name << " (" << e.file << ") ranks " << outcome.rank
              << " of " << outcome.ranked << "; "
              << (outcome.left.empty() ? std::string("none pushed off") : "pushed off: " + outcome.left) << '\n';
  }
  (void)started;
  std::cout << std::flush;
  return left_out.empty() ? 0 : 1;
}

namespace {

// The standings after a challenge (or a removal), from the ranking of the
// warriors it played: past the hill's size the lowest is pushed off, and
// the members who stay are then ranked among themselves, as the hill now
// stands (and as `show` prints it).
std::vector<standing_t> standings_after(const hill_state_t& state, const report_t& report, std::size_t newcomer,
                                        std::size_t size, bool age, std::size_t& left) {
  const std::size_t n = report.rows.size();
  std::vector<standing_t> standings;
  left = n;
  std::vector<bool> stays(n, true);
  if (n > size) {
    const report_row_t& row = report.rows[n - 1];
    standings.push_back({state.digests[row.entry], row.rank, row.score, state.ages[row.entry], true});
    left = row.entry;
    stays[row.entry] = false;
  }
  auto aged = [&](std::size_t e) { return e == newcomer ? 0 : state.ages[e] + (age ? 1 : 0); };
  if (left == n) {
    for (const report_row_t& row : report.rows) {
      standings.push_back({state.digests[row.entry], row.rank, row.score, aged(row.entry), false});
    }
    return standings;
  }
  run_t after = state.run;
  after.entries.clear();
  std::vector<std::size_t> index_of(n, n), entry_of_after;
  for (std::size_t k = 0; k < n; ++k) {
    if (!stays[k]) continue;
    index_of[k] = after.entries.size();
    entry_of_after.push_back(k);
    after.entries.push_back(state.run.entries[k]);
  }
  after.pairs.clear();
  for (pair_t p : state.run.pairs) {
    if (index_of[p.first] == n || index_of[p.second] == n) continue;
    p.first = index_of[p.first];
    p.second = index_of[p.second];
    after.pairs.push_back(p);
  }
  for (const report_row_t& row : make_report(after).rows) {
    const std::size_t e = entry_of_after[row.entry];
    standings.push_back({state.digests[e], row.rank, row.score, aged(e), false});
  }
  return standings;
}

}  // namespace

json outcome_json(const challenge_outcome_t& o) {
  json j;
  j["challenge"] = o.id == 0 ? json(nullptr) : json(o.id);
  j["rank"] = o.rank;
  j["of"] = o.ranked;
  j["score"] = json2(o.score);
  j["entered"] = o.entered;
  j["pushed_off"] = o.left.empty() ? json(nullptr) : json(o.left);
  j["against"] = json::array();
  for (const opponent_result_t& a : o.against) {
    json line;
    line["digest"] = hex(a.digest);
    line["name"] = a.name;
    line["author"] = a.author;
    line["file"] = a.file;
    line["wins"] = a.wins;
    line["losses"] = a.losses;
    line["ties"] = a.ties;
    line["score"] = json2(a.score);
    j["against"].push_back(line);
  }
  return j;
}

challenge_end play_challenge(store_t& store, const kept_hill_t& hill, const entry_t& challenger, unsigned jobs,
                             bool progress, challenge_origin_t origin, bool trial, challenge_outcome_t& out,
                             std::string& error) {
  if (origin.batch) {
    const std::optional<challenge_record_t> done = store.batch_challenge(*origin.batch, origin.batch_index, error);
    if (!error.empty()) return challenge_end::failed;
    if (done) {
      auto name_of = [&](const digest_t& d) {
        std::optional<stored_warrior_t> w = store.warrior(d, error);
        entry_t e;
        std::string ignored;
        return w && entry_of(*w, hill.settings, e, ignored) ? name_and_file(e) : std::string();
      };
      out.id = done->id;
      out.rank = done->rank;
      out.ranked = done->standings.size();
      out.recorded_before = true;
      for (const standing_t& st : done->standings) {
        if (st.left) out.left = name_of(st.digest);
        if (st.digest == done->challenger) out.entered = !st.left;
      }
      out.standings = done->standings;
      return error.empty() ? challenge_end::recorded : challenge_end::failed;
    }
  }
  for (;;) {
    const std::int64_t last = store.last_challenge(error);
    if (!error.empty()) return challenge_end::failed;
    hill_state_t state;
    state.hill = hill;
    state.run.settings = hill.settings;
    state.run.hill = hill.hill;
    state.run.seed = hill.seed;
    if (last > 0) {
      const std::optional<kept_hill_t> now = store.hill(error);
      if (!error.empty()) return challenge_end::failed;
      if (now) {
        const std::string why = differences(*now, hill, true, true, true, true);
        if (!why.empty()) {
          error = why;
          return challenge_end::other_options;
        }
      }
      if (!load_hill(store, hill, state, error)) return challenge_end::failed;
    }
    const digest_t digest = source_digest(challenger.source);
    if (std::find(state.digests.begin(), state.digests.end(), digest) != state.digests.end()) {
      return challenge_end::member_already;
    }
    const std::size_t newcomer = state.run.entries.size();
    state.run.entries.push_back(challenger);
    state.digests.push_back(digest);
    state.ages.push_back(0);
    round_robin_pairs(state.run);
    if (!play_with_store(store, state.run, jobs, progress, error)) return challenge_end::failed;
    for (const pair_t& p : state.run.pairs) {
      if (!p.refusal.empty()) {
        error = state.run.entries[p.first].file + " against " + state.run.entries[p.second].file + ": " + p.refusal;
        return challenge_end::refused;
      }
    }
    const report_t report = make_report(state.run);
    out = challenge_outcome_t{};
    out.ranked = report.rows.size();
    for (const report_row_t& row : report.rows) {
      if (row.entry == newcomer) {
        out.rank = row.rank;
        out.score = row.score;
      }
    }
    // The challenger against each member, in the members' order of the
    // ranking of the challenge.
    for (const report_row_t& row : report.rows) {
      if (row.entry == newcomer) continue;
      for (const pair_t& p : state.run.pairs) {
        if (p.first != row.entry || p.second != newcomer) continue;
        const entry_t& m = state.run.entries[row.entry];
        opponent_result_t a;
        a.digest = state.digests[row.entry];
        a.name = m.warrior.name;
        a.author = m.warrior.author;
        a.file = m.file;
        a.wins = p.wins_second;
        a.losses = p.wins_first;
        a.ties = p.ties;
        a.score = hill.settings.rounds == 0 ? 0.0 : (3.0 * a.wins + a.ties) * 100.0 / hill.settings.rounds;
        out.against.push_back(a);
      }
    }
    std::size_t left = 0;
    out.standings = standings_after(state, report, newcomer, hill.size, true, left);
    if (left != report.rows.size()) out.left = name_and_file(state.run.entries[left]);
    out.entered = left != newcomer;
    if (trial) {
      out.entered = false;
      return challenge_end::recorded;
    }
    out.id = last + 1;
    if (origin.submission != 0) origin.result = outcome_json(out).dump(-1, ' ', false, json::error_handler_t::replace);
    bool meanwhile = false;
    const stored_warrior_t stored{digest, challenger.source, challenger.file};
    if (store.record_challenge(last, hill, stored, out.rank, out.standings, error, &meanwhile, origin)) {
      return challenge_end::recorded;
    }
    if (!meanwhile) return challenge_end::failed;
    // Another process recorded a challenge meanwhile: play again against the
    // hill as it now stands (its pairs are kept, so only those against the
    // newcomer are played).
    error.clear();
  }
}

bool remove_member(store_t& store, const kept_hill_t& hill, const digest_t& member, const std::string& kind,
                   std::string& error) {
  for (;;) {
    const std::int64_t last = store.last_challenge(error);
    if (!error.empty()) return false;
    hill_state_t state;
    if (!load_hill(store, hill, state, error)) return false;
    const auto it = std::find(state.digests.begin(), state.digests.end(), member);
    if (it == state.digests.end()) return false;
    const std::size_t gone = static_cast<std::size_t>(it - state.digests.begin());
    round_robin_pairs(state.run);
    if (!play_with_store(store, state.run, 1, false, error)) return false;
    const report_t report = make_report(state.run);
    std::int32_t rank = 0;
    for (const report_row_t& row : report.rows) {
      if (row.entry == gone) rank = row.rank;
    }
    // The member taken off goes as if pushed off; the others are ranked
    // among themselves and keep their ages.
    std::vector<report_row_t> rows = report.rows;
    std::stable_partition(rows.begin(), rows.end(), [&](const report_row_t& r) { return r.entry != gone; });
    report_t moved = report;
    moved.rows = rows;
    std::size_t left = 0;
    std::vector<standing_t> standings = standings_after(state, moved, rows.size(), 0, false, left);
    for (standing_t& st : standings) {
      if (st.left) st.rank = rank;
    }
    challenge_origin_t origin;
    origin.kind = kind;
    bool meanwhile = false;
    const stored_warrior_t stored{member, state.run.entries[gone].source, state.run.entries[gone].file};
    if (store.record_challenge(last, hill, stored, rank, standings, error, &meanwhile, origin)) return true;
    if (!meanwhile) return false;
    error.clear();
  }
}

}  // namespace skirmond_hill
