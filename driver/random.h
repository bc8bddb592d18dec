// The random step behind every placement, and the seed of a run.
#pragma once

#include <cstdint>

namespace skirmond {

// The Park-Miller minimal standard step: (16807 * x) mod 2147483647, formed
// without overflow; the result lies in 0 .. 2147483646. An input of 0 steps
// as 1 (to 16807), so that a sequence never stays at 0.
[[nodiscard]] std::int32_t next_random(std::int32_t x);

// The seed of a run from the calendar time in seconds, already cut to 32 bits.
[[nodiscard]] std::int32_t seed_from_clock(std::uint32_t seconds);

}  // namespace skirmond
