// The round robin behind skirmond-hill: its warriors, its pairs and their
// play on several threads. The ranking, the outputs and the store build on
// these values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

struct run_t {
  sk::settings_t settings;
  std::string hill;  // empty when the numbers were changed
  std::uint32_t seed = 0;
  std::vector<entry_t> entries;
  std::vector<pair_t> pairs;
  std::vector<std::string> left_out;
};

// The entry of a warrior's source, or the reason it cannot play under the
// settings (its assembler's diagnostics, or the check's refusal) in `why`.
// `file` names it. A source of no instruction is no_code: no settings would
// play it, and the check's text would name it as a warrior 0 it is not.
enum class entry_problem { none, does_not_assemble, no_code, cannot_play };
entry_problem make_entry(std::string file, std::string source, const sk::settings_t& settings, entry_t& entry,
                         std::string& why);

// Assembles every file the arguments name (a file, or a folder's .red files
// in name order); a warrior that cannot be read, does not assemble or cannot
// play under the settings is reported on standard error and left out.
std::vector<entry_t> load_warriors(const std::vector<std::string>& arguments, const sk::settings_t& settings,
                                   std::vector<std::string>& left_out);

// The run's pairs: every two of its entries once, the one named first as
// warrior 0; or for a benchmark each of the first `benchmarked` entries
// against each of the others. Each with its position.
void round_robin_pairs(run_t& run);
void benchmark_pairs(run_t& run, std::size_t benchmarked);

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

}  // namespace skirmond_hill
