// The battle settings skirmond-hill and skirmond-asm both take: a hill by
// name, and the single numbers, each of which overrides the hill's.
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <skirmond/skirmond.h>

namespace skirmond_programs {

struct settings_options_t {
  std::string hill = "94nop";
  std::uint32_t coresize = 0;
  std::int32_t cycles = 0;
  std::uint32_t processes = 0;
  std::int32_t length = 0;
  std::uint32_t distance = 0;
  CLI::Option* coresize_option = nullptr;
  CLI::Option* cycles_option = nullptr;
  CLI::Option* processes_option = nullptr;
  CLI::Option* length_option = nullptr;
  CLI::Option* distance_option = nullptr;
};

inline constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t uint32_max = std::numeric_limits<std::uint32_t>::max();

// A whole number from low to high, else a usage error that names the option
// and its real bound ("--jobs must be at least 1"). The check runs on the
// text before CLI11 converts it, so that a number beyond the option's type
// is reported as one beyond its bound.
inline CLI::Validator whole_number(const std::string& option, std::int64_t low, std::int64_t high) {
  auto check = [option, low, high](std::string& text) -> std::string {
    std::int64_t value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    std::string complaint;
    if (ec == std::errc::result_out_of_range && end == last) {
      value = text.starts_with('-') ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    } else if (ec != std::errc() || end != last) {
      complaint = option + " takes a whole number, not '" + text + "'";
    }
    if (complaint.empty() && value < low) complaint = option + " must be at least " + std::to_string(low);
    if (complaint.empty() && value > high) complaint = option + " must be at most " + std::to_string(high);
    // Thrown rather than returned: CLI11 puts the option's name before a
    // returned message, which already starts with it.
    if (!complaint.empty()) throw CLI::ParseError(complaint, CLI::ExitCodes::ValidationError);
    return {};
  };
  return CLI::Validator(check, "");
}

// "94nop, 94, tiny, lp, 94x" for the help text.
inline std::string hill_names() {
  std::string names;
  for (const skirmond::hill_settings_t& h : skirmond::hill_table()) {
    if (!names.empty()) names += ", ";
    names += h.name;
  }
  return names;
}

// The hills' settings as a table, names to the left and numbers to the right:
//   hill   core size  cycles  processes  length  distance  p-space  what it is
//   94nop       8000   80000       8000     100       100       no  the '94 ...
inline std::string hills_table() {
  std::vector<std::vector<std::string>> rows{{"hill", "core size", "cycles", "processes", "length", "distance",
                                                "p-space", "what it is"}};
  for (const skirmond::hill_settings_t& h : skirmond::hill_table()) {
    const skirmond::settings_t& s = h.settings;
    rows.push_back({std::string(h.name), std::to_string(s.coresize), std::to_string(s.cycles),
                    std::to_string(s.maxprocs), std::to_string(s.maxlen), std::to_string(s.minsep),
                    s.pspace_allowed ? "yes" : "no", std::string(h.description)});
  }
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line = "  " + row[0] + std::string(widths[0] - row[0].size(), ' ');
    for (std::size_t c = 1; c + 1 < row.size(); ++c) line += std::string(widths[c] - row[c].size() + 2, ' ') + row[c];
    line += "  " + row.back();
    out += line + '\n';
  }
  return out;
}

// The help's paragraph on the hills; every program that takes --hill ends its
// help's footer with it (CLI11 ends the footer's last line itself).
inline std::string hills_help() {
  std::string text = "Hills: --hill NAME takes these settings; -s, -c, -p, -l and -d override them one by one.\n" +
                     hills_table();
  text.pop_back();
  return text;
}

inline void add_settings_options(CLI::App& app, settings_options_t& o) {
  std::vector<std::string> names;
  for (const skirmond::hill_settings_t& h : skirmond::hill_table()) names.emplace_back(h.name);
  app.add_option("--hill", o.hill, "the settings of a hill: " + hill_names() + " (default 94nop; see Hills below)")
      ->check(CLI::IsMember(names))
      ->group("Settings");
  o.coresize_option = app.add_option("-s,--coresize", o.coresize, "core size, 1 to 65536")
                          ->check(whole_number("--coresize", 1, skirmond::max_coresize))
                          ->group("Settings");
  o.cycles_option = app.add_option("-c,--cycles", o.cycles, "cycles per warrior until a round is a tie")
                        ->check(whole_number("--cycles", 1, int32_max))
                        ->group("Settings");
  o.processes_option = app.add_option("-p,--processes", o.processes, "process limit per warrior")
                           ->check(whole_number("--processes", 1, uint32_max))
                           ->group("Settings");
  o.length_option = app.add_option("-l,--length", o.length, "maximum warrior length in instructions")
                        ->check(whole_number("--length", 1, int32_max))
                        ->group("Settings");
  o.distance_option = app.add_option("-d,--distance", o.distance, "minimum distance between two warriors")
                          ->check(whole_number("--distance", 1, uint32_max))
                          ->group("Settings");
}

// The hill's settings with every number given on the command line put over
// them; `changed` tells whether any was.
inline skirmond::settings_t settings_of(const settings_options_t& o, bool* changed) {
  skirmond::settings_t s = skirmond::find_hill(o.hill)->settings;
  bool any = false;
  auto take = [&any](CLI::Option* option, auto& field, auto value) {
    if (option != nullptr && option->count() > 0) {
      field = value;
      any = true;
    }
  };
  take(o.coresize_option, s.coresize, o.coresize);
  take(o.cycles_option, s.cycles, o.cycles);
  take(o.processes_option, s.maxprocs, o.processes);
  take(o.length_option, s.maxlen, o.length);
  take(o.distance_option, s.minsep, o.distance);
  if (changed != nullptr) *changed = any;
  return s;
}

// The settings pairs play under (the options' numbers, `rounds` a pair, two
// warriors a battle) and the hill's name, empty when a number was changed.
inline skirmond::settings_t pair_settings_of(const settings_options_t& o, std::uint32_t rounds, std::string& hill) {
  bool changed = false;
  skirmond::settings_t s = settings_of(o, &changed);
  s.rounds = rounds;
  s.warriors = 2;
  hill = changed ? std::string() : o.hill;
  return s;
}

// A usage error as GNU tools report one: the program, the reason, a pointer
// to the help, and exit status 2. --help itself prints the help, status 0.
inline int usage_error(const CLI::App& app, const CLI::ParseError& e) {
  if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
  std::cerr << app.get_name() << ": " << e.what() << "\nTry '" << app.get_name()
            << " --help' for more information.\n";
  return 2;
}

}  // namespace skirmond_programs
