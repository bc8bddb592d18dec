// How skirmond-view shows a core, in the page and in the picture alike: each
// warrior's colour, the colour of a cell its processes are at, the colour of
// a cell nobody wrote, and the core's columns and cell size.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace skirmond_view {

inline constexpr std::array<const char*, 8> colours = {"#3b82f6", "#ef4444", "#22c55e", "#eab308",
                                                       "#a855f7", "#06b6d4", "#f97316", "#ec4899"};
inline constexpr std::array<const char*, 8> process_colours = {"#dbeafe", "#fee2e2", "#dcfce7", "#fef9c3",
                                                               "#f3e8ff", "#cffafe", "#ffedd5", "#fce7f3"};
inline constexpr const char* empty_colour = "#262626";

// The colour of a cell last written by warrior `owner`, or by nobody (-1).
inline std::string colour_of(std::int32_t owner) {
  return owner < 0 ? empty_colour : colours[static_cast<std::uint32_t>(owner) % colours.size()];
}

// The layout the core is drawn in: its columns and the side of a cell.
struct layout_t {
  std::uint32_t columns = 0;
  std::uint32_t cell_pixels = 0;
};

// The columns a core of `size` cells is drawn in: about twice as wide as
// high, 100 to 400.
std::uint32_t columns_of(std::uint32_t size);

// The side of a cell in pixels, so that the core is about 900 pixels across.
std::uint32_t cell_pixels_of(std::uint32_t size, std::uint32_t columns);

}  // namespace skirmond_view
