/*
 * Checks p-space cell addressing and clearing, comparing what pspace_get returns with the raw
 * fields that pspace_set wrote.
 */
#include "engine/pspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace skirmond;

// Indices reduce modulo the size; a multiple of the size is the result cell.
TEST(Pspace, IndexReduction) {
  struct case_t {
    std::uint32_t size;
    std::uint32_t index;
    std::uint32_t element;  // 0 is the result cell
  };
  // 65535 is 131 * 500 + 35, hence element 35. Size 7 with 0xFFFFFFFE gives 2, where its low 16
  // bits alone would give 0.
  const std::vector<case_t> cases = {
      {500, 0, 0},     {500, 500, 0},     {500, 501, 1},       {500, 65535, 35}, {500, 499, 499},
      {500, 1000, 0},  {1, 0, 0},         {1, 1, 0},           {1, 65535, 0},    {4096, 65535, 4095},
      {3, 0xFFFFFFFFu, 0xFFFFFFFFu % 3},  {7, 0xFFFFFFFEu, 0xFFFFFFFEu % 7},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " index " << c.index);
    std::unique_ptr<pspace_t> p = pspace_alloc(c.size);
    ASSERT_TRUE(p);
    pspace_clear(*p);
    pspace_set(*p, c.index, 77);
    if (c.element == 0) {
      EXPECT_EQ(p->result_cell, 77);
    } else {
      EXPECT_EQ(p->cells[c.element], 77);
      // The result cell is stored apart from cells, so a write to another element must leave it at
      // 0.
      EXPECT_EQ(p->result_cell, 0);
    }
    EXPECT_EQ(pspace_get(*p, c.element), 77);
    EXPECT_EQ(pspace_get(*p, c.index), 77);
  }
}

TEST(Pspace, Clear) {
  std::unique_ptr<pspace_t> p = pspace_alloc(16);
  ASSERT_TRUE(p);
  // Values start at 1 so that an uncleared element cannot pass for a cleared one.
  for (std::uint32_t i = 0; i < 16; ++i) pspace_set(*p, i, static_cast<std::uint16_t>(i + 1));
  pspace_clear(*p);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(pspace_get(*p, i), 0);
  // Index 0 reads the result cell, so the loop above never reaches cells[0].
  EXPECT_EQ(p->cells[0], 0);
}

}  // namespace
