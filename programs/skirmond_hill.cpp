// skirmond-hill: a round robin of a folder of warriors under one hill's
// settings, ranked by score, or a benchmark of some warriors against a set.
// Pairs are played on several threads, each with its own battle object
// (hill.h); this file reads the options.
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <skirmond/skirmond.h>

#include "hill.h"
#include "hill_report.h"
#ifdef SKIRMOND_HILL_STORE
#include "hill_challenge.h"
#include "hill_store.h"
#endif
#include "settings_options.h"

using namespace skirmond_hill;

// Turns the command line into one run_t, has its pairs played and prints the result as a table,
// CSV or JSON. The entries are loaded first, the pairs are then built as indexes into them, and
// each pair gets its position before play_pairs or, with a store, play_with_store plays them. A
// refused pair ends the program before anything is ranked. The page of --html is made from the
// same finished run, after the ranking has gone to standard output.
int main(int argc, char** argv) {
#ifdef SKIRMOND_HILL_STORE
  // The subcommand counts only as the first argument. Passing argv + 1 makes its name the argv[0]
  // of kept_hill_main, and the options below are not parsed at all.
  if (argc > 1 && (std::string_view(argv[1]) == "challenge" || std::string_view(argv[1]) == "show")) {
    return kept_hill_main(argc - 1, argv + 1);
  }
#endif
  CLI::App app{"Plays every pair of the warriors once under one hill's settings and ranks them by score; with "
               "--against, plays the warriors named first against each warrior of a set.",
               std::string(program)};
  skirmond_programs::settings_options_t settings_options;
  skirmond_programs::add_settings_options(app, settings_options);
  std::uint32_t rounds = 100;
  std::uint32_t seed = 0;
  unsigned jobs = sk::default_threads();
  std::string format = "table";
  std::vector<std::string> warriors;
  std::vector<std::string> against;
  app.add_option("-r,--rounds", rounds, "rounds a pair (default 100)")
      ->check(skirmond_programs::whole_number("--rounds", 1, skirmond_programs::int32_max))
      ->group("Settings");
  // The option is kept because its count() tells an explicit --seed 0 from no seed at all; the
  // value 0 alone could not.
  CLI::Option* seed_option =
      app.add_option("--seed", seed, "the run's seed, from which every pair's placement is derived "
                                     "(default: from the clock)")
          ->check(skirmond_programs::whole_number("--seed", 0, skirmond_programs::uint32_max));
  // Takes one or more values, so it goes on collecting the words after it; the warriors to be
  // tested therefore come before it.
  app.add_option("--against", against, "benchmark: play the WARRIORs only against each of these")
      ->expected(1, 1 << 30);
  app.add_option("--format", format, "table (default), csv or json")
      ->check(CLI::IsMember({"table", "csv", "json"}));
  app.add_option("-j,--jobs", jobs, "pairs played at once (default: the CPUs it may run on)")
      ->check(skirmond_programs::whole_number("--jobs", 1, skirmond_programs::uint32_max));
  app.add_option("WARRIOR", warriors, "warrior files, or folders of .red files");
  std::string html;
  app.add_option("--html", html, "also write the round robin as a page to this file");
  std::string db;
#ifdef SKIRMOND_HILL_STORE
  app.add_option("--db", db, "keep every pair's result in this SQLite store and play only the pairs it lacks");
#endif
  app.footer(
      "The score of a warrior is 3 points for each round it won and 1 for each tie, per 100\n"
      "rounds, summed over its opponents; win%, loss% and tie% are percentages of its rounds.\n"
      "A pair places its second warrior first at the position the JSON output shows as\n"
      "\"position\" (P); `skirmond -r ROUNDS -F P first second` plays the same rounds.\n"
      "Exit status: 0 when every warrior played, 1 when one was left out or nothing could be\n"
      "played, 2 for a usage error"
#ifdef SKIRMOND_HILL_STORE
      ", 3 when the store cannot be opened, read or written.\n"
      "`skirmond-hill challenge --db FILE WARRIOR...` and `skirmond-hill show --db FILE` keep a\n"
      "hill of their own in the store (see `skirmond-hill challenge --help`)"
#endif
      ".\n\n" +
      skirmond_programs::hills_help());
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return skirmond_programs::usage_error(app, e);
  }
  if (warriors.empty()) return skirmond_programs::usage_error(app, CLI::RequiredError("WARRIOR"));
  if (!against.empty() && !html.empty()) {
    return skirmond_programs::usage_error(app, CLI::ValidationError("--html", "goes with a round robin, not --against"));
  }

  run_t run;
  run.settings = skirmond_programs::pair_settings_of(settings_options, rounds, run.hill);
  run.seed = seed_option->count() > 0 ? seed : static_cast<std::uint32_t>(sk::seed_from_time());
  if (const sk::refusal_t r = sk::check_settings(run.settings); r.refused()) {
    std::cerr << program << ": " << r.message;
    return 2;
  }

  const bool benchmark = !against.empty();
  run.entries = load_warriors(warriors, run.settings, run.left_out);
  // Marks the border in run.entries: those below it are tested, those from it on are the set. With
  // 2 warriors against 3, benchmarked is 2 and n becomes 5.
  const std::size_t benchmarked = run.entries.size();
  if (benchmark) {
    std::vector<entry_t> set = load_warriors(against, run.settings, run.left_out);
    for (entry_t& e : set) run.entries.push_back(std::move(e));
  }
  const std::size_t n = run.entries.size();
  // Counts what was really loaded, not what was named: a benchmark needs an entry on both sides of
  // the border, a round robin two in all.
  if (benchmark ? benchmarked == 0 || n == benchmarked : n < 2) {
    std::cerr << program << ": "
              << (benchmark ? "a benchmark needs a warrior and a set to play it against"
                            : "a round robin needs at least two warriors")
              << '\n';
    return 1;
  }

  if (benchmark) {
    // Pairs cross the border and never stay on one side: 2 warriors against 3 make 6 pairs.
    for (std::size_t w = 0; w < benchmarked; ++w) {
      for (std::size_t o = benchmarked; o < n; ++o) run.pairs.push_back(make_pair_of(w, o));
    }
  } else {
    // b starts after a, so a pair occurs once and nobody meets itself: 4 warriors make 4 * 3 / 2 =
    // 6 pairs.
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = a + 1; b < n; ++b) run.pairs.push_back(make_pair_of(a, b));
    }
  }
  for (pair_t& p : run.pairs) {
    // The position comes from the seed, the two content hashes and the settings, not from the
    // entries' indexes or the order of play. It has to be set before either way of playing below.
    p.position = sk::pair_position(run.seed, run.entries[p.first].content_hash, run.entries[p.second].content_hash,
                                   run.settings);
  }
#if defined(__unix__) || defined(__APPLE__)
  const bool progress = isatty(STDERR_FILENO) != 0;  // progress only on a terminal
#else
  const bool progress = false;
#endif
#ifdef SKIRMOND_HILL_STORE
  if (!db.empty()) {
    std::string error;
    const std::unique_ptr<store_t> store = store_t::open(db, true, error);
    if (!store || !play_with_store(*store, run, jobs, progress, error)) {
      std::cerr << program << ": " << error << '\n';
      return 3;
    }
  } else
#endif
  {
    // With the store built in, this block is the else of the test above; without it, the block
    // runs unconditionally.
    play_pairs(run.pairs, run.entries, run.settings, jobs, progress);
  }
  // Refusals are collected in the pairs and looked at after play has ended; the first one found
  // stops the program, so no ranking is printed from an incomplete run.
  for (const pair_t& p : run.pairs) {
    if (!p.refusal.empty()) {
      std::cerr << program << ": " << run.entries[p.first].file << " against " << run.entries[p.second].file
                << ": " << p.refusal;
      return 1;
    }
  }

  if (benchmark) print_benchmark(run, benchmarked, format);
  else print_ranking(run, format);
  // Flushed before the page is written, so the ranking is already out when write_html fails and
  // the status becomes 1.
  std::cout << std::flush;
  if (!html.empty()) {
    std::string error;
    if (!write_html(make_report(run), html, error)) {
      std::cerr << program << ": " << error << '\n';
      return 1;
    }
  }
  // A warrior left out while loading does not stop the others from being ranked; it shows in the
  // status.
  return run.left_out.empty() ? 0 : 1;
}
