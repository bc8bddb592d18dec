#include "driver/random.h"

#include <ctime>

#include "include/skirmond/skirmond.h"

namespace skirmond {

std::int32_t next_random(std::int32_t x) {
  // 0 is the step's fixed point: a sequence that reached it (-F equal to the
  // minimum separation starts there) would place every round alike. It steps
  // as 1 does instead; no other input changes.
  if (x == 0) x = 1;
  // Schrage's decomposition of the modulus 2147483647 = 127773 * 16807 + 2836.
  const std::int32_t hi = x / 127773;
  const std::int32_t lo = x - 127773 * hi;
  std::int32_t t = 16807 * lo - 2836 * hi;
  if (t < 0) t += 2147483647;
  return t;
}

std::int32_t seed_from_clock(std::uint32_t seconds) {
  const std::uint32_t product = seconds * 495397697u;
  return next_random(static_cast<std::int32_t>(product));
}

std::int32_t seed_from_time() { return seed_from_clock(static_cast<std::uint32_t>(std::time(nullptr))); }

}  // namespace skirmond
