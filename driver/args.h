// The command line: options into the battle's configuration, the rest into
// the list of warrior files.
#pragma once

#include <cstdint>
#include <string_view>

struct battle_t;

inline constexpr std::string_view negativeRoundsMsg = "can't do a negative number of rounds!\n";
inline constexpr std::string_view cyclesMsg = "cycles must be > 0\n";
inline constexpr std::string_view coreSizeMsg = "core size must be > 0\n";
inline constexpr std::string_view coreSizeLimitMsg = "core size must be <= 65536\n";
inline constexpr std::string_view maxProcsMsg = "max processes must be > 0\n";
inline constexpr std::string_view minSepMsg = "minimum warrior separation must be > 0\n";
inline constexpr std::string_view maxLenMsg = "maximum warrior length must be > 0\n";

// The largest core whose addresses and fields fit the 16-bit cells.
inline constexpr std::uint32_t max_coresize = 65536;

// Reads every argument after argv[0]: sets the configuration and collects the
// warrior file names in order. Returns only when at least one name was given;
// a refused option ends the process through panic, no name at all through usage.
void readargs(battle_t& battle, int argc, const char* const* argv);

// Writes the version and usage text to the output stream and ends the process
// with status 0.
[[noreturn]] void usage(battle_t& battle);
