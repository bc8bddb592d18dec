// The picture of a core (picture.h), drawn into a canvas with the bitmap font
// and written with libpng. A build without libpng has picture_none.cpp.
#include "picture.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "font.h"
#include "record.h"

namespace skirmond_view {

namespace {

// A colour "#rrggbb" as its three bytes.
std::array<std::uint8_t, 3> rgb(const char* hex) {
  const auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  return {static_cast<std::uint8_t>(nibble(hex[1]) * 16 + nibble(hex[2])),
          static_cast<std::uint8_t>(nibble(hex[3]) * 16 + nibble(hex[4])),
          static_cast<std::uint8_t>(nibble(hex[5]) * 16 + nibble(hex[6]))};
}

// Writes the RGB rows; false (with the reason) when libpng or the file fails.
bool write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
               const std::vector<std::uint8_t>& pixels, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    why = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels.data() + std::size_t{y} * width * 3);
  bool ok = png != nullptr && info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  else if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) why = "cannot write the picture " + path;
  return ok;
}

// An RGB image that text and boxes are drawn into.
struct canvas_t {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  void fill(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const std::array<std::uint8_t, 3>& c) {
    for (std::uint32_t j = y; j < std::min(y + h, height); ++j) {
      for (std::uint32_t i = x; i < std::min(x + w, width); ++i) {
        std::copy(c.begin(), c.end(), pixels.begin() + (std::size_t{j} * width + i) * 3);
      }
    }
  }
  // The text in the bitmap font, each font pixel `scale` pixels square, cut
  // where the image ends. A character beyond ASCII shows as one '?', however
  // many bytes its UTF-8 takes.
  void text(std::uint32_t x, std::uint32_t y, const std::string& s, std::uint32_t scale,
            const std::array<std::uint8_t, 3>& c) {
    for (const char ch : s) {
      if ((static_cast<unsigned char>(ch) & 0xC0) == 0x80) continue;
      if (x + glyph_width * scale > width) return;
      const auto& rows = glyph_of(ch);
      for (int r = 0; r < glyph_height; ++r) {
        for (int b = 0; b < glyph_width; ++b) {
          if ((rows[r] >> (glyph_width - 1 - b)) & 1) fill(x + b * scale, y + r * scale, scale, scale, c);
        }
      }
      x += (glyph_width + 1) * scale;
    }
  }
};

// The legend's first line: the round and the cycle drawn.
std::string legend_heading(const sk::round_trace_t& t, std::uint64_t cycle) {
  std::string first = "round " + std::to_string(t.round + 1) + ", cycle " + std::to_string(cycle) + " of " +
                      std::to_string(t.log.steps.size());
  if (t.log.capped) first += " recorded";
  return first;
}

// Each cell in its owner's colour, or its warrior's process colour where a
// process is at it.
void draw_core(canvas_t& image, const replay_t& r, const layout_t& layout) {
  const sk::round_trace_t& t = r.trace;
  std::vector<std::array<std::uint8_t, 3>> cell(t.coresize);
  for (std::uint32_t a = 0; a < t.coresize; ++a) cell[a] = rgb(colour_of(r.owner[a]).c_str());
  for (std::size_t k = 0; k < r.queues.size(); ++k) {
    const auto c = rgb(process_colours[t.slot_warrior[k] % process_colours.size()]);
    for (const sk::field_t a : r.queues[k]) cell[a] = c;
  }
  const std::uint32_t cols = layout.columns, pixels = layout.cell_pixels;
  for (std::uint32_t a = 0; a < t.coresize; ++a) {
    image.fill((a % cols) * pixels, (a / cols) * pixels, pixels, pixels, cell[a]);
  }
}

}  // namespace

bool picture_built() { return true; }

bool write_picture(const sk::round_trace_t& t, std::optional<std::uint64_t> cycle,
                   const std::vector<std::string>& names, const layout_t& layout, const std::string& path,
                   std::uint64_t& shown, std::string& why) {
  replay_t r(t);
  r.run_to(cycle.value_or(t.log.steps.size()));
  shown = r.cycle;
  const std::uint32_t core_height = (t.coresize + layout.columns - 1) / layout.columns * layout.cell_pixels;
  canvas_t image;
  image.width = layout.columns * layout.cell_pixels;
  // The legend under the core: the heading, then a line per warrior with
  // its colour and name.
  const std::uint32_t scale = image.width >= 480 ? 2 : 1;
  const std::uint32_t line = (glyph_height + 4) * scale;
  image.height = core_height + scale * 3 + line * (1 + t.warriors);
  image.pixels.assign(std::size_t{image.width} * image.height * 3, 0);
  image.fill(0, 0, image.width, image.height, rgb("#111111"));
  draw_core(image, r, layout);
  const auto ink = rgb("#dddddd");
  std::uint32_t y = core_height + scale * 3;
  const std::uint32_t x = 2 * scale;
  image.text(x, y, legend_heading(t, r.cycle), scale, ink);
  y += line;
  for (std::uint32_t w = 0; w < t.warriors; ++w) {
    image.fill(x, y, glyph_height * scale, glyph_height * scale, rgb(colours[w % colours.size()]));
    image.text(x + (glyph_height + 3) * scale, y, names[w], scale, ink);
    y += line;
  }
  return write_png(path, image.width, image.height, image.pixels, why);
}

}  // namespace skirmond_view
