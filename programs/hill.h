// The round robin behind skirmond-hill: its warriors, its pairs, their play
// on several threads and the ranking or benchmark printed from them. The
// program's main reads the options and calls these in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include <skirmond/skirmond.h>

namespace skirmond_hill {

namespace sk = skirmond;

inline constexpr std::string_view program = "skirmond-hill";

// One warrior of the hill: the file as named, its source and its image.
struct entry_t {
  std::string file;
  std::string source;
  sk::warrior_t warrior;
  std::uint64_t content_hash = 0;
};

// One battle of two warriors (indices into the entries) and what came of it.
struct pair_t {
  std::size_t first = 0;   // warrior 0 of the battle
  std::size_t second = 0;  // warrior 1
  std::int32_t position = 0;
  std::int32_t wins_first = 0;
  std::int32_t wins_second = 0;
  std::int32_t ties = 0;
  std::string refusal;
};

inline pair_t make_pair_of(std::size_t first, std::size_t second) {
  pair_t p;
  p.first = first;
  p.second = second;
  return p;
}

struct run_t {
  sk::settings_t settings;
  std::string hill;  // empty when the numbers were changed
  std::uint32_t seed = 0;
  std::vector<entry_t> entries;
  std::vector<pair_t> pairs;
  std::vector<std::string> left_out;
};

// Assembles every file the arguments name; a warrior that cannot be read,
// does not assemble or cannot play under the settings is reported on
// standard error and left out.
std::vector<entry_t> load_warriors(const std::vector<std::string>& arguments, const sk::settings_t& settings,
                                   std::vector<std::string>& left_out);

// Called as each pair's result is known, one call at a time; false stops the
// play (pairs not yet begun stay unplayed).
using pair_finished_t = std::function<bool(const pair_t&)>;

// Plays every pair as one set of battles on `jobs` threads of the library's
// pool, which keeps them all busy to the end by sharing out the rounds of the
// last pairs too. With `finished`, each pair is handed to it the moment its
// last round is played, and refused pairs after the set. The results do not
// depend on the number of threads.
void play_pairs(std::vector<pair_t>& pairs, const std::vector<entry_t>& entries, const sk::settings_t& settings,
                unsigned jobs, bool progress, const pair_finished_t& finished = {});

// The pieces of the outputs: a CSV line of fields (each quoted as needed);
// rows of text columns padded to their widest cell, the first
// `numeric_columns` to the right; the line that names the settings; the
// settings as JSON.
std::string csv_row(const std::vector<std::string>& fields);
std::string text_table(const std::vector<std::vector<std::string>>& rows, std::size_t numeric_columns);
std::string settings_line(const run_t& run);
nlohmann::ordered_json settings_json(const run_t& run);

// The ranking of a round robin, and the lines of a benchmark (the first
// `benchmarked` entries against the rest), as a table, CSV or JSON on
// standard output.
void print_ranking(const run_t& run, const std::string& format);
void print_benchmark(const run_t& run, std::size_t benchmarked, const std::string& format);

}  // namespace skirmond_hill
