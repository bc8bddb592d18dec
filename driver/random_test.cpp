#include "driver/random.h"

#include <gtest/gtest.h>


namespace skirmond {

namespace {

TEST(Random, RngIsTheMinimalStandardStep) {
  const struct {
    std::int32_t in;
    std::int32_t out;
  } cases[] = {
      {0, 16807},  // 0 steps as 1, so no sequence stays at 0
      {1, 16807},
      {-1, 2147483647 - 16807},
      {2147483647, 0},  // reaches 0, and the next step leaves it
      {INT32_MIN, 2147483647 - 16807},
      {127773, 2147480811},
      {16807, 282475249},
      {282475249, 1622650073},
      {1622650073, 984943658},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(next_random(c.in), c.out);
  }
}

TEST(Random, SeedMultipliesTheClockInThirtyTwoBits) {
  EXPECT_EQ(seed_from_clock(0), 16807);  // a product of 0 steps as 1
  EXPECT_EQ(seed_from_clock(1), next_random(495397697));
  // 9 * 495397697 = 4458579273 leaves 163611977 in 32 bits.
  EXPECT_EQ(seed_from_clock(9), next_random(163611977));
  // 5 * 495397697 = 2476988485 reads as a negative 32-bit value.
  EXPECT_EQ(seed_from_clock(5), next_random(static_cast<std::int32_t>(2476988485u - 4294967296u)));
  // The same second gives the same seed.
  EXPECT_EQ(seed_from_clock(1798000000u), seed_from_clock(1798000000u));
}

}  // namespace

}  // namespace skirmond
