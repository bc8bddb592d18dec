// skirmond-hill: a round robin of a folder of warriors under one hill's
// settings, ranked by score, or a benchmark of some warriors against a set;
// with the store, a hill of its own kept by challenges. This file reads each
// command's options and hands them to the rooms beside it: round_robin,
// ranking, output, page, store and kept_hill.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <skirmond/skirmond.h>

#include "kept_hill.h"
#include "serve.h"
#include "output.h"
#include "page.h"
#include "progress.h"
#include "ranking.h"
#include "round_robin.h"
#include "settings_options.h"
#include "store.h"

namespace {

using namespace skirmond_hill;
namespace po = skirmond_programs;
using json = nlohmann::ordered_json;

// The options more than one command takes.
CLI::Option* add_rounds(CLI::App& app, std::uint32_t& rounds) {
  // The option is returned so that a command can ask whether it was given: `rounds` holds the
  // default otherwise, and its value alone cannot tell 100 typed from 100 assumed.
  return app.add_option("-r,--rounds", rounds, "rounds a pair (default 100)")
      ->check(po::whole_number("--rounds", 1, po::int32_max))
      ->group("Settings");
}
void add_jobs(CLI::App& app, unsigned& jobs) {
  // Zero is refused, so at least one pair is played at a time.
  app.add_option("-j,--jobs", jobs, "pairs played at once (default: the CPUs it may run on)")
      ->check(po::whole_number("--jobs", 1, po::uint32_max));
}
void add_format(CLI::App& app, std::string& format) {
  // Other words end as usage errors, so the printing code can test for json and csv and treat the
  // rest as the table.
  app.add_option("--format", format, "table (default), csv or json")->check(CLI::IsMember({"table", "csv", "json"}));
}

// Prints the reason and gives 3, the exit status the help texts promise for the store, so a
// command can return the call directly.
int store_error(const std::string& name, const std::string& error) {
  std::cerr << name << ": " << error << '\n';
  return 3;
}

// Plays the run's pairs, from the store when one is named; then refuses a
// pair that could not be played. The exit status, or -1 to go on.
int play_run(run_t& run, const std::string& db, unsigned jobs) {
  // Progress is shown only on a terminal, so errors sent to a file are not mixed with it.
  const bool progress = po::stderr_is_terminal();
  if (!db.empty()) {
    std::string error;
    // A store that cannot be written still serves the pairs it holds; only
    // a pair it lacks needs the write.
    const std::unique_ptr<store_t> store = store_t::open(db, store_access::read_or_write, error);
    // A store that did not open is null and must be tested first; either failure leaves its reason
    // in `error`.
    if (!store || !play_with_store(*store, run, jobs, progress, error)) return store_error(std::string(program), error);
  } else {
    play_pairs(run.pairs, run.entries, run.settings, jobs, progress);
  }
  // The pairs are searched only after all were tried, and the first refusal in their order is the
  // one reported. Its text is printed as it is, with no newline added.
  for (const pair_t& p : run.pairs) {
    if (!p.refusal.empty()) {
      std::cerr << program << ": " << run.entries[p.first].file << " against " << run.entries[p.second].file
                << ": " << p.refusal;
      return 1;
    }
  }
  // No exit status is negative, so the caller can return anything from 0 up and carry on
  // otherwise.
  return -1;
}

std::string round_robin_footer() {
  // The text stops without its full stop, because the store's part may continue the sentence; the
  // return adds the stop in both cases.
  std::string footer =
      "The score of a warrior is 3 points for each round it won and 1 for each tie, per 100\n"
      "rounds, summed over its opponents; win%, loss% and tie% are percentages of its rounds.\n"
      "A pair places its second warrior first at the position the JSON output shows as\n"
      "\"position\" (P); `skirmond -r ROUNDS -F P first second` plays the same rounds.\n"
      "Exit status: 0 when every warrior played, 1 when one was left out or nothing could be\n"
      "played, 2 for a usage error";
  // The store's exit status and commands are described only in a build that has them.
  if (store_built()) {
    footer +=
        ", 3 when the store cannot be opened, read or written.\n"
        "`skirmond-hill challenge --db FILE WARRIOR...` and `skirmond-hill show --db FILE` keep a\n"
        "hill of their own in the store (see `skirmond-hill challenge --help`); remove, log and\n"
        "limit are the keeper's, and `skirmond-hill serve --hills DIR` serves a folder of hills";
  }
  return footer + ".\n\n" + po::hills_help();
}

// skirmond-hill [options] WARRIOR...: the round robin, or with --against
// the benchmark.
int round_robin_command(int argc, char** argv) {
  CLI::App app{"Plays every pair of the warriors once under one hill's settings and ranks them by score; with "
               "--against, plays the warriors named first against each warrior of a set.",
               std::string(program)};
  po::settings_options_t settings_options;
  po::add_settings_options(app, settings_options);
  std::uint32_t rounds = 100;
  std::uint32_t seed = 0;
  // These values stand when their options are not given, since CLI11 writes to a variable only for
  // an option it met.
  unsigned jobs = sk::default_threads();
  std::string format = "table";
  std::vector<std::string> warriors, against;
  std::string html, db;
  add_rounds(app, rounds);
  CLI::Option* seed_option =
      app.add_option("--seed", seed, "the run's seed, from which every pair's placement is derived "
                                     "(default: from the clock)")
          ->check(po::whole_number("--seed", 0, po::uint32_max));
  // Takes one value or more, so files named after it join the set; the WARRIORs are best named
  // before it.
  app.add_option("--against", against, "benchmark: play the WARRIORs only against each of these")->expected(1, 1 << 30);
  add_format(app, format);
  add_jobs(app, jobs);
  app.add_option("WARRIOR", warriors, "warrior files, or folders of .red files");
  app.add_option("--html", html, "also write the round robin as a page to this file");
  // Without the store the option does not exist, `db` stays empty and play_run plays every pair.
  if (store_built()) {
    app.add_option("--db", db, "keep every pair's result in this SQLite store and play only the pairs it lacks");
  }
  app.footer(round_robin_footer());
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return po::usage_error(app, e);
  }
  if (warriors.empty()) return po::usage_error(app, CLI::RequiredError("WARRIOR"));
  // Refused before any warrior is loaded, as the page is made from a ranking and a benchmark has
  // none.
  if (!against.empty() && !html.empty()) {
    return po::usage_error(app, CLI::ValidationError("--html", "goes with a round robin, not --against"));
  }

  run_t run;
  // The settings come before the warriors because load_warriors assembles under them. The call
  // also fills `run.hill`.
  run.settings = po::pair_settings_of(settings_options, rounds, run.hill);
  // The option's count decides and not its value, since 0 is a seed like any other. The clock's
  // seed is cut to 32 bits, the range --seed accepts, so the same run can be asked for again.
  run.seed = seed_option->count() > 0 ? seed : static_cast<std::uint32_t>(sk::seed_from_time());
  // Settings that do not hold together end with 2, like a usage error, before any file is read.
  if (const sk::refusal_t r = sk::check_settings(run.settings); r.refused()) {
    std::cerr << program << ": " << r.message;
    return 2;
  }
  const bool benchmark = !against.empty();
  run.entries = load_warriors(warriors, run.settings, run.left_out);
  // Marks the border in the one list of entries: those below it are benchmarked and those from it
  // on are the set. With 2 warriors and a set of 5 it is 2, and `n` below is 7.
  const std::size_t benchmarked = run.entries.size();
  for (entry_t& e : load_warriors(against, run.settings, run.left_out)) run.entries.push_back(std::move(e));
  const std::size_t n = run.entries.size();
  // Counts what was loaded and not what was named. A benchmark needs an entry on both sides of the
  // border, so `n == benchmarked` means an empty set; a round robin of one warrior has no pair.
  if (benchmark ? benchmarked == 0 || n == benchmarked : n < 2) {
    std::cerr << program << ": "
              << (benchmark ? "a benchmark needs a warrior and a set to play it against"
                            : "a round robin needs at least two warriors")
              << '\n';
    return 1;
  }
  if (benchmark) benchmark_pairs(run, benchmarked);
  else round_robin_pairs(run);
  // Goes on only at -1; a refused pair or a store failure ends the command before anything is
  // ranked or printed.
  if (const int status = play_run(run, db, jobs); status >= 0) return status;

  if (benchmark) {
    print_benchmark(run, benchmarked, format);
    std::cout << std::flush;
  } else {
    const ranking_t ranking = rank_run(run);
    print_ranking(run, ranking, format);
    // The ranking is sent out before the page is written, so it is already there should the page
    // fail and the status be 1.
    std::cout << std::flush;
    std::string error;
    if (!html.empty() && !write_page({run, ranking, round_robin_title(run)}, html, error)) {
      std::cerr << program << ": " << error << '\n';
      return 1;
    }
  }
  // Files left out while loading give 1 even though all the others played and were ranked.
  return run.left_out.empty() ? 0 : 1;
}

// Opens the store a kept-hill command names and reads its hill; false with
// the exit status when it cannot.
struct opened_store_t {
  // Owns the store for as long as the command runs. An empty `hill` beside an open store means
  // that no challenge has started one yet, which is not an error here.
  std::unique_ptr<store_t> store;
  std::optional<kept_hill_t> hill;
};
bool open_store(const std::string& name, const std::string& db, opened_store_t& out, int& status,
                store_access access = store_access::write) {
  std::string error;
  // Success is judged by `error` alone, for the opening and the reading of the hill together. Each
  // command decides for itself what a store without a hill means.
  out.store = store_t::open(db, access, error);
  if (out.store) out.hill = out.store->hill(error);
  if (error.empty()) return true;
  status = store_error(name, error);
  return false;
}

// One command's challengers are challenged once each: a source given twice
// is left out the second time. The command is known by `batch`, its
// challengers' digests in order, so that run again (after a kill, or to make
// sure) it finds each challenge it recorded and plays only the rest.
std::vector<entry_t> unique_challengers(const std::string& name, std::vector<entry_t> loaded,
                                        std::vector<std::string>& left_out, std::string& batch) {
  std::vector<entry_t> out;
  std::set<digest_t> seen;
  for (entry_t& c : loaded) {
    const digest_t d = source_digest(c.source);
    // insert reports false for a digest it holds already. Sources are compared, so two files with
    // the same text count as one, and the first file named is kept.
    if (!seen.insert(d).second) {
      std::cerr << name << ": " << c.file << " is given twice; left out\n";
      left_out.push_back(c.file);
      continue;
    }
    // Only the challengers kept are added, so a repeated file does not change the batch. Their
    // order does: A then B is another batch than B then A. The digest is taken before the entry is
    // moved away.
    batch.append(d.begin(), d.end());
    out.push_back(std::move(c));
  }
  return out;
}

// skirmond-hill challenge --db FILE WARRIOR...
int challenge_command(int argc, char** argv) {
  const std::string name = std::string(program) + " challenge";
  CLI::App app{"Plays each WARRIOR against every member of the hill kept in the store (only the pairs the store "
               "lacks), ranks the hill with it and, past the hill's size, pushes off the lowest. The first "
               "challenge sets the hill's settings, rounds, seed and size.",
               name};
  po::settings_options_t settings_options;
  std::uint32_t rounds = 100, seed = 0, size = 20;
  unsigned jobs = sk::default_threads();
  std::string db;
  std::vector<std::string> warriors;
  app.add_option("--db", db, "the SQLite store that keeps the hill")->required();
  po::add_settings_options(app, settings_options);
  // The three options are kept so that differences() can be told which ones were typed; a default
  // must not be held against the hill.
  CLI::Option* rounds_option = add_rounds(app, rounds);
  CLI::Option* seed_option = app.add_option("--seed", seed, "the hill's seed (default: from the clock)")
                                 ->check(po::whole_number("--seed", 0, po::uint32_max));
  CLI::Option* size_option = app.add_option("--size", size, "members the hill keeps (default 20)")
                                 ->check(po::whole_number("--size", 1, po::int32_max));
  add_jobs(app, jobs);
  app.add_option("WARRIOR", warriors, "the challengers: warrior files, or folders of .red files")->required();
  app.footer("A later challenge may give the hill's options again, but not others. A challenger that is a\n"
             "member already is left out. Exit status: 0 when every challenger played, 1 when one was\n"
             "left out, 2 for a usage error or options the hill does not have, 3 when the store cannot be\n"
             "opened, read or written.\n\n" +
             po::hills_help());
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return po::usage_error(app, e);
  }

  opened_store_t opened;
  // Opened before the options are judged, because whether they start a hill or must match one
  // depends on what the store holds.
  if (int status = 0; !open_store(name, db, opened, status)) return status;
  kept_hill_t given;
  given.settings = po::pair_settings_of(settings_options, rounds, given.hill);
  // A seed from the clock matters only when this command starts the hill; otherwise the kept seed
  // replaces it below.
  given.seed = seed_option->count() > 0 ? seed : static_cast<std::uint32_t>(sk::seed_from_time());
  given.size = size;
  if (const sk::refusal_t r = sk::check_settings(given.settings); r.refused()) {
    std::cerr << name << ": " << r.message;
    return 2;
  }
  if (opened.hill) {
    // The flags go in the order settings, rounds, seed, size. The settings are compared when no
    // named hill is in use or when --hill was typed; a hill name that came without the option is
    // not held against the kept one.
    const options_given_t options{given.hill.empty() || app.get_option("--hill")->count() > 0,
                                  rounds_option->count() > 0, seed_option->count() > 0, size_option->count() > 0};
    if (const std::string why = differences(*opened.hill, given, options); !why.empty()) {
      std::cerr << name << ": the hill in " << db << " was started with other options: " << why << '\n';
      return 2;
    }
  }
  // The kept hill wins over `given`, so options left out take its values and not this command's
  // defaults.
  const kept_hill_t hill = opened.hill ? *opened.hill : given;

  std::vector<std::string> left_out;
  std::string batch;
  const std::vector<entry_t> challengers =
      unique_challengers(name, load_warriors(warriors, hill.settings, left_out), left_out, batch);
  const bool progress = po::stderr_is_terminal();
  // One challenge is recorded before the next begins, so the second challenger meets the first if
  // that one entered.
  for (std::size_t k = 0; k < challengers.size(); ++k) {
    const entry_t& challenger = challengers[k];
    challenge_origin_t origin;
    // The batch is the same for all challengers and the index tells them apart. Run again after
    // stopping at index 2, the command finds 0 and 1 recorded and plays from 2 on.
    origin.batch = source_digest(batch);
    origin.batch_index = static_cast<std::int64_t>(k);
    const challenge_result_t r = challenge(*opened.store, hill, challenger, jobs, progress, origin);
    // A break leaves only the switch and goes on to the printed line, while continue takes the
    // next challenger. The returns stop the batch, and the challenges before them stay recorded.
    switch (r.status) {
      case challenge_status::recorded: break;
      case challenge_status::already_member:
        std::cerr << name << ": " << challenger.file << " is on the hill already; left out\n";
        left_out.push_back(challenger.file);
        continue;
      case challenge_status::other_options: std::cerr << name << ": " << r.error << '\n'; return 2;
      case challenge_status::pair_refused: std::cerr << name << ": " << r.error << '\n'; return 1;
      case challenge_status::store_failed: return store_error(name, r.error);
    }
    // A challenge found recorded prints the same line as one just played, since its id, rank,
    // count and pushed-off warrior are restored from the record.
    std::cout << "challenge " << r.id << ": " << challenger.warrior.name << " (" << challenger.file << ") ranks "
              << r.rank << " of " << r.warriors << "; "
              << (r.pushed_off.empty() ? std::string("none pushed off") : "pushed off: " + r.pushed_off) << '\n';
  }
  std::cout << std::flush;
  // A challenger that is a member already counts as left out, so it gives 1 here too.
  return left_out.empty() ? 0 : 1;
}

// skirmond-hill show --db FILE
int show_command(int argc, char** argv) {
  const std::string name = std::string(program) + " show";
  CLI::App app{"Prints the hill kept in the store: its ranking, each member's age (challenges survived) and, with "
               "--html, a page of it.",
               name};
  std::string format = "table", db, html;
  app.add_option("--db", db, "the SQLite store that keeps the hill")->required();
  add_format(app, format);
  app.add_option("--html", html, "also write the hill as a page to this file");
  app.footer("Exit status: 0, 1 when the store keeps no hill, 2 for a usage error, 3 when the store cannot\n"
             "be opened or read.\n");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return po::usage_error(app, e);
  }

  std::error_code ec;
  // A missing path is refused before the store is opened. With `ec` a failed look-up gives false,
  // where the other overload would throw.
  if (!std::filesystem::exists(db, ec)) {
    std::cerr << name << ": " << db << ": no such store\n";
    return 3;
  }
  // show only reads: a store it may not write (a read-only file or mount)
  // is shown all the same.
  opened_store_t opened;
  if (int status = 0; !open_store(name, db, opened, status, store_access::read_or_write)) return status;
  if (!opened.hill) {
    std::cerr << name << ": " << db << " keeps no hill yet; `skirmond-hill challenge --db " << db
              << " WARRIOR...` starts one\n";
    return 1;
  }
  shown_hill_t shown;
  std::string error;
  // May still play pairs that the store lacks, on the default number of threads as this command
  // has no --jobs.
  if (!show(*opened.store, *opened.hill, sk::default_threads(), shown, error)) return store_error(name, error);
  print_kept_hill(shown.state.run, shown.ranking, shown.history, format);
  std::cout << std::flush;
  // `page()` holds a pointer to the history inside `shown`, so `shown` must live until the page is
  // written.
  if (!html.empty() && !write_page(shown.page(), html, error)) {
    std::cerr << name << ": " << error << '\n';
    return 1;
  }
  return 0;
}

// remove, log and limit: what a keeper does to a hill besides challenges.
// Each parses its options with `app` and opens the store that keeps the
// hill; false with the exit status when it cannot.
bool open_kept(CLI::App& app, int argc, char** argv, const std::string& db, store_access access,
               opened_store_t& opened, int& status) {
  // The caller must have added its options before this call. `db` is a reference to the string
  // that --db fills, so it is empty on entry and is read only after the parse.
  app.footer("Exit status: 0, 1 when a MEMBER is not on the hill or the store keeps no hill, 2 for a usage "
             "error, 3 when the store cannot be opened, read or written.\n");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // usage_error also supplies the status, which the command returns unchanged.
    status = po::usage_error(app, e);
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::exists(db, ec)) {
    std::cerr << app.get_name() << ": " << db << ": no such store\n";
    status = 3;
    return false;
  }
  if (!open_store(app.get_name(), db, opened, status, access)) return false;
  // Unlike challenge, these commands cannot start a hill, so past this point `opened.hill` can be
  // used without a test.
  if (!opened.hill) {
    std::cerr << app.get_name() << ": " << db << " keeps no hill yet\n";
    status = 1;
    return false;
  }
  return true;
}

// A warrior of the store as the keeper's commands name it: "name (file)".
std::string stored_name(store_t& store, const kept_hill_t& hill, const digest_t& d) {
  // Errors are dropped because the name is only for display: a warrior that cannot be read or
  // assembled is shown by its digest in hex.
  std::string ignored;
  std::optional<stored_warrior_t> w = store.warrior(d, ignored);
  entry_t e;
  return w && entry_of(*w, hill.settings, e, ignored) ? e.warrior.name + " (" + e.file + ")" : hex(d);
}

// skirmond-hill remove --db FILE MEMBER...
int remove_command(int argc, char** argv) {
  CLI::App app{"Takes members off the hill kept in the store; the others are ranked among themselves and keep "
               "their ages. A member is named by the SHA-256 of its source (64 hex digits, as the server shows "
               "it) or by a file of its source.",
               std::string(program) + " remove"};
  std::string db;
  std::vector<std::string> members;
  app.add_option("--db", db, "the SQLite store that keeps the hill")->required();
  app.add_option("MEMBER", members, "the members to take off")->required();
  opened_store_t opened;
  // This `status` belongs to the opening alone; the one declared next gathers the members'
  // outcomes.
  if (int status = 0; !open_kept(app, argc, argv, db, store_access::write, opened, status)) return status;
  int status = 0;
  for (const std::string& m : members) {
    digest_t d{};
    // Exactly 64 lower-case hex digits are a digest. With a capital letter among them the argument
    // is taken as a file name.
    if (m.size() == 64 && m.find_first_not_of("0123456789abcdef") == std::string::npos) {
      // Two digits make a byte: k = 1 reads characters 2 and 3, and "ff" gives 255. The test above
      // means that stoi meets only hex digits.
      for (std::size_t k = 0; k < 32; ++k) d[k] = static_cast<unsigned char>(std::stoi(m.substr(2 * k, 2), nullptr, 16));
    } else {
      std::vector<std::string> ignored;
      const std::vector<entry_t> e = load_warriors({m}, opened.hill->settings, ignored);
      // The argument must yield exactly one warrior, so a folder of several names no member. The
      // command goes on with the next one and ends with 1.
      if (e.size() != 1) {
        status = 1;
        continue;
      }
      d = source_digest(e[0].source);
    }
    const std::string who = stored_name(*opened.store, *opened.hill, d);
    std::string error;
    if (!remove_member(*opened.store, *opened.hill, d, "removed", error)) {
      // A text in `error` is a store failure and stops the command with 3; an empty one means no
      // such member, and the rest are still tried. Members removed before that stay removed.
      if (!error.empty()) return store_error(app.get_name(), error);
      std::cerr << app.get_name() << ": " << m << " is not on the hill\n";
      status = 1;
      continue;
    }
    std::cout << "removed: " << who << '\n';
  }
  return status;
}

// skirmond-hill log --db FILE
int log_command(int argc, char** argv) {
  CLI::App app{"Prints the dated log of the hill's challenges: time, challenger, its rank and who left.",
               std::string(program) + " log"};
  std::string db, format = "table";
  app.add_option("--db", db, "the SQLite store that keeps the hill")->required();
  add_format(app, format);
  opened_store_t opened;
  // The log changes nothing, so it asks for the same access as show and can read a store it may
  // not write.
  if (int status = 0; !open_kept(app, argc, argv, db, store_access::read_or_write, opened, status)) return status;
  std::string error;
  const std::vector<challenge_record_t> records = opened.store->challenges(error);
  if (!error.empty()) return store_error(app.get_name(), error);
  json all = json::array();
  // The first row holds the headings. The loop fills these rows and the JSON side by side, and
  // only the chosen form is printed.
  std::vector<std::vector<std::string>> rows{{"challenge", "time", "kind", "warrior", "rank", "left"}};
  for (const challenge_record_t& c : records) {
    std::string left;
    for (const standing_t& s : c.standings) {
      // Stays empty when nobody left. For a member taken off, remove_member records that member
      // both as the challenger and as the one that left, so both columns name it.
      if (s.left) left = stored_name(*opened.store, *opened.hill, s.digest);
    }
    const std::string who = stored_name(*opened.store, *opened.hill, c.challenger);
    rows.push_back({std::to_string(c.id), c.time, c.kind, who, std::to_string(c.rank), left});
    // An empty time or an empty `left` becomes null in the JSON, while the table and the CSV keep
    // the empty text.
    all.push_back(json{{"challenge", c.id}, {"time", c.time.empty() ? json(nullptr) : json(c.time)},
                       {"kind", c.kind}, {"warrior", who}, {"rank", c.rank},
                       {"left", left.empty() ? json(nullptr) : json(left)}});
  }
  if (format == "json") {
    // As with a submission's result, bytes that are not UTF-8 are replaced, so an odd file name
    // cannot make dump throw.
    std::cout << all.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
  } else if (format == "csv") {
    for (const auto& row : rows) std::cout << csv_row(row);
  } else {
    std::cout << text_table(rows, 1);
  }
  return 0;
}

// skirmond-hill limit --db FILE --per-author N
int limit_command(int argc, char** argv) {
  CLI::App app{"Sets the most warriors one author may keep on the hill through the server (0: no limit).",
               std::string(program) + " limit"};
  std::string db;
  std::int32_t limit = 0;
  app.add_option("--db", db, "the SQLite store that keeps the hill")->required();
  // Required, although 0 is a value it accepts: without that, leaving the option out would
  // silently lift the limit.
  app.add_option("--per-author", limit, "warriors an author may keep (0: no limit)")
      ->required()
      ->check(po::whole_number("--per-author", 0, po::int32_max));
  opened_store_t opened;
  if (int status = 0; !open_kept(app, argc, argv, db, store_access::write, opened, status)) return status;
  std::string error;
  // Only the number is written; this command takes no member off, even one beyond the new limit.
  return opened.store->set_author_limit(limit, error) ? 0 : store_error(app.get_name(), error);
}

// The commands named by the first argument; without one of these names the
// arguments are the round robin's. Those that keep a hill need the store,
// and serve its server.
struct command_t {
  std::string_view name;
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
  // Asked at run time in main, so a command that was not built can stay in the table.
  bool (*built)();                    // null: always built
};
constexpr command_t commands[] = {
    {"challenge", challenge_command, store_built},
    {"show", show_command, store_built},
    {"remove", remove_command, store_built},
    {"log", log_command, store_built},
    {"limit", limit_command, store_built},
    {"serve", serve_command, serve_built},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (const command_t& c : commands) {
      // The name is compared as text, since one side is a string_view. The command gets the
      // arguments shifted by one: `skirmond-hill show --db h` has argc 4 and arrives as 3 with
      // "show" as argv[0], which CLI11 skips like a program's name.
      if (argv[1] == c.name && (c.built == nullptr || c.built())) return c.run(argc - 1, argv + 1);
    }
  }
  // A command that was not built ends here too, and its name is then read as a warrior file. A
  // file really called "show" can be given as ./show where that command is built.
  return round_robin_command(argc, argv);
}
