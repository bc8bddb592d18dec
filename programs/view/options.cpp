// skirmond-view's own options (options.h).
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>

namespace skirmond_view {

// Splits a command line in two: the viewer's own options are checked and stored in a
// view_options_t, and the remaining arguments are collected for skirmond's parser. take_options
// makes one pass from left to right and stops at the first complaint, which it returns as text;
// usage_error prints such a text and gives the exit status. Plain counts go through read_number,
// while the seed, which may be negative, is parsed on its own. Each option is judged alone, so a
// rule that ties two of them together, such as --cycle needing --png, is not applied here.
const char* const view_usage =
    "usage: skirmond-view [skirmond's options] [--round N] [-o FILE] [--png FILE [--cycle N]]\n"
    "                     [--seed N] [--max-cycles N] [--cell-pixels N] [--hill NAME] WARRIOR...\n"
    "       skirmond-view [skirmond's options] [--round N] --state N [--cell A] WARRIOR...\n"
    "Plays a battle as skirmond does with the same options (-r, -c, -F, -s, -p, -d, -l, -1)\n"
    "and writes one of its rounds as a page that replays it in a browser, or as a picture.\n"
    "  --hill NAME      start from a hill's settings (94nop, 94, tiny, lp, 94x), which\n"
    "                   skirmond's options then override one by one; on 94nop, which has\n"
    "                   no p-space, a warrior that holds LDP or STP does not load\n"
    "  --round N        the round to record, counted from 1 (default 1); without -r the\n"
    "                   battle plays as many rounds as that round needs\n"
    "  -o FILE          the replay page (default battle.html, and none with --png alone)\n"
    "  --png FILE       a picture of the core, with each warrior's colour and name, at the\n"
    "                   end of the round or at --cycle N; with -o the page is written too\n"
    "  --cycle N        the cycle the picture shows (needs --png)\n"
    "  --seed N         the battle's seed (default: from the clock, as skirmond); refused\n"
    "                   beside -F, whose position alone places every round\n"
    "  --max-cycles N   record at most N cycles (default 1000000)\n"
    "  --cell-pixels N  the side of a cell in pixels, 1 to 16 (default: from the core size)\n"
    "  --state N        print the replay's state at cycle N as JSON and write no file\n"
    "  --cell A         the cell whose owner and instruction --state shows (default 0)\n"
    "  -h, --help       print this help\n"
    "The page opens at cycle N when its address ends in #cycle=N. A cycle is one\n"
    "warrior's turn: a round of two warriors and -c 80000 lasts at most 160000 cycles.\n"
    "Exit status: 0 when the page or picture was written, 1 when the battle was refused,\n"
    "a warrior did not load or a file could not be written, 2 for a usage error, 3 when\n"
    "the assembler gave up.\n";

namespace {

// The first character must be a digit because strtoull itself skips blanks and accepts a sign,
// turning "-1" into a huge value. errno is cleared first since strtoull sets it only on failure;
// 18446744073709551616 is refused that way, and "12x" because end stops at the x. out is written
// only on success.
bool read_number(const char* text, std::uint64_t& out) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

}  // namespace

// The program name goes first so that rest keeps the layout of an argv. A repeated option
// overwrites its earlier value. Help does not end the pass, so a later bad option is still
// reported.
std::string take_options(int argc, char** argv, view_options_t& v, std::vector<const char*>& rest) {
  rest.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      v.help = true;
      continue;
    }
    const bool ours = a == "--round" || a == "-o" || a == "--png" || a == "--cycle" || a == "--state" ||
                      a == "--cell" || a == "--max-cycles" || a == "--seed" || a == "--cell-pixels" ||
                      a == "--hill";
    if (!ours) {
      // skirmond's options are single letters, so a long option that is not
      // the viewer's is unknown here and named whole.
      if (a.size() > 2 && a[0] == '-' && a[1] == '-') return "unknown option '" + a + "'";
      // Kept in order and without knowing whether it is an option, an option's value or a warrior
      // file.
      rest.push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) return a + " needs a value";
    // The next argument is taken whatever it looks like: "-o --png" names a page file "--png".
    const char* value = argv[++i];
    std::uint64_t n = 0;
    if (a == "--hill") {
      v.hill = skirmond::find_hill(value);
      if (v.hill == nullptr) {
        std::string names;
        for (const skirmond::hill_settings_t& h : skirmond::hill_table()) {
          names += (names.empty() ? "" : ", ") + std::string(h.name);
        }
        return "--hill takes one of " + names + ", not '" + std::string(value) + "'";
      }
      const skirmond::settings_t& h = v.hill->settings;
      // Spelled as option and value pairs and kept apart from rest, so they can be placed ahead of
      // the user's own options. Assigning the whole list means a second --hill replaces the first.
      v.hill_arguments = {"-s", std::to_string(h.coresize), "-c", std::to_string(h.cycles),
                          "-p", std::to_string(h.maxprocs), "-l", std::to_string(h.maxlen),
                          "-d", std::to_string(h.minsep)};
    } else if (a == "-o") {
      v.output = std::string(value);
    } else if (a == "--png") {
      // An empty file name asks for no picture.
      if (*value == '\0') v.png.reset();
      else v.png = std::string(value);
    } else if (a == "--seed") {
      char* end = nullptr;
      errno = 0;
      const long long s = std::strtoll(value, &end, 10);
      if (*value == '\0' || *end != '\0') return "--seed takes a whole number, not '" + std::string(value) + "'";
      // Overflow of long long shows in errno; 3000000000 fits there but fails the range test,
      // which keeps the cast below exact.
      if (errno != 0 || s < INT32_MIN || s > INT32_MAX) return "--seed must be -2147483648 to 2147483647";
      v.seed = static_cast<std::int32_t>(s);
    } else if (!read_number(value, n)) {
      // Options with text or signed values must be handled above this test, because everything
      // below relies on n being parsed.
      return a + " takes a whole number, not '" + value + "'";
    } else if (a == "--round") {
      if (n == 0) return "--round counts from 1";
      if (n > 0x7FFFFFFFu) return "--round must be at most 2147483647";
      v.round = static_cast<std::uint32_t>(n);
    } else if (a == "--cycle") {
      // No upper limit is needed, as replay_t::run_to stops at the last recorded step.
      v.cycle = n;
    } else if (a == "--state") {
      v.state = n;
    } else if (a == "--cell") {
      // Capped before narrowing, so 4294967296 does not wrap to 0. state_json takes the cell
      // modulo the core size: 8003 in a core of 8000 shows cell 3.
      v.cell = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
    } else if (a == "--cell-pixels" && (n < 1 || n > 16)) {
      return "--cell-pixels must be 1 to 16";
    } else if (a == "--max-cycles") {
      if (n == 0) return "--max-cycles must be at least 1";
      v.max_cycles = n;
    } else {
      // Only --cell-pixels from 1 to 16 gets here. A new numeric option needs its own branch
      // above, or its value would land in this field.
      v.cell_pixels = static_cast<std::uint32_t>(n);
    }
  }
  return {};
}

int usage_error(const std::string& why) {
  std::cerr << "skirmond-view: " << why << "\nTry 'skirmond-view --help' for more information.\n";
  return 2;
}

}  // namespace skirmond_view
