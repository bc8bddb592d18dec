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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hill.h"
#include "hill_report.h"
#include "hill_store.h"
#include "settings_options.h"

namespace skirmond_hill {

namespace {

using json = nlohmann::ordered_json;

// A member's entry from its stored source, assembled under the hill's
// settings as it was when it came.
bool entry_of(const stored_warrior_t& w, const sk::settings_t& settings, entry_t& e, std::string& error) {
  // File and source are set even when the assembly fails; the warrior and the content hash are set
  // only when it succeeds.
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

std::string fixed2(double x) {
  // snprintf writes at most these 64 bytes, so a longer number would be cut short and not overrun
  // the buffer.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", x);
  return text;
}
// Rounds the number itself so that the JSON holds a number and not text: 33.3333 becomes 3333.33,
// then 3333, then 33.33.
double json2(double x) { return std::round(x * 100.0) / 100.0; }

// The hill as it stands: its members (oldest first) and every pair among
// them, from the store (pairs it lacks, as after a change of the results'
// version, are played and kept).
struct hill_state_t {
  kept_hill_t hill;
  run_t run;
  // The digests, the ages and run.entries run in parallel: index k is the same member in all
  // three. Whoever adds to one must add to the others, since the report's rows lead back to them
  // by that index.
  std::vector<digest_t> digests;
  std::vector<std::int32_t> ages;
};

// Fills the settings and the members but makes no pairs: round_robin_pairs and then
// play_with_store must follow before a ranking means anything. Entries and digests are appended,
// so the state must come in without members.
bool load_hill(store_t& store, const kept_hill_t& h, hill_state_t& state, std::string& error) {
  state.hill = h;
  state.run.settings = h.settings;
  state.run.hill = h.hill;
  state.run.seed = h.seed;
  std::vector<stored_warrior_t> members = store.members(state.ages, error);
  // The list alone can't show a failure, so the error must be empty when load_hill is called; an
  // old message would be taken for a new one.
  if (!error.empty()) return false;
  for (const stored_warrior_t& w : members) {
    entry_t e;
    if (!entry_of(w, h.settings, e, error)) return false;
    state.run.entries.push_back(std::move(e));
    state.digests.push_back(w.digest);
  }
  return true;
}

// Lists each pair once, with the lower index first: 4 entries give 6 pairs, from (0,1) to (2,3).
// Old pairs are dropped with their results, so play_with_store must run again after this. A run
// with fewer than two entries gets no pairs.
void round_robin_pairs(run_t& run) {
  run.pairs.clear();
  const std::size_t n = run.entries.size();
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      pair_t p = make_pair_of(a, b);
      // The position is worked out from the seed, the two entries and the settings, so all of
      // these must be in the run before the pairs are made.
      p.position = pair_position(run.seed, run.entries[a], run.entries[b], run.settings);
      run.pairs.push_back(p);
    }
  }
}

// The reasons a challenge's options differ from the kept hill's, if any.
std::string differences(const kept_hill_t& kept, const kept_hill_t& given, bool settings_given, bool rounds_given,
                        bool seed_given, bool size_given) {
  // Compares only the groups of options the caller marks as given, so a default that differs from
  // the hill is no conflict. An empty result means that nothing differs.
  std::string out;
  // Both sides are widened to 64 bits, so signed and unsigned 32-bit values compare and print by
  // their true value.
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
  // Each difference starts with "; ", and the first two characters are dropped here: "; rounds 200
  // where the hill has 100; seed 5 where the hill has 7" loses only its leading separator.
  return out.empty() ? out : out.substr(2);
}

// The history of the hill for the page and the JSON: each challenge, and
// each current member's rank after it.
bool add_history(store_t& store, const hill_state_t& state, report_t& report, std::string& error) {
  const std::vector<challenge_record_t> records = store.challenges(error);
  if (!error.empty()) return false;
  // The same warrior can turn up in many challenges; keeping its name by digest means its source
  // is read and assembled once.
  std::map<digest_t, std::string> names;
  auto name_of = [&](const digest_t& d) -> std::string {
    if (auto it = names.find(d); it != names.end()) return it->second;
    std::string name;
    // The warrior is looked up in the store and not in the state, because a challenger of old may
    // have left the hill since. If the store gives none, the name stays empty, and any error is
    // seen by the test at the end of add_history.
    if (std::optional<stored_warrior_t> w = store.warrior(d, error); w) {
      entry_t e;
      // A source that doesn't assemble only costs the warrior its name: the file's name is shown
      // instead, and the history goes on.
      std::string ignored;
      name = entry_of(*w, state.hill.settings, e, ignored) && !e.warrior.name.empty() ? e.warrior.name : w->file;
    }
    names[d] = name;
    return name;
  };
  // One line for each row of the report and one column for each challenge. The 0 put in first
  // means not on the hill after that challenge, and write_plot skips it.
  report.ranks.assign(report.rows.size(), std::vector<std::int32_t>(records.size(), 0));
  std::map<digest_t, std::size_t> row_of;
  // Standings name warriors by digest while the plot goes by row, so this leads from a digest to
  // its row in rank order.
  for (std::size_t k = 0; k < report.rows.size(); ++k) row_of[state.digests[report.rows[k].entry]] = k;
  for (std::size_t c = 0; c < records.size(); ++c) {
    const challenge_record_t& r = records[c];
    report_challenge_t rc;
    rc.id = r.id;
    rc.challenger = name_of(r.challenger);
    rc.rank = r.rank;
    for (const standing_t& s : r.standings) {
      if (s.left) rc.left = name_of(s.digest);
      // The warrior pushed off has a rank in the challenge but gets no point for it, since it was
      // no longer a member afterwards. Standings of warriors who are not members now find no row
      // and are passed over.
      if (auto it = row_of.find(s.digest); it != row_of.end() && !s.left) report.ranks[it->second][c] = s.rank;
    }
    report.challenges.push_back(rc);
  }
  // name_of returns a name and no status, so an error it met in the store is noticed only here.
  return error.empty();
}

void print_hill(const hill_state_t& state, const report_t& report, const std::string& format) {
  const run_t& run = state.run;
  if (format == "json") {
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
      // Null says that nobody was pushed off, which an empty string would leave unclear.
      line["pushed_off"] = c.left.empty() ? json(nullptr) : json(c.left);
      j["challenges"].push_back(line);
    }
    // Names and authors come from the warriors' sources and need not be valid UTF-8. With the
    // replace handler bad bytes become a replacement character; the default handler would throw.
    std::cout << j.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    return;
  }
  // The cells for both the csv and the table, so their order must match the two lists of headings
  // below.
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

report_t hill_report(const hill_state_t& state) {
  // The report keeps a pointer to state.run and no copy, so the state must stay alive and in place
  // as long as the report is used.
  report_t report = make_report(state.run);
  // A size other than 0 is what makes report_html write the page of a kept hill, with ages, plot
  // and challenges.
  report.size = state.hill.size;
  // Rows are in rank order and ages in the order of the entries, so the age is found through
  // row.entry and not by the row's place.
  for (report_row_t& row : report.rows) row.age = state.ages[row.entry];
  report.title = "skirmond-hill: the kept hill" + (state.hill.hill.empty() ? "" : " (" + state.hill.hill + ")");
  return report;
}

int store_error(const std::string& name, const std::string& error) {
  std::cerr << name << ": " << error << '\n';
  return 3;
}

}  // namespace

// Both subcommands open the store and read the hill in the same way. Show then loads the members,
// completes the pairs, prints and returns; challenge settles which options hold and plays its
// challengers one by one, each against the hill the one before it left.
int kept_hill_main(int argc, char** argv) {
  const std::string sub = argv[0];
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
  // These stay null for show, which returns before any of them is read.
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
  // Show needs a hill that exists, so a mistyped path is reported before the store is opened. With
  // the error_code, exists returns false where it would otherwise throw.
  if (!challenge && !std::filesystem::exists(db, ec)) {
    std::cerr << name << ": " << db << ": no such store\n";
    return 3;
  }
  const std::unique_ptr<store_t> store = store_t::open(db, true, error);
  if (!store) return store_error(name, error);
  std::optional<kept_hill_t> kept = store->hill(error);
  // No hill and no error means a store in which no hill has been started yet, so the error has to
  // be tested before kept is.
  if (!error.empty()) return store_error(name, error);

  if (!challenge) {
    if (!kept) {
      std::cerr << name << ": " << db << " keeps no hill yet; `skirmond-hill challenge --db " << db
                << " WARRIOR...` starts one\n";
      return 1;
    }
    hill_state_t state;
    if (!load_hill(*store, *kept, state, error)) return store_error(name, error);
    // The pairs must be made after the members are loaded and before they are played, and the
    // report needs their results.
    round_robin_pairs(state.run);
    if (!play_with_store(*store, state.run, jobs, false, error)) return store_error(name, error);
    report_t report = hill_report(state);
    if (!add_history(*store, state, report, error)) return store_error(name, error);
    print_hill(state, report, format);
    // The ranking is put out before the page is written, so it is still seen when the page can't
    // be.
    std::cout << std::flush;
    if (!html.empty() && !write_html(report, html, error)) {
      std::cerr << name << ": " << error << '\n';
      return 1;
    }
    return 0;
  }

  kept_hill_t given;
  given.settings = skirmond_programs::pair_settings_of(settings_options, rounds, given.hill);
  // The count is tested and not the value, because 0 is a seed one may ask for.
  given.seed = seed_option->count() > 0 ? seed : static_cast<std::uint32_t>(sk::seed_from_time());
  given.size = size;
  if (const sk::refusal_t r = sk::check_settings(given.settings); r.refused()) {
    std::cerr << name << ": " << r.message;
    return 2;
  }
  // When given.hill holds a name, the settings are compared only if --hill was typed, so a name
  // nobody typed can't clash with the kept hill. Without a name they are compared in any case.
  const bool settings_given = given.hill.empty() || app.get_option("--hill")->count() > 0;
  if (kept) {
    const std::string why = differences(*kept, given, settings_given, rounds_option->count() > 0,
                                        seed_option->count() > 0, size_option->count() > 0);
    if (!why.empty()) {
      std::cerr << name << ": the hill in " << db << " was started with other options: " << why << '\n';
      return 2;
    }
  }
  // The kept hill's options win over the defaults: on a hill started with 250 rounds, a challenge
  // without --rounds plays 250 and not 100.
  const kept_hill_t hill = kept ? *kept : given;
  // True when the hill was there before this command, in which case its options have been compared
  // already. Otherwise another process may start it first, and the loop has to check.
  const bool started = kept.has_value();

  std::vector<std::string> left_out;
  std::vector<entry_t> challengers = load_warriors(warriors, hill.settings, left_out);
#if defined(__unix__) || defined(__APPLE__)
  const bool progress = isatty(STDERR_FILENO) != 0;  // progress only on a terminal
#else
  const bool progress = false;
#endif
  // A challenge recorded by another process while this one played makes it
  // play again against the hill as it now stands (its pairs are kept, so only
  // those against the newcomer are played).
  for (std::size_t next = 0; next < challengers.size();) {
    const entry_t& challenger = challengers[next];
    // This must be read before the members. record_challenge is given the number back, and a
    // challenge that came in after this line can then be noticed; read later, the number could
    // cover a challenge the loaded members don't reflect.
    const std::int64_t last = store->last_challenge(error);
    if (!error.empty()) return store_error(name, error);
    if (last > 0 && !started) {
      const std::optional<kept_hill_t> now = store->hill(error);
      if (!error.empty()) return store_error(name, error);
      // All four groups are compared here, typed or not, because the challenger would be played
      // under exactly these values.
      const std::string why = now ? differences(*now, hill, true, true, true, true) : std::string();
      if (!why.empty()) {
        std::cerr << name << ": another challenge started the hill in " << db
                  << " meanwhile, with other options: " << why << '\n';
        return 2;
      }
    }
    // A new state for each attempt, since load_hill appends to it. Before the first challenge
    // there are no members to load, so the fields set here are all the state needs.
    hill_state_t state;
    state.hill = hill;
    state.run.settings = hill.settings;
    state.run.hill = hill.hill;
    state.run.seed = hill.seed;
    if (last > 0 && !load_hill(*store, hill, state, error)) return store_error(name, error);
    if (!error.empty()) return store_error(name, error);
    // Membership goes by the source's digest and not by the file's name. A challenger named twice
    // is thus left out the second time if it is still a member, but plays again if it was pushed
    // off in between.
    const digest_t digest = source_digest(challenger.source);
    if (std::find(state.digests.begin(), state.digests.end(), digest) != state.digests.end()) {
      std::cerr << name << ": " << challenger.file << " is on the hill already; left out\n";
      left_out.push_back(challenger.file);
      ++next;
      continue;
    }
    stored_warrior_t stored{digest, challenger.source, challenger.file};
    // The challenger goes in last in all three lists. Its index is therefore n - 1 below, and in a
    // stable sort it comes after the members it ties with.
    state.run.entries.push_back(challenger);
    state.digests.push_back(digest);
    state.ages.push_back(0);
    round_robin_pairs(state.run);
    // The run holds the members' own pairs too, but those the store has are not played again: a
    // challenger to 20 members makes 210 pairs, of which 190 are among the members and 20 are its
    // own.
    if (!play_with_store(*store, state.run, jobs, progress, error)) return store_error(name, error);
    for (const pair_t& p : state.run.pairs) {
      // A refused pair ends the command before anything of this challenge is recorded; challengers
      // recorded earlier in the same command stay recorded.
      if (!p.refusal.empty()) {
        std::cerr << name << ": " << state.run.entries[p.first].file << " against "
                  << state.run.entries[p.second].file << ": " << p.refusal;
        return 1;
      }
    }
    // The challenge's ranking decides the challenger's rank and who leaves;
    // the members who stay are then ranked among themselves, as the hill now
    // stands (and as `show` prints it).
    const report_t report = make_report(state.run);
    const std::size_t n = report.rows.size();
    const std::size_t newcomer = n - 1;
    std::int32_t challenger_rank = 0;
    // Rows are in rank order, so the challenger's row has to be found by its entry.
    for (const report_row_t& row : report.rows) {
      if (row.entry == newcomer) challenger_rank = row.rank;
    }
    std::vector<standing_t> standings;
    std::string left;
    std::vector<std::size_t> stays;  // entries of the hill after the challenge
    for (std::size_t k = 0; k < n; ++k) {
      const report_row_t& row = report.rows[k];
      // At most one warrior leaves, the last row: with a size of 20 and 21 ranked, the row at k =
      // 20. Among equals at the bottom the latest entry is last, so a challenger that only ties
      // with the lowest member is the one to go.
      if (n > hill.size && k == n - 1) {
        // The leaver keeps the rank and score of the full ranking and its age without the extra
        // challenge, as it did not survive this one.
        standings.push_back({state.digests[row.entry], row.rank, row.score, state.ages[row.entry], true});
        left = state.run.entries[row.entry].warrior.name + " (" + state.run.entries[row.entry].file + ")";
      } else {
        stays.push_back(row.entry);
      }
    }
    run_t after = state.run;
    if (stays.size() < n) {
      after.entries.clear();
      // Maps old entry numbers to new ones, with n meaning gone. If entry 1 of 4 leaves, this
      // becomes 0, 4, 1, 2, and entry_of_after, the way back, becomes 0, 2, 3.
      std::vector<std::size_t> index_of(n, n);
      // Goes by entry number and not by rank, so the members stay oldest first. Ties then fall in
      // the same order as when show loads the hill.
      for (std::size_t k = 0; k < n; ++k) {
        if (std::find(stays.begin(), stays.end(), k) == stays.end()) continue;
        index_of[k] = after.entries.size();
        after.entries.push_back(state.run.entries[k]);
      }
      after.pairs.clear();
      // Each pair is copied so that its indices can be changed while its results stay; nothing is
      // played again.
      for (pair_t p : state.run.pairs) {
        if (index_of[p.first] == n || index_of[p.second] == n) continue;
        p.first = index_of[p.first];
        p.second = index_of[p.second];
        after.pairs.push_back(p);
      }
      std::vector<std::size_t> entry_of_after;
      for (std::size_t k = 0; k < n; ++k) {
        if (index_of[k] != n) entry_of_after.push_back(k);
      }
      // Scores are sums over the opponents, so they change when one leaves: a member that won all
      // 100 of its rounds against the leaver loses 300 points here, and ranks may change with
      // them.
      for (const report_row_t& row : make_report(after).rows) {
        const std::size_t e = entry_of_after[row.entry];
        // A challenger that stays starts at age 0, and a member that stays has survived one more
        // challenge.
        standings.push_back({state.digests[e], row.rank, row.score, e == newcomer ? 0 : state.ages[e] + 1, false});
      }
    } else {
      // Nobody leaves, so the ranking of the challenge is already that of the hill after it.
      for (const report_row_t& row : report.rows) {
        const std::size_t e = row.entry;
        standings.push_back({state.digests[e], row.rank, row.score, e == newcomer ? 0 : state.ages[e] + 1, false});
      }
    }
    bool meanwhile = false;
    // The challenge counts only if none has been recorded since last was read. If one has,
    // meanwhile is set, and the challenger plays again against the new hill.
    if (!store->record_challenge(last, hill, stored, challenger_rank, standings, error, &meanwhile)) {
      if (meanwhile) {
        // The loop takes any text in error for a failure of the store, so it must be emptied
        // before the next attempt.
        error.clear();
        continue;
      }
      return store_error(name, error);
    }
    const entry_t& e = state.run.entries[newcomer];
    std::cout << "challenge " << last + 1 << ": " << e.warrior.name << " (" << e.file << ") ranks "
              << challenger_rank << " of " << n << "; "
              << (left.empty() ? std::string("none pushed off") : "pushed off: " + left) << '\n';
    ++next;
  }
  std::cout << std::flush;
  // One challenger left out is enough for status 1, even if all the others were recorded.
  return left_out.empty() ? 0 : 1;
}

}  // namespace skirmond_hill
