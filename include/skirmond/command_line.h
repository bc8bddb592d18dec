// The skirmond program's command line as the library reads it, for programs
// that take the same options:
//
//   skirmond::command_line_t cl;
//   if (skirmond::parse_command_line(argc, argv, cl).refused()) return 1;
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "skirmond.h"

namespace skirmond {

struct command_line_t {
  settings_t settings;          // settings.warriors counts the files
  battle_options_t options;     // early_end off with -1; the seed is left to the caller
  bool matrix = false;          // -m
  bool round_log = false;       // -1
  bool rounds_given = false;    // -r, else settings.rounds is the default
  std::vector<std::string> files;
  bool usage = false;           // no warrior named: print usage_text, status 0
};

// Reads skirmond's options ("-r 100 -s 8000 a.red b.red ..."); argv[0] is
// skipped. A refused option comes back as the refusal, status 1.
[[nodiscard]] refusal_t parse_command_line(int argc, const char* const* argv, command_line_t& command_line);

// Where the program stopped: at a refusal (of an option, the settings, the
// warriors, the memory of a battle, ...) or in the assembler, which gave up
// on a warrior (assembly_t::fatal()).
enum class failed_in : std::uint8_t { refusal, assembler };

// The status the program ends with after a failure of that kind: 0 for none,
// 1 for a refusal; where the assembler gave up, -2 when it ran out of memory,
// else 3.
[[nodiscard]] int exit_status(failure_kind kind, failed_in where = failed_in::refusal);

// The version and usage text.
[[nodiscard]] std::string usage_text();

}  // namespace skirmond
