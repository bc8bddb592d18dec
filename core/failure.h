// What kind of failure a refusal or an assembly reports: the one status that
// passes through the library, from the assembler up to the programs and the
// Python module, so that a caller can act on a failure without reading its
// text. The programs turn a kind into their exit status with exit_status()
// (command_line.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace skirmond {

enum class failure_kind : std::uint8_t {
  none,              // nothing failed
  bad_options,       // a command-line option was refused
  bad_settings,      // the settings cannot make a battle (check_settings)
  bad_warriors,      // the warriors cannot play under the settings (check_warriors)
  bad_request,       // the call asked for what the battle does not have (a round beyond it, a warrior not in the list)
  cannot_open,       // a source file could not be opened or read; os_error holds the system's error number
  no_code,           // the source assembled to no instruction at all
  assembly_failed,   // the assembler reported errors
  too_many_reports,  // the assembly was abandoned after nine distinct reports
  out_of_memory,     // memory could not be had
  internal_error,    // an internal consistency failure
  stopped,           // the caller's stop flag was set before play ended
};

// The kind's name as written above ("bad_settings", "stopped", ...).
[[nodiscard]] std::string_view failure_kind_name(failure_kind kind);

}  // namespace skirmond
