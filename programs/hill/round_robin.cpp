// The round robin behind skirmond-hill (round_robin.h).
#include "round_robin.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "progress.h"

namespace skirmond_hill {

namespace fs = std::filesystem;

// Loads warriors, lists the pairs they are to play and plays them as one set of battles. A source
// becomes an entry only when it assembles, holds code and passes the settings' check, so the pairs
// can refer to entries by plain index. The pairs must be built after the entries are final, since
// each one's position is worked out from its two warriors' content. play_pairs then writes each
// result or refusal into the pair it belongs to, either from the playing threads as it comes or in
// a last pass over the set.
entry_problem make_entry(std::string file, std::string source, const sk::settings_t& settings, entry_t& entry,
                         std::string& why) {
  std::ostringstream diagnostics;
  sk::assembly_t a = sk::assemble(source, settings, &diagnostics);
  if (!a.assembled()) {
    why = diagnostics.str() + a.internal_error;
    return entry_problem::does_not_assemble;
  }
  if (a.kind == sk::failure_kind::no_code) {
    why = diagnostics.str();
    return entry_problem::no_code;
  }
  // The image is checked by itself, so the settings are copied with the number of warriors set to
  // one.
  sk::settings_t alone = settings;
  alone.warriors = 1;
  const sk::warrior_t* image = &a.warrior;
  if (const sk::refusal_t r = sk::check_warriors(alone, {&image, 1}); r.refused()) {
    why = r.message;
    return entry_problem::cannot_play;
  }
  entry.file = std::move(file);
  entry.source = std::move(source);
  entry.warrior = std::move(a.warrior);
  entry.content_hash = sk::content_hash(entry.source);
  return entry_problem::none;
}

namespace {

bool read_file(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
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
  // The error code keeps this from throwing. A path that does not exist counts as no folder and is
  // returned as a file, and load_warriors then reports it as unreadable.
  if (!fs::is_directory(argument, ec)) return {argument};
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(argument, ec)) {
    std::error_code type_ec;
    if (e.path().extension() == ".red" && !e.is_directory(type_ec)) files.push_back(e.path().string());
  }
  // A directory is listed in no fixed order. Sorting makes the order of the entries repeatable,
  // and with it who is warrior 0 and how equal points are listed.
  std::sort(files.begin(), files.end());
  if (files.empty()) std::cerr << program << ": " << argument << ": no .red files\n";
  return files;
}

}  // namespace

std::vector<entry_t> load_warriors(const std::vector<std::string>& arguments, const sk::settings_t& settings,
                                   std::vector<std::string>& left_out) {
  std::vector<entry_t> entries;
  for (const std::string& argument : arguments) {
    for (const std::string& file : expand_argument(argument)) {
      std::string source;
      std::string why;
      if (!read_file(file, source, why)) {
        std::cerr << program << ": " << file << " cannot be read; left out: " << why << '\n';
        left_out.push_back(file);
        continue;
      }
      entry_t e;
      switch (make_entry(file, std::move(source), settings, e, why)) {
        // This continue belongs to the loop over the files, so a good warrior skips the push to
        // left_out below the switch; the other cases break and reach it.
        case entry_problem::none: entries.push_back(std::move(e)); continue;
        case entry_problem::does_not_assemble:
          std::cerr << program << ": " << file << " does not assemble; left out:\n" << why;
          break;
        case entry_problem::no_code:
          std::cerr << program << ": " << file << " has no code; left out:\n" << why;
          break;
        case entry_problem::cannot_play:
          std::cerr << program << ": " << file << " cannot play under these settings; left out: " << why;
          break;
      }
      left_out.push_back(file);
    }
  }
  return entries;
}

namespace {

void add_pair(run_t& run, std::size_t first, std::size_t second) {
  pair_t p;
  p.first = first;
  p.second = second;
  // Worked out from the seed, the two contents and the settings, not from the indices, so other
  // warriors in the run have no part in a pair's position.
  p.position = sk::pair_position(run.seed, run.entries[first].content_hash, run.entries[second].content_hash,
                                 run.settings);
  run.pairs.push_back(std::move(p));
}

}  // namespace

void round_robin_pairs(run_t& run) {
  run.pairs.clear();
  const std::size_t n = run.entries.size();
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) add_pair(run, a, b);
  }
}

void benchmark_pairs(run_t& run, std::size_t benchmarked) {
  run.pairs.clear();
  for (std::size_t w = 0; w < benchmarked; ++w) {
    // With five entries and two benchmarked, this gives six pairs: 0 and 1 each against 2, 3 and
    // 4.
    for (std::size_t o = benchmarked; o < run.entries.size(); ++o) add_pair(run, w, o);
  }
}

namespace {

void take_result(pair_t& p, const sk::battle_result_t& result) {
  p.wins_first = result.wins(0);
  p.wins_second = result.wins(1);
  p.ties = result.ties(0);
}

}  // namespace

void play_pairs(std::vector<pair_t>& pairs, const std::vector<entry_t>& entries, const sk::settings_t& settings,
                unsigned jobs, bool progress, const pair_finished_t& finished) {
  // Borrowed pointers in the order of the entries, so a pair's indices serve the library
  // unchanged. The entries must stay in place until play_battles returns.
  std::vector<const sk::warrior_t*> warriors;
  warriors.reserve(entries.size());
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
    battles[k].seed = p.position;
    battles[k].fixed_position = p.position;
  }
  // The bar counts the pairs finished and follows the rounds played, so that
  // a pair of very many rounds is seen to move.
  const skirmond_programs::progress_bar_t bar("pair");
  std::atomic<std::size_t> pairs_done = 0;
  if (progress) {
    options.progress = [&](std::uint64_t rounds_done, std::uint64_t rounds_asked) {
      bar.draw(pairs_done, total, rounds_done, rounds_asked, "rounds");
    };
  }
  // Each pair is handed on the moment its last round is played (one call at
  // a time, from the thread that played it); a false answer stops the rest.
  std::atomic<bool> stop = false;
  // Marks the pairs already passed to `finished`, so the last pass does not hand them on twice.
  // The elements of a vector of bool share storage, so writing them from several threads depends
  // on the calls coming one at a time.
  std::vector<bool> handed(total, false);
  sk::battle_done_t done;
  if (progress && !finished) done = [&](std::size_t, const sk::battle_result_t&) { ++pairs_done; };
  if (finished) {
    options.stop = &stop;
    done = [&](std::size_t k, const sk::battle_result_t& result) {
      ++pairs_done;
      take_result(pairs[k], result);
      handed[k] = true;
      if (!finished(pairs[k])) stop = true;
    };
  }
  const sk::battles_outcome_t outcome = sk::play_battles(warriors, battles, both, options, done);
  // Without `finished` nothing was handed on, and every result is taken here. With it, this pass
  // is left with the refused and the unplayed pairs.
  for (std::size_t k = 0; k < total; ++k) {
    pair_t& p = pairs[k];
    if (handed[k]) continue;
    // A refusal of the whole set is written to each pair that has no refusal of its own.
    if (const sk::battle_outcome_t& b = outcome.battles[k]; outcome.refusal.refused() && !b.refusal.refused()) {
      p.refusal = outcome.refusal.message;
    } else if (b.refusal.refused()) {
      if (stop) continue;  // stopped by `finished`: the pair stays unplayed
      p.refusal = b.refusal.message;
    } else {
      take_result(p, b.result);
    }
    if (finished && !stop && !finished(p)) stop = true;
  }
  if (progress) bar.clear();
}

}  // namespace skirmond_hill
