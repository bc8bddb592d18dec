// Start-up of a run: the battle context's defaults, the random step behind
// every placement, and the driver's fatal exit.
#pragma once

#include <cstdint>
#include <string_view>

struct battle_t;

inline constexpr int version_major = 0;
inline constexpr int version_minor = 1;

inline constexpr std::string_view allocFailedMsg = "memory alloc failed.\n";

// The Park-Miller minimal standard step: (16807 * x) mod 2147483647, formed
// without overflow; the result lies in 0 .. 2147483646. An input of 0 steps
// as 1 (to 16807), so that a sequence never stays at 0.
[[nodiscard]] std::int32_t rng(std::int32_t x);

// The seed of a run from the calendar time in seconds, already cut to 32 bits.
[[nodiscard]] std::int32_t seed_from_clock(std::uint32_t seconds);

// Writes the message (which carries its own line end) to the error stream and
// ends the process with status 1, without any clean-up.
[[noreturn]] void panic(battle_t& battle, std::string_view message);

// Puts the configuration defaults into a fresh context.
void set_defaults(battle_t& battle);

// The start-up sequence: defaults, seed from the clock, command line, every
// buffer of the battle. Ends the process on a command-line error, when no
// warrior is named, and when the buffers cannot be had.
void init(battle_t& battle, int argc, const char* const* argv);
