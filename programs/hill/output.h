// skirmond-hill's outputs on standard output: a round robin's ranking, a
// benchmark's lines and a kept hill, each as a table, CSV or JSON, all read
// from the one ranking; and the pieces they are made of.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ranking.h"
#include "round_robin.h"

namespace skirmond_hill {

// A number with `decimals` decimals ("12.50"), as every output writes one.
std::string fixed(double x, int decimals = 2);

// A CSV line of fields (each quoted as needed); rows of text columns padded
// to their widest cell, the first `numeric_columns` to the right; the line
// that names the settings; the settings as JSON.
std::string csv_row(const std::vector<std::string>& fields);
std::string text_table(const std::vector<std::vector<std::string>>& rows, std::size_t numeric_columns);
std::string settings_line(const run_t& run);
nlohmann::ordered_json settings_json(const run_t& run);

// The ranking of a round robin, the lines of a benchmark (the first
// `benchmarked` entries against the rest) and a kept hill with its history,
// in `format`: "table", "csv" or "json".
void print_ranking(const run_t& run, const ranking_t& ranking, const std::string& format);
void print_benchmark(const run_t& run, std::size_t benchmarked, const std::string& format);
void print_kept_hill(const run_t& run, const ranking_t& ranking, const hill_history_t& history,
                     const std::string& format);
// The kept hill as `show --format json` prints it.
nlohmann::ordered_json kept_hill_json(const run_t& run, const ranking_t& ranking, const hill_history_t& history);

}  // namespace skirmond_hill
