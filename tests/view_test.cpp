// skirmond-view end to end: its help and refusals, the round it records when
// asked for one past the battle's rounds, the names in the page's outcome,
// and the picture with its legend, decoded here from the PNG file.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef SKIRMOND_VIEW_PNG
#include <zlib.h>
#endif

#include "tests/harness.h"

namespace {

run_result_t run_view(const std::vector<std::string>& args, const std::filesystem::path& cwd = source_dir()) {
  return run_program(SKIRMOND_VIEW_BINARY, args, std::nullopt, cwd);
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A field of the page's header, as its JSON text: a string with its quotes,
// or a number.
std::string header_field(const std::string& page, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = page.find(key);
  if (at == std::string::npos) return "(none)";
  const std::size_t from = at + key.size();
  if (from < page.size() && page[from] == '"') {
    const std::size_t end = page.find('"', from + 1);
    return end == std::string::npos ? "(none)" : page.substr(from, end - from + 1);
  }
  std::size_t end = from;
  while (end < page.size() && page[end] >= '0' && page[end] <= '9') ++end;
  return end == from ? "(none)" : page.substr(from, end - from);
}

TEST(View, Help) {
  for (const char* help : {"-h", "--help"}) {
    const run_result_t r = run_view({help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_TRUE(r.out.starts_with("usage: skirmond-view [skirmond's options]")) << r.out;
    EXPECT_NE(r.out.find("  --round N        the round to record, counted from 1"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << help;
  }
}

// Every option acts or is refused with the reason; none is ignored.
TEST(View, UsageErrors) {
  const std::string imp = "examples/imp.red", dwarf = "examples/dwarf.red";
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{}, "no WARRIOR given"},
      {{"-x", imp}, "unknown option 'x'"},
      {{"-r", "x", imp}, "bad argument for option -r"},
      {{"--round", "0", imp}, "--round counts from 1"},
      {{"--round", "3", "-r", "2", imp}, "--round 3 is beyond the battle's 2 rounds (-r)"},
      {{"-r", "1", "--round", "2", imp}, "--round 2 is beyond the battle's 1 round (-r)"},
      {{"--cycle", "5", imp},
       "--cycle picks the picture's cycle and needs --png FILE (the page opens at cycle N when its address ends in "
       "#cycle=N)"},
      {{"--cell", "5", imp}, "--cell picks the cell --state shows and needs --state N"},
      {{"--state", "5", "-o", "x.html", imp}, "--state prints the state and writes no file; leave out -o and --png"},
      {{"--seed", "4", "-F", "3000", imp, dwarf},
       "--seed has no effect beside -F: the fixed position alone places every round"},
      {{"--seed", "2147483648", imp}, "--seed must be -2147483648 to 2147483647"},
      {{"--cell-pixels", "0", imp}, "--cell-pixels must be 1 to 16"},
      {{"--state", "5", "--cell", "8000", imp}, "--cell must be at most 7999, the core's last cell"},
      {{"--round", "two", imp}, "--round takes a whole number, not 'two'"},
      {{"--seed", "x", imp}, "--seed takes a whole number, not 'x'"},
      {{"--max-cycles"}, "--max-cycles needs a value"},
      {{"--max-cycles", "0", imp}, "--max-cycles must be at least 1"},
      {{"--bogus", imp}, "unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    const run_result_t r = run_view(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.err, "skirmond-view: " + c.why + "\nTry 'skirmond-view --help' for more information.\n") << shown;
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

// --round 2 alone plays a battle of two rounds and records the second, the
// round skirmond -r 2 -1 logs second; the page counts it as round 2.
TEST(View, RoundPastTheBattlesRoundsPlaysThatFar) {
  temp_dir_t dir;
  const std::string page = (dir.path / "p.html").string();
  const run_result_t r = run_view({"-F", "3000", "--round", "2", "-o", page, "examples/dwarf.red", "examples/paper.red"});
  EXPECT_EQ(r.err, "round 2: 27579 cycles recorded, " + page + " written\n");
  ASSERT_EQ(r.status, 0);
  const run_result_t log = run_skirmond({"-r", "2", "-F", "3000", "-1", "examples/dwarf.red", "examples/paper.red"},
                                        std::nullopt, source_dir());
  EXPECT_EQ(log.out, "80000:69725:3000:0\n80000:66211:7553:1\n1 0\n1 0\n");
  const std::string text = read_text(page);
  EXPECT_EQ(header_field(text, "round"), "2");
  EXPECT_EQ(header_field(text, "outcome"), "\"Pebble Thrower won (died: Paper Lanterns); budget left 66211 of 160000\"");
}

TEST(View, OutcomeSeparatesTheNames) {
  temp_dir_t dir;
  dir.write("a.red", ";name Copy Cat\n;assert 1\n        dat 0, 0\n");
  dir.write("b.red", ";name My Imp\n;assert 1\n        dat 0, 0\n");
  const run_result_t r = run_view({"-F", "3000", "-o", "p.html", "a.red", "b.red",
                                   (source_dir() / "examples/imp.red").string()},
                                  dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(header_field(read_text(dir.path / "p.html"), "outcome"),
            "\"Treadmill won (died: Copy Cat, My Imp); budget left 80000 of 240000\"");
}

// A warrior that does not load refuses the battle with status 1, as in
// skirmond; only an assembler that gave up (too many reports) ends with 3.
TEST(View, WarriorsThatDoNotLoad) {
  temp_dir_t dir;
  dir.write("bad.red", ";name Bad\n;assert 1\nmov 0, 1\njmp nowhere\n");
  std::string many = ";assert 1\n";
  for (int i = 0; i < 20; ++i) many += "jmp nowhere" + std::to_string(i) + "\n";
  dir.write("many.red", many);
  const std::string imp = (source_dir() / "examples/imp.red").string();
  const struct {
    std::string file;
    int status;
  } cases[] = {{"bad.red", 1}, {"missing.red", 1}, {"many.red", 3}};
  for (const auto& c : cases) {
    const run_result_t r = run_view({"-o", "p.html", c.file, imp}, dir.path);
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "p.html")) << c.file;
  }
}

// --hill starts from a hill's settings, which skirmond's options override;
// on 94nop a warrior that holds LDP does not load.
TEST(View, HillSettings) {
  temp_dir_t dir;
  const std::string twominds = (source_dir() / "examples/twominds.red").string();
  const std::string imp = (source_dir() / "examples/imp.red").string();
  const run_result_t refused = run_view({"--hill", "94nop", "-o", "p.html", twominds, imp}, dir.path);
  EXPECT_EQ(refused.err,
            "Error in line 14: 'think   ldp.ab  #0, res                 '\n"
            "        LDP and STP are not allowed: no p-space on hill 94nop\n"
            "Number of errors: 1\n"
            "\n"
            "can not load warrior '" + twominds + "'\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "p.html"));
  for (const char* hill : {"94", "tiny"}) {
    const run_result_t r = run_view({"--hill", hill, "-F", "300", "-o", "p.html", twominds, imp}, dir.path);
    EXPECT_EQ(r.status, 0) << hill << ": " << r.err;
  }
  EXPECT_EQ(header_field(read_text(dir.path / "p.html"), "coresize"), "800");
  ASSERT_EQ(run_view({"--hill", "tiny", "-s", "1600", "-F", "300", "-o", "p.html", twominds, imp}, dir.path).status, 0);
  EXPECT_EQ(header_field(read_text(dir.path / "p.html"), "coresize"), "1600");
  const run_result_t unknown = run_view({"--hill", "95", imp}, dir.path);
  EXPECT_EQ(unknown.err,
            "skirmond-view: --hill takes one of 94nop, 94, tiny, lp, 94x, not '95'\n"
            "Try 'skirmond-view --help' for more information.\n");
  EXPECT_EQ(unknown.status, 2);
}

#ifdef SKIRMOND_VIEW_PNG
struct image_t {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // rows of width * 3 bytes

  std::array<std::uint8_t, 3> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t o = (std::size_t{y} * width + x) * 3;
    return {rgb[o], rgb[o + 1], rgb[o + 2]};
  }
};

std::uint32_t big_endian(const std::string& b, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(b[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 8) | static_cast<std::uint8_t>(b[at + 3]);
}

// An 8-bit RGB PNG file without interlace, its rows unfiltered; empty when it
// is not one.
image_t read_png(const std::filesystem::path& file) {
  const std::string bytes = read_text(file);
  image_t image;
  if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return image;
  std::string packed;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = big_endian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    if (type == "IHDR") {
      image.width = big_endian(bytes, at + 8);
      image.height = big_endian(bytes, at + 12);
      if (bytes[at + 16] != 8 || bytes[at + 17] != 2 || bytes[at + 20] != 0) return {};
    } else if (type == "IDAT") {
      packed += bytes.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const std::size_t stride = std::size_t{image.width} * 3;
  std::vector<std::uint8_t> raw((stride + 1) * image.height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK ||
      size != raw.size()) {
    return {};
  }
  image.rgb.assign(stride * image.height, 0);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* row = &image.rgb[y * stride];
    const std::uint8_t* up = y > 0 ? row - stride : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= 3 ? row[i - 3] : 0, b = up ? up[i] : 0, c = up && i >= 3 ? up[i - 3] : 0;
      int pred = 0;
      if (filter == 1) pred = a;
      else if (filter == 2) pred = b;
      else if (filter == 3) pred = (a + b) / 2;
      else if (filter == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = static_cast<std::uint8_t>(in[i] + pred);
    }
  }
  return image;
}

// A picture past the round's end shows its last cycle and says so; with -o
// the page is written beside it. Under the core, a legend: a line for the
// round and cycle, then a square of each warrior's colour before its name.
TEST(View, PictureWithLegend) {
  temp_dir_t dir;
  const std::string png = (dir.path / "core.png").string(), page = (dir.path / "core.html").string();
  const run_result_t r = run_view(
      {"-F", "3000", "--png", png, "--cycle", "90000", "-o", page, "examples/dwarf.red", "examples/paper.red"});
  EXPECT_EQ(r.err,
            "skirmond-view: cycle 90000 is beyond the round's end after 20551 cycles; the picture shows cycle "
            "20551\n"
            "picture of cycle 20551 written to " + png + "\n"
            "round 1: 20551 cycles recorded, " + page + " written\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(std::filesystem::exists(page));
  const image_t image = read_png(png);
  // 8000 cells in 58 rows of 140, 6 pixels a cell; the legend's text is drawn
  // 2 pixels a font pixel, in lines of 22 under a gap of 6.
  ASSERT_EQ(image.width, 840u);
  ASSERT_EQ(image.height, 348u + 6 + 3 * 22);
  const std::array<std::uint8_t, 3> ink{0xdd, 0xdd, 0xdd};
  const std::array<std::array<std::uint8_t, 3>, 2> colours{{{0x3b, 0x82, 0xf6}, {0xef, 0x44, 0x44}}};
  for (std::uint32_t line = 0; line < 3; ++line) {
    const std::uint32_t top = 354 + 22 * line;
    if (line > 0) {
      EXPECT_EQ(image.at(10, top + 7), colours[line - 1]) << "the square of warrior " << line - 1;
    }
    int inked = 0;
    for (std::uint32_t y = top; y < top + 14; ++y) {
      for (std::uint32_t x = 24; x < image.width; ++x) inked += image.at(x, y) == ink;
    }
    EXPECT_GT(inked, 100) << "line " << line << " of the legend has no text";
  }
}
#endif

}  // namespace
