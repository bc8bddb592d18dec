// The program's command line: options into settings and battle options, the
// rest into the list of warrior files.
#pragma once

#include <string_view>

#include "include/skirmond/command_line.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

inline constexpr std::string_view negative_rounds_message = "can't do a negative number of rounds!\n";
inline constexpr std::string_view cycles_message = "cycles must be > 0\n";
inline constexpr std::string_view core_size_message = "core size must be > 0\n";
inline constexpr std::string_view core_size_limit_message = "core size must be <= 65536\n";
inline constexpr std::string_view max_processes_message = "max processes must be > 0\n";
inline constexpr std::string_view min_separation_message = "minimum warrior separation must be > 0\n";
inline constexpr std::string_view max_length_message = "maximum warrior length must be > 0\n";

}  // namespace skirmond
