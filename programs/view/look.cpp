// The core's layout (look.h).
#include "look.h"

#include <algorithm>

namespace skirmond_view {

std::uint32_t columns_of(std::uint32_t size) {
  std::uint32_t cols = 100;
  while (cols * cols < size * 2 && cols < 400) cols += 20;
  // Size 0 still gives 1 column, since cell_pixels_of divides by it.
  return std::min(cols, std::max<std::uint32_t>(size, 1));
}

std::uint32_t cell_pixels_of(std::uint32_t size, std::uint32_t columns) {
  const std::uint32_t rows = (size + columns - 1) / columns;
  // 8000 cells in 140 columns make 58 rows, so 900 / 140 gives 6.
  return std::clamp<std::uint32_t>(900 / std::max(columns, rows), 2, 12);
}

}  // namespace skirmond_view
