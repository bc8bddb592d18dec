// skirmond-hill: a round robin of a folder of warriors under one hill's
// settings, ranked by score, or a benchmark of some warriors against a set;
// with the store, a hill of its own kept by challenges. This file reads each
// command's options and hands them to the rooms beside it: round_robin,
// ranking, output, page, store and kept_hill.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <skirmond/skirmond.h>

#include "kept_hill.h"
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

// The options more than one command takes.
CLI::Option* add_rounds(CLI::App& app, std::uint32_t& rounds) {
  return app.add_option("-r,--rounds", rounds, "rounds a pair (default 100)")
      ->check(po::whole_number("--rounds", 1, po::int32_max))
      ->group("Settings");
}
void add_jobs(CLI::App& app, unsigned& jobs) {
  app.add_option("-j,--jobs", jobs, "pairs played at once (default: the CPUs it may run on)")
      ->check(po::whole_number("--jobs", 1, po::uint32_max));
}
void add_format(CLI::App& app, std::string& format) {
  app.add_option("--format", format, "table (default), csv or json")->check(CLI::IsMember({"table", "csv", "json"}));
}

int store_error(const std::string& name, const std::string& error) {
  std::cerr << name << ": " << error << '\n';
  return 3;
}

// Plays the run's pairs, from the store when one is named; then refuses a
// pair that could not be played. The exit status, or -1 to go on.
int play_run(run_t& run, const std::string& db, unsigned jobs) {
  const bool progress = po::stderr_is_terminal();
  if (!db.empty()) {
    std::string error;
    const std::unique_ptr<store_t> store = store_t::open(db, true, error);
    if (!store || !play_with_store(*store, run, jobs, progress, error)) return store_error(std::string(program), error);
  } else {
    play_pairs(run.pairs, run.entries, run.settings, jobs, progress);
  }
  for (const pair_t& p : run.pairs) {
    if (!p.refusal.empty()) {
      std::cerr << program << ": " << run.entries[p.first].file << " against " << run.entries[p.second].file
                << ": " << p.refusal;
      return 1;
    }
  }
  return -1;
}

std::string round_robin_footer() {
  std::string footer =
      "The score of a warrior is 3 points for each round it won and 1 for each tie, per 100\n"
      "rounds, summed over its opponents; win%, loss% and tie% are percentages of its rounds.\n"
      "A pair places its second warrior first at the position the JSON output shows as\n"
      "\"position\" (P); `skirmond -r ROUNDS -F P first second` plays the same rounds.\n"
      "Exit status: 0 when every warrior played, 1 when one was left out or nothing could be\n"
      "played, 2 for a usage error";
  if (store_built()) {
    footer +=
        ", 3 when the store cannot be opened, read or written.\n"
        "`skirmond-hill challenge --db FILE WARRIOR...` and `skirmond-hill show --db FILE` keep a\n"
        "hill of their own in the store (see `skirmond-hill challenge --help`)";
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
  unsigned jobs = sk::default_threads();
  std::string format = "table";
  std::vector<std::string> warriors, against;
  std::string html, db;
  add_rounds(app, rounds);
  CLI::Option* seed_option =
      app.add_option("--seed", seed, "the run's seed, from which every pair's placement is derived "
                                     "(default: from the clock)")
          ->check(po::whole_number("--seed", 0, po::uint32_max));
  app.add_option("--against", against, "benchmark: play the WARRIORs only against each of these")->expected(1, 1 << 30);
  add_format(app, format);
  add_jobs(app, jobs);
  app.add_option("WARRIOR", warriors, "warrior files, or folders of .red files");
  app.add_option("--html", html, "also write the round robin as a page to this file");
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
  if (!against.empty() && !html.empty()) {
    return po::usage_error(app, CLI::ValidationError("--html", "goes with a round robin, not --against"));
  }

  run_t run;
  run.settings = po::pair_settings_of(settings_options, rounds, run.hill);
  run.seed = seed_option->count() > 0 ? seed : static_cast<std::uint32_t>(sk::seed_from_time());
  if (const sk::refusal_t r = sk::check_settings(run.settings); r.refused()) {
    std::cerr << program << ": " << r.message;
    return 2;
  }
  const bool benchmark = !against.empty();
  run.entries = load_warriors(warriors, run.settings, run.left_out);
  const std::size_t benchmarked = run.entries.size();
  for (entry_t& e : load_warriors(against, run.settings, run.left_out)) run.entries.push_back(std::move(e));
  const std::size_t n = run.entries.size();
  if (benchmark ? benchmarked == 0 || n == benchmarked : n < 2) {
    std::cerr << program << ": "
              << (benchmark ? "a benchmark needs a warrior and a set to play it against"
                            : "a round robin needs at least two warriors")
              << '\n';
    return 1;
  }
  if (benchmark) benchmark_pairs(run, benchmarked);
  else round_robin_pairs(run);
  if (const int status = play_run(run, db, jobs); status >= 0) return status;

  if (benchmark) {
    print_benchmark(run, benchmarked, format);
    std::cout << std::flush;
  } else {
    const ranking_t ranking = rank_run(run);
    print_ranking(run, ranking, format);
    std::cout << std::flush;
    std::string error;
    if (!html.empty() && !write_page({run, ranking, round_robin_title(run)}, html, error)) {
      std::cerr << program << ": " << error << '\n';
      return 1;
    }
  }
  return run.left_out.empty() ? 0 : 1;
}

// Opens the store a kept-hill command names and reads its hill; false with
// the exit status when it cannot.
struct opened_store_t {
  std::unique_ptr<store_t> store;
  std::optional<kept_hill_t> hill;
};
bool open_store(const std::string& name, const std::string& db, opened_store_t& out, int& status) {
  std::string error;
  out.store = store_t::open(db, true, error);
  if (out.store) out.hill = out.store->hill(error);
  if (error.empty()) return true;
  status = store_error(name, error);
  return false;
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
  if (int status = 0; !open_store(name, db, opened, status)) return status;
  kept_hill_t given;
  given.settings = po::pair_settings_of(settings_options, rounds, given.hill);
  given.seed = seed_option->count() > 0 ? seed : static_cast<std::uint32_t>(sk::seed_from_time());
  given.size = size;
  if (const sk::refusal_t r = sk::check_settings(given.settings); r.refused()) {
    std::cerr << name << ": " << r.message;
    return 2;
  }
  if (opened.hill) {
    const options_given_t options{given.hill.empty() || app.get_option("--hill")->count() > 0,
                                  rounds_option->count() > 0, seed_option->count() > 0, size_option->count() > 0};
    if (const std::string why = differences(*opened.hill, given, options); !why.empty()) {
      std::cerr << name << ": the hill in " << db << " was started with other options: " << why << '\n';
      return 2;
    }
  }
  const kept_hill_t hill = opened.hill ? *opened.hill : given;

  std::vector<std::string> left_out;
  const std::vector<entry_t> challengers = load_warriors(warriors, hill.settings, left_out);
  const bool progress = po::stderr_is_terminal();
  for (const entry_t& challenger : challengers) {
    const challenge_result_t r = challenge(*opened.store, hill, challenger, jobs, progress);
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
    std::cout << "challenge " << r.id << ": " << challenger.warrior.name << " (" << challenger.file << ") ranks "
              << r.rank << " of " << r.warriors << "; "
              << (r.pushed_off.empty() ? std::string("none pushed off") : "pushed off: " + r.pushed_off) << '\n';
  }
  std::cout << std::flush;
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
  if (!std::filesystem::exists(db, ec)) {
    std::cerr << name << ": " << db << ": no such store\n";
    return 3;
  }
  opened_store_t opened;
  if (int status = 0; !open_store(name, db, opened, status)) return status;
  if (!opened.hill) {
    std::cerr << name << ": " << db << " keeps no hill yet; `skirmond-hill challenge --db " << db
              << " WARRIOR...` starts one\n";
    return 1;
  }
  shown_hill_t shown;
  std::string error;
  if (!show(*opened.store, *opened.hill, sk::default_threads(), shown, error)) return store_error(name, error);
  print_kept_hill(shown.state.run, shown.ranking, shown.history, format);
  std::cout << std::flush;
  if (!html.empty() && !write_page(shown.page(), html, error)) {
    std::cerr << name << ": " << error << '\n';
    return 1;
  }
  return 0;
}

// The commands named by the first argument; without one of these names the
// arguments are the round robin's. Those that keep a hill need the store.
struct command_t {
  std::string_view name;
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
  bool needs_store;
};
constexpr command_t commands[] = {
    {"challenge", challenge_command, true},
    {"show", show_command, true},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (const command_t& c : commands) {
      if (argv[1] == c.name && (!c.needs_store || store_built())) return c.run(argc - 1, argv + 1);
    }
  }
  return round_robin_command(argc, argv);
}
