// The battle settings skirmond-hill and skirmond-asm both take: a hill by
// name, and the single numbers, each of which overrides the hill's.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "include/skirmond/skirmond.h"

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

// "94nop, 94, tiny, lp, 94x" for the help text.
inline std::string hill_names() {
  std::string names;
  for (const skirmond::hill_settings_t& h : skirmond::hill_table()) {
    if (!names.empty()) names += ", ";
    names += h.name;
  }
  return names;
}

inline void add_settings_options(CLI::App& app, settings_options_t& o) {
  std::vector<std::string> names;
  for (const skirmond::hill_settings_t& h : skirmond::hill_table()) names.emplace_back(h.name);
  app.add_option("--hill", o.hill, "the settings of a hill: " + hill_names() + " (default 94nop)")
      ->check(CLI::IsMember(names))
      ->group("Settings");
  o.coresize_option = app.add_option("-s,--coresize", o.coresize, "core size, 1 to 65536")
                          ->check(CLI::Range(1u, skirmond::max_coresize))
                          ->group("Settings");
  o.cycles_option = app.add_option("-c,--cycles", o.cycles, "cycles per warrior until a round is a tie")
                        ->check(CLI::PositiveNumber)
                        ->group("Settings");
  o.processes_option = app.add_option("-p,--processes", o.processes, "process limit per warrior")
                           ->check(CLI::PositiveNumber)
                           ->group("Settings");
  o.length_option = app.add_option("-l,--length", o.length, "maximum warrior length in instructions")
                        ->check(CLI::PositiveNumber)
                        ->group("Settings");
  o.distance_option = app.add_option("-d,--distance", o.distance, "minimum distance between two warriors")
                          ->check(CLI::PositiveNumber)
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

// A usage error as GNU tools report one: the program, the reason, a pointer
// to the help, and exit status 2. --help itself prints the help, status 0.
inline int usage_error(const CLI::App& app, const CLI::ParseError& e) {
  if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
  std::cerr << app.get_name() << ": " << e.what() << "\nTry '" << app.get_name()
            << " --help' for more information.\n";
  return 2;
}

}  // namespace skirmond_programs
