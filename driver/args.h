// The program's command line: options into settings and battle options, the
// rest into the list of warrior files.
#pragma once

#include <string_view>

#include "include/skirmond/command_line.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

inline constexpr std::string_view negativeRoundsMsg = "can't do a negative number of rounds!\n";
inline constexpr std::string_view cyclesMsg = "cycles must be > 0\n";
inline constexpr std::string_view coreSizeMsg = "core size must be > 0\n";
inline constexpr std::string_view coreSizeLimitMsg = "core size must be <= 65536\n";
inline constexpr std::string_view maxProcsMsg = "max processes must be > 0\n";
inline constexpr std::string_view minSepMsg = "minimum warrior separation must be > 0\n";
inline constexpr std::string_view maxLenMsg = "maximum warrior length must be > 0\n";

}  // namespace skirmond
