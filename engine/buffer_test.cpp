#include "engine/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace skirmond;

// The remainder without a division, both by the 128-bit product this compiler
// has and by the product of halves that a compiler without one uses, against
// the remainder by division.
TEST(Reduce, RemainderWithoutDivision) {
  std::vector<std::uint32_t> divisors = {1, 2, 3, 7, 500, 8000, 55440, 65536, 65537, 0x7FFFFFFFu, 0xFFFFFFFFu};
  std::vector<std::uint32_t> values = {0, 1, 2, 499, 500, 65535, 65536, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
  std::mt19937 rng(26);
  for (int i = 0; i < 40; ++i) divisors.push_back(1 + rng() % 0xFFFFFFFEu);
  for (int i = 0; i < 40; ++i) values.push_back(rng());
  for (const std::uint32_t d : divisors) {
    const std::uint64_t magic = reduce_magic(d);
    for (const std::uint32_t x : values) {
      SCOPED_TRACE(testing::Message() << x << " mod " << d);
      EXPECT_EQ(reduce_by(x, magic, d), x % d);
      EXPECT_EQ(product_high_word(magic * x, d), x % d);
    }
  }
}

}  // namespace
