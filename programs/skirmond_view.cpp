// skirmond-view: plays a battle as skirmond does, records one of its rounds
// and writes a page that replays it in a browser, or a still picture of the
// core.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef SKIRMOND_VIEW_PNG
#include <png.h>
#endif

#include <skirmond/command_line.h>
#include <skirmond/skirmond.h>

#include "bitmap_font.h"
#include "view_page.h"

namespace skirmond {
namespace {

// Plays a battle through the library, records one round as a round_trace_t and turns that record
// into a JSON state, a PNG picture or an HTML replay page. run drives it all: take_options splits
// off the viewer's options, parse_command_line reads the rest, the warriors are assembled, and
// trace_round makes the record the outputs share. For a state or a picture, replay_t applies the
// recorded steps up to a cycle. For the page, encode and base64 pack the whole record and header
// describes it. Contradictory options are refused before any warrior is assembled.
constexpr std::array<const char*, 8> colours = {"#3b82f6", "#ef4444", "#22c55e", "#eab308",
                                                "#a855f7", "#06b6d4", "#f97316", "#ec4899"};
// Paints the cells where a process is waiting. Warrior w takes entry w % 8 here and in colours, so
// the two tables must keep the same length and order; the ninth warrior looks like the first.
constexpr std::array<const char*, 8> process_colours = {"#dbeafe", "#fee2e2", "#dcfce7", "#fef9c3",
                                                        "#f3e8ff", "#cffafe", "#ffedd5", "#fce7f3"};
// For a cell whose owner is negative, that is, one no warrior has.
constexpr const char* empty_colour = "#262626";

// The optional members keep "not given" apart from a given value such as cycle 0 or cell 0; run
// needs that to refuse combinations and to choose defaults.
struct view_options_t {
  bool help = false;
  std::uint32_t round = 1;              // counted from 1, as the program shows rounds
  // Stays unset instead of holding the default name, so that run can tell --png alone, which
  // writes no page, from --png with -o.
  std::optional<std::string> output;    // the page; battle.html unless --png is given
  std::string png;
  std::optional<std::uint64_t> cycle;   // for the picture; the round's end without it
  std::optional<std::uint64_t> state;   // print the state at this cycle
  std::optional<std::uint32_t> cell;    // the cell the state shows
  std::uint64_t max_cycles = 1000000;
  std::optional<std::int32_t> seed;
  std::uint32_t cell_pixels = 0;        // 0: chosen from the core size
  const hill_settings_t* hill = nullptr;  // --hill: its settings under skirmond's options
  // Owns the text that run's argument list points into, so it must stay unchanged for as long as
  // that list is in use.
  std::vector<std::string> hill_arguments;  // those settings as skirmond's options
};

constexpr const char* default_page = "battle.html";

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

// Reads an unsigned decimal number that fills the whole text. The first character must be a digit
// because strtoull would also take leading spaces and signs, and would turn "-1" into a huge
// value. A trailing letter as in "12x" and a number too large for the type (errno) are refused
// too; out is then left unchanged.
bool read_number(const char* text, std::uint64_t& out) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// Takes the viewer's own options out of argv; the rest is for
// parse_command_line. An empty string on success, else the complaint.
std::string take_options(int argc, char** argv, view_options_t& v, std::vector<const char*>& rest) {
  // The parser expects the program's name in front, and run inserts the hill's options right
  // behind it.
  rest.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The scan goes on after --help, so a wrong option later on the line still gives its complaint
    // instead of the help.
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
      // Values of skirmond's options land here as well: "-r 5" passes through as two arguments in
      // their order.
      rest.push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) return a + " needs a value";
    // The next argument is the value whatever it looks like: "--png --cycle" names a file
    // "--cycle". An option given twice keeps its last value.
    const char* value = argv[++i];
    std::uint64_t n = 0;
    if (a == "--hill") {
      v.hill = find_hill(value);
      if (v.hill == nullptr) {
        std::string names;
        for (const hill_settings_t& h : hill_table()) names += (names.empty() ? "" : ", ") + std::string(h.name);
        return "--hill takes one of " + names + ", not '" + std::string(value) + "'";
      }
      const settings_t& h = v.hill->settings;
      // These five numbers can be put as options; the p-space permission is not among them, so run
      // copies it after parsing.
      v.hill_arguments = {"-s", std::to_string(h.coresize), "-c", std::to_string(h.cycles),
                          "-p", std::to_string(h.maxprocs), "-l", std::to_string(h.maxlen),
                          "-d", std::to_string(h.minsep)};
    } else if (a == "-o") {
      v.output = std::string(value);
    } else if (a == "--png") {
      v.png = value;
    } else if (a == "--seed") {
      // The seed may be negative, which read_number refuses, so it is parsed here. The range test
      // covers numbers that fit a long long but not 32 bits; errno covers those that do not even
      // fit the former.
      char* end = nullptr;
      errno = 0;
      const long long s = std::strtoll(value, &end, 10);
      if (*value == '\0' || *end != '\0') return "--seed takes a whole number, not '" + std::string(value) + "'";
      if (errno != 0 || s < INT32_MIN || s > INT32_MAX) return "--seed must be -2147483648 to 2147483647";
      v.seed = static_cast<std::int32_t>(s);
    } else if (!read_number(value, n)) {
      return a + " takes a whole number, not '" + value + "'";
    } else if (a == "--round") {
      if (n == 0) return "--round counts from 1";
      // The round may become the battle's number of rounds in run, hence the limit.
      if (n > 0x7FFFFFFFu) return "--round must be at most 2147483647";
      v.round = static_cast<std::uint32_t>(n);
    } else if (a == "--cycle") {
      v.cycle = n;
    } else if (a == "--state") {
      v.state = n;
    } else if (a == "--cell") {
      // Cut to the largest 32-bit value instead of wrapping: 4294967296 would otherwise become
      // cell 0 and pass run's range check.
      v.cell = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
    } else if (a == "--cell-pixels" && (n < 1 || n > 16)) {
      return "--cell-pixels must be 1 to 16";
    } else if (a == "--max-cycles") {
      if (n == 0) return "--max-cycles must be at least 1";
      v.max_cycles = n;
    } else {
      v.cell_pixels = static_cast<std::uint32_t>(n);
    }
  }
  return {};
}

// The round replayed from its record: the core, who last wrote each cell
// and every slot's queue, after `cycle` cycles.
struct replay_t {
  // A reference, not a copy: the trace must outlive the replay.
  const round_trace_t& trace;
  std::vector<insn_t> core;
  std::vector<std::int32_t> owner;
  // One queue per slot, front first to run. A slot is not a warrior's index; trace.slot_warrior
  // gives the warrior.
  std::vector<std::deque<field_t>> queues;
  // The number of steps applied so far, which is also the index of the next step.
  std::uint64_t cycle = 0;
  // The index of the next entry of trace.log.writes to apply; it moves along with cycle.
  std::size_t write = 0;

  // The state before the first cycle: the core and owners as loaded, and one process in each slot,
  // at its start.
  explicit replay_t(const round_trace_t& t)
      : trace(t), core(t.initial_core), owner(t.initial_owner), queues(t.starts.size()) {
    for (std::size_t k = 0; k < t.starts.size(); ++k) queues[k].push_back(t.starts[k]);
  }

  // Plays forward only. A cycle already passed changes nothing, and one beyond the record stops at
  // its end, so callers read the cycle reached from `cycle`.
  void run_to(std::uint64_t c) {
    c = std::min<std::uint64_t>(c, trace.log.steps.size());
    for (; cycle < c; ++cycle) {
      const trace_step_t& s = trace.log.steps[cycle];
      std::deque<field_t>& q = queues[s.slot];
      // The order of these three lines is the order of execution. With the queue 10, 50, a split
      // at 10 with next 11 and spawn 30 leaves 50, 11, 30. A split_full step queues its next
      // address but not its spawn, and a death queues nothing.
      q.pop_front();
      if (s.kind != trace_kind::die) q.push_back(s.next);
      if (s.kind == trace_kind::split) q.push_back(s.spawn);
      // writes_end is a running total over the round: with ends 2, 2, 5 the first step applies
      // writes 0 and 1, the second none, the third 2 to 4. They are applied in order, so the last
      // write to a cell decides its content and owner.
      for (; write < s.writes_end; ++write) {
        const trace_write_t& w = trace.log.writes[write];
        core[w.address] = w.cell;
        owner[w.address] = static_cast<std::int32_t>(trace.slot_warrior[s.slot]);
      }
    }
  }

  // Adds the queue lengths of all slots that belong to the same warrior; one with no process left
  // shows 0.
  std::vector<std::uint32_t> processes() const {
    std::vector<std::uint32_t> n(trace.warriors, 0);
    for (std::size_t k = 0; k < queues.size(); ++k) n[trace.slot_warrior[k]] += queues[k].size();
    return n;
  }
};

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// `each` must return finished JSON text, as nothing is quoted here; strings go through json_string
// first. An empty vector gives [].
template <typename T, typename F>
std::string json_list(const std::vector<T>& items, F each) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + each(items[i]);
  return out + "]";
}

std::string number(std::uint64_t v) { return std::to_string(v); }

// "A", "A, B", "A, B, C".
std::string name_list(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) text += (k != 0 ? ", " : "") + names[k];
  return text;
}

// counted(1, "cycle") is "1 cycle"; 0 and 2 give "0 cycles" and "2 cycles".
std::string counted(std::uint64_t n, const char* thing) {
  return std::to_string(n) + ' ' + thing + (n == 1 ? "" : "s");
}

// A nonzero outcome means the warrior was alive at the end. A single warrior is handled first,
// since otherwise its survival would read as a win.
std::string outcome_text(const round_trace_t& t, const std::vector<std::string>& names) {
  std::vector<std::string> alive;
  for (std::uint32_t w = 0; w < t.warriors; ++w) {
    if (t.outcomes[w] != 0) alive.push_back(names[w]);
  }
  std::string text;
  if (t.warriors == 1) {
    text = alive.empty() ? names[0] + " died" : names[0] + " survived";
  } else if (alive.size() == 1) {
    text = alive[0] + " won";
  } else if (alive.empty()) {
    text = "nobody survived";
  } else {
    text = "a tie: " + name_list(alive) + " alive at the end";
  }
  if (!t.deaths.empty()) {
    std::vector<std::string> died;
    for (const std::uint32_t w : t.deaths) died.push_back(names[w]);
    text += " (died: " + name_list(died) + ")";
  }
  // The budget is the cycles per warrior times the warriors, 80000 * 2 = 160000, multiplied in 64
  // bits because the product may exceed 32.
  return text + "; budget left " + std::to_string(t.record.left) + " of " +
         std::to_string(static_cast<std::uint64_t>(t.record.cycles) * t.warriors);
}

// The record as columns of 16-bit numbers, little-endian: the loaded core
// (operation word, A, B per cell), the loaded owners (warrior + 1, 0 for
// none), per cycle slot * 4 + kind, the pc as a step from the slot's last
// pc, the next address and the spawn (splits only) as steps from the pc, the
// count of cells written, then each write as its step from the pc and the
// cell. Steps rather than addresses make the columns repeat, which the
// deflate that follows turns into little.
std::vector<std::uint8_t> encode(const round_trace_t& t) {
  const std::uint32_t size = t.coresize;
  std::vector<std::uint16_t> out;
  for (const insn_t& c : t.initial_core) out.insert(out.end(), {c.packed, c.a, c.b});
  // An owner of -1 becomes 0, which keeps the column unsigned.
  for (const std::int32_t o : t.initial_owner) out.push_back(static_cast<std::uint16_t>(o + 1));
  const auto& steps = t.log.steps;
  // The forward distance around the core, never negative: from 7990 to 2 in a core of 8000 it is
  // (2 + 8000 - 7990) % 8000 = 12. Both addresses must lie below size.
  const auto from = [size](field_t base, field_t x) { return static_cast<std::uint16_t>((x + size - base) % size); };
  // The kind takes the low two bits, so its value must stay below 4: slot 2 with a kind of value 3
  // gives 11. Slots must stay below 16384 to fit the 16 bits.
  for (const trace_step_t& s : steps) out.push_back(static_cast<std::uint16_t>(s.slot * 4 + static_cast<unsigned>(s.kind)));
  // Kept per slot and begun at the slot's start, so a slot whose first step runs at its start
  // gives 0.
  std::vector<field_t> last(t.starts);
  for (const trace_step_t& s : steps) {
    out.push_back(from(last[s.slot], s.pc));
    last[s.slot] = s.pc;
  }
  // A death has no next address; its 0 holds the place, so this column keeps one entry per step.
  for (const trace_step_t& s : steps) out.push_back(s.kind == trace_kind::die ? 0 : from(s.pc, s.next));
  for (const trace_step_t& s : steps) {
    // This condition must match the count of spawns in header: the column holds entries for these
    // steps alone and carries no length of its own.
    if (s.kind == trace_kind::split || s.kind == trace_kind::split_full) out.push_back(from(s.pc, s.spawn));
  }
  std::uint32_t w = 0;
  for (const trace_step_t& s : steps) {
    // Turns the running totals back into counts: ends 2, 2, 5 give 2, 0, 3.
    out.push_back(static_cast<std::uint16_t>(s.writes_end - w));
    w = s.writes_end;
  }
  // The writes are walked a second time, from the beginning again, now for their content.
  w = 0;
  for (const trace_step_t& s : steps) {
    for (; w < s.writes_end; ++w) {
      const trace_write_t& x = t.log.writes[w];
      out.insert(out.end(), {from(s.pc, x.address), x.cell.packed, x.cell.a, x.cell.b});
    }
  }
  // The bytes are split by hand so that their order does not depend on the machine.
  std::vector<std::uint8_t> bytes(out.size() * 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(out[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(out[i] >> 8);
  }
  // compressBound gives room for the worst case; compress2 then sets packed_size to the size used,
  // and the vector is cut to it. A successful zlib stream is never empty, so an empty result can
  // stand for failure.
  uLongf packed_size = compressBound(bytes.size());
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, bytes.data(), bytes.size(), 9) != Z_OK) return {};
  packed.resize(packed_size);
  return packed;
}

// Turns each three bytes into four digits of six bits. Missing bytes at the end count as zero bits
// and their digits become '=': the single byte 0xFF gives "/w==".
std::string base64(const std::vector<std::uint8_t>& in) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{in[i]} << 16) | (i + 1 < in.size() ? std::uint32_t{in[i + 1]} << 8 : 0) |
                            (i + 2 < in.size() ? in[i + 2] : 0);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < in.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? digits[n & 63] : '=';
  }
  return out;
}

// Widens the grid in steps of 20 until its square reaches twice the core size, which makes it
// about twice as wide as high or more. For 8000 cells, 120 * 120 = 14400 is short of 16000, so it
// takes 140. A core smaller than the grid gets one row, and the result is at least 1, since
// callers divide by it.
std::uint32_t columns_of(std::uint32_t size) {
  std::uint32_t cols = 100;
  while (cols * cols < size * 2 && cols < 400) cols += 20;
  return std::min(cols, std::max<std::uint32_t>(size, 1));
}

// Fits the longer side into about 900 pixels: 8000 cells in 140 columns make 58 rows, and 900 /
// 140 gives 6. The limits keep huge cores at 2 pixels a cell and tiny ones at 12.
std::uint32_t cell_pixels_of(std::uint32_t size, std::uint32_t cols) {
  const std::uint32_t rows = (size + cols - 1) / cols;
  return std::clamp<std::uint32_t>(900 / std::max(cols, rows), 2, 12);
}

// Builds the JSON that describes the packed record. The recorded, spawns and writes counts are
// what gives encode's columns their lengths. The names of opcodes, modifiers and modes are cut out
// of insn_text's own output, so they follow the library and need no second table here.
std::string header(const round_trace_t& t, const std::vector<std::string>& names,
                   const std::vector<std::string>& authors, const settings_t& s, std::uint32_t cols,
                   std::uint32_t pixels) {
  std::uint64_t spawns = 0;
  for (const trace_step_t& x : t.log.steps) spawns += x.kind == trace_kind::split || x.kind == trace_kind::split_full;
  std::vector<std::string> opcodes;
  for (unsigned op = 0; op < static_cast<unsigned>(opcode_count); ++op) {
    // The opcode sits from bit 9 of the packed word up, the modifier in bits 6 to 8 and the mode
    // tried below in the lowest bits. The opcode's name is what stands before the dot.
    const std::string text = insn_text(insn_t{0, 0, static_cast<std::uint16_t>(op << 9)}, 0);
    opcodes.push_back(text.substr(0, text.find('.')));
  }
  std::vector<std::string> modifiers;
  for (unsigned m = 0; m < 7; ++m) {
    const std::string text = insn_text(insn_t{0, 0, static_cast<std::uint16_t>(m << 6)}, 0);
    // Position 4 follows a three-letter opcode and its dot, as in "MOV.I $0, $1"; the modifier
    // runs up to the space.
    modifiers.push_back(text.substr(4, text.find(' ') - 4));
  }
  std::string modes;
  // Character 6 is the mode sign of the first operand, provided that modifier 0 has a one-letter
  // name.
  for (unsigned m = 0; m < 8; ++m) modes += insn_text(insn_t{0, 0, static_cast<std::uint16_t>(m)}, 0)[6];
  const auto str = [](const std::string& x) { return json_string(x); };
  const auto num = [](auto x) { return number(static_cast<std::uint64_t>(x)); };
  std::vector<std::string> cs(colours.begin(), colours.end()), ps(process_colours.begin(), process_colours.end());
  // resize cuts the lists for fewer than eight warriors and pads them for more. The loops below
  // then replace the padding by starting the colours over: with ten warriors, indexes 8 and 9 take
  // colours 0 and 1.
  cs.resize(t.warriors, "#999999");
  ps.resize(t.warriors, "#eeeeee");
  for (std::uint32_t w = colours.size(); w < t.warriors; ++w) cs[w] = colours[w % colours.size()];
  for (std::uint32_t w = colours.size(); w < t.warriors; ++w) ps[w] = process_colours[w % colours.size()];
  std::ostringstream h;
  h << "{\"round\":" << t.round + 1 << ",\"coresize\":" << t.coresize << ",\"warriors\":" << t.warriors
    << ",\"maxprocs\":" << s.maxprocs << ",\"columns\":" << cols << ",\"cell_pixels\":" << pixels
    << ",\"names\":" << json_list(names, str) << ",\"authors\":" << json_list(authors, str)
    << ",\"slot_warrior\":" << json_list(t.slot_warrior, num) << ",\"starts\":" << json_list(t.starts, num)
    << ",\"recorded\":" << t.log.steps.size() << ",\"spawns\":" << spawns << ",\"writes\":" << t.log.writes.size()
    << ",\"capped\":" << (t.log.capped ? "true" : "false") << ",\"outcome\":" << json_string(outcome_text(t, names))
    << ",\"colours\":" << json_list(cs, str) << ",\"process_colours\":" << json_list(ps, str)
    << ",\"empty_colour\":" << json_string(empty_colour) << ",\"opcodes\":" << json_list(opcodes, str)
    << ",\"modifiers\":" << json_list(modifiers, str) << ",\"modes\":" << json_string(modes) << "}";
  return h.str();
}

std::string colour_of(std::int32_t owner) {
  return owner < 0 ? empty_colour : colours[static_cast<std::uint32_t>(owner) % colours.size()];
}

// Replays a fresh copy of the round up to the cycle and describes one cell of it. The cycle
// printed is the one reached, which is smaller than the one asked for when that lies beyond the
// record.
std::string state_json(const round_trace_t& t, std::uint64_t cycle, std::uint32_t cell) {
  replay_t r(t);
  r.run_to(cycle);
  // Keeps the index inside the core for any caller; run has already refused a --cell out of range.
  cell %= t.coresize;
  bool holds = false;
  // True when any warrior has a process waiting at the cell, whoever owns it.
  for (const auto& q : r.queues) holds = holds || std::find(q.begin(), q.end(), cell) != q.end();
  const auto num = [](auto x) { return number(static_cast<std::uint64_t>(x)); };
  std::ostringstream j;
  j << "{\"cycle\":" << r.cycle << ",\"processes\":" << json_list(r.processes(), num) << ",\"cell\":{\"address\":"
    << cell << ",\"owner\":" << r.owner[cell] << ",\"colour\":" << json_string(colour_of(r.owner[cell]))
    << ",\"process\":" << (holds ? "true" : "false")
    << ",\"text\":" << json_string(insn_text(r.core[cell], t.coresize)) << "}}";
  return j.str();
}

#ifdef SKIRMOND_VIEW_PNG
// Takes "#rrggbb" with lowercase digits only, as nibble counts letters from 'a': "#3b82f6" gives
// 59, 130, 246.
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
  // Built before setjmp, so that a jump back from libpng skips no constructor or destructor of it.
  std::vector<png_bytep> rows(height);
  // libpng's interface asks for pointers to non-const rows, though writing only reads them.
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels.data() + std::size_t{y} * width * 3);
  bool ok = png != nullptr && info != nullptr;
  // setjmp returns 0 at first and the else branch writes the picture. When libpng fails in there,
  // control comes back to this line with a nonzero value, and the cleanup below still runs.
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
  // Closing writes out what is still buffered, so a full disk may show only here.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) why = "cannot write the picture " + path;
  return ok;
}

// An RGB image that text and boxes are drawn into.
struct canvas_t {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Three bytes a pixel, row by row from the top; it must hold width * height * 3 bytes before
  // anything is drawn.
  std::vector<std::uint8_t> pixels;

  // Cuts the box at the right and bottom edges, so a box reaching beyond the image is allowed.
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
      // Stops before a glyph that would not fit whole, so long names lose complete characters.
      if (x + glyph_width * scale > width) return;
      const auto& rows = glyph_of(ch);
      for (int r = 0; r < glyph_height; ++r) {
        for (int b = 0; b < glyph_width; ++b) {
          // The leftmost font pixel is the highest of the row's glyph_width bits.
          if ((rows[r] >> (glyph_width - 1 - b)) & 1) fill(x + b * scale, y + r * scale, scale, scale, c);
        }
      }
      x += (glyph_width + 1) * scale;
    }
  }
};

// The legend under the core: the round and cycle drawn, then a line per
// warrior with its colour and name.
std::vector<std::string> legend_lines(const round_trace_t& t, std::uint64_t cycle) {
  // Gives the heading alone; picture draws the warriors' lines itself. "recorded" is added when
  // the record was capped, as the count is then not the round's full length.
  std::string first = "round " + std::to_string(t.round + 1) + ", cycle " + std::to_string(cycle) + " of " +
                      std::to_string(t.log.steps.size());
  if (t.log.capped) first += " recorded";
  return {first};
}

bool picture(const round_trace_t& t, const view_options_t& v, const std::vector<std::string>& names,
             std::uint32_t cols, std::uint32_t pixels, std::string& why) {
  replay_t r(t);
  r.run_to(v.cycle.value_or(t.log.steps.size()));
  const std::uint32_t rows_n = (t.coresize + cols - 1) / cols;
  const std::uint32_t core_height = rows_n * pixels;
  canvas_t image;
  image.width = cols * pixels;
  // The lettering doubles on wide pictures: 140 columns of 6 pixels are 840 wide and get scale 2.
  const std::uint32_t scale = image.width >= 480 ? 2 : 1;
  const std::uint32_t line = (glyph_height + 4) * scale;
  const std::vector<std::string> heading = legend_lines(t, r.cycle);
  // Room for the core, a gap and one line for each heading and warrior. The steps of y below must
  // add up to the same, or the last lines are cut off.
  image.height = core_height + scale * 3 + line * static_cast<std::uint32_t>(heading.size() + t.warriors);
  image.pixels.assign(std::size_t{image.width} * image.height * 3, 0);
  std::vector<std::array<std::uint8_t, 3>> cell(t.coresize);
  // Owners first, then the waiting processes over them, so a cell with a process shows that
  // warrior's light colour even if another owns it.
  for (std::uint32_t a = 0; a < t.coresize; ++a) cell[a] = rgb(colour_of(r.owner[a]).c_str());
  for (std::size_t k = 0; k < r.queues.size(); ++k) {
    const auto c = rgb(process_colours[t.slot_warrior[k] % process_colours.size()]);
    for (const field_t a : r.queues[k]) cell[a] = c;
  }
  const auto back = rgb("#111111");
  // The background also shows where the last row is not full: 8000 cells in 58 rows of 140 leave
  // 120 places empty.
  image.fill(0, 0, image.width, image.height, back);
  for (std::uint32_t a = 0; a < t.coresize; ++a) image.fill((a % cols) * pixels, (a / cols) * pixels, pixels, pixels, cell[a]);
  const auto ink = rgb("#dddddd");
  std::uint32_t y = core_height + scale * 3;
  const std::uint32_t x = 2 * scale;
  for (const std::string& text : heading) {
    image.text(x, y, text, scale, ink);
    y += line;
  }
  for (std::uint32_t w = 0; w < t.warriors; ++w) {
    // A square as high as a glyph, in the warrior's colour, with its name three font pixels to the
    // right.
    image.fill(x, y, glyph_height * scale, glyph_height * scale, rgb(colours[w % colours.size()]));
    image.text(x + (glyph_height + 3) * scale, y, names[w], scale, ink);
    y += line;
  }
  if (!write_png(v.png, image.width, image.height, image.pixels, why)) return false;
  std::cerr << "picture of cycle " << r.cycle << " written to " << v.png << "\n";
  return true;
}
#endif

// The cycle a picture or a state shows: the one asked for, or the last
// recorded when that lies beyond, with a word on standard error.
void say_cycle_shown(const round_trace_t& t, std::uint64_t asked, const char* what) {
  // Asking for exactly the recorded count is no excess: it means the state after the last cycle.
  const std::uint64_t recorded = t.log.steps.size();
  if (asked <= recorded) return;
  std::cerr << "skirmond-view: cycle " << asked << " is beyond ";
  if (t.log.capped) {
    std::cerr << "the " << counted(recorded, "cycle") << " recorded (--max-cycles)";
  } else {
    std::cerr << "the round's end after " << counted(recorded, "cycle");
  }
  std::cerr << "; " << what << " shows cycle " << recorded << "\n";
}

int usage_error(const std::string& why) {
  std::cerr << "skirmond-view: " << why << "\nTry 'skirmond-view --help' for more information.\n";
  return 2;
}

// Whether the command line sets the rounds itself: read once with -r 0 put
// before it and once with -r 1, it plays a different number of rounds only
// when no -r of its own follows.
bool rounds_given(std::vector<const char*> rest) {
  const auto rounds_with = [&rest](const char* value) {
    std::vector<const char*> args = rest;
    // Goes right behind the program's name, so a -r among the arguments comes later and wins: with
    // -r 5 both readings give 5 and count as given. The refusal is ignored because run has already
    // parsed the same arguments successfully.
    args.insert(args.begin() + 1, {"-r", value});
    command_line_t cl;
    (void)parse_command_line(static_cast<int>(args.size()), args.data(), cl);
    return cl.settings.rounds;
  };
  return rounds_with("0") == rounds_with("1");
}

// Does the whole job and returns the exit status. Options are checked first, then the warriors are
// assembled and the round is traced; after that come the state, or the picture and the page.
// Nothing is written to a file until the trace has succeeded.
int run(int argc, char** argv) {
  view_options_t v;
  std::vector<const char*> rest;
  if (const std::string complaint = take_options(argc, argv, v, rest); !complaint.empty()) {
    return usage_error(complaint);
  }
  if (v.help) {
    std::cout << view_usage << std::flush;
    return 0;
  }
  // A hill's settings go first, as options of skirmond's own, so that the
  // options given after them override them.
  for (std::size_t k = 0; k < v.hill_arguments.size(); ++k) {
    // Position 1 + k keeps each option followed by its value. The pointers refer to
    // v.hill_arguments, which lives until run returns.
    rest.insert(rest.begin() + 1 + static_cast<std::ptrdiff_t>(k), v.hill_arguments[k].c_str());
  }
  command_line_t cl;
  if (const refusal_t r = parse_command_line(static_cast<int>(rest.size()), rest.data(), cl); r.refused()) {
    // The library's message may end in newlines, while usage_error adds its own line end.
    std::string why = r.message;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return usage_error(why);
  }
  // Has to happen before the warriors are assembled, since this setting decides whether LDP and
  // STP load.
  if (v.hill != nullptr) cl.settings.pspace_allowed = v.hill->settings.pspace_allowed;
  if (cl.usage) return usage_error("no WARRIOR given");
  // Each option either acts or is refused: none is ignored in silence.
  if (v.cycle && v.png.empty()) {
    return usage_error("--cycle picks the picture's cycle and needs --png FILE (the page opens at cycle N "
                       "when its address ends in #cycle=N)");
  }
  if (v.cell && !v.state) return usage_error("--cell picks the cell --state shows and needs --state N");
  // Can be checked only now, as the core size may come from the hill, from -s or from the default.
  if (v.cell && *v.cell >= cl.settings.coresize) {
    return usage_error("--cell must be at most " + std::to_string(cl.settings.coresize - 1) + ", the core's last cell");
  }
  if (v.state && (!v.png.empty() || v.output)) {
    return usage_error("--state prints the state and writes no file; leave out -o and --png");
  }
  if (v.seed && cl.options.fixed_position != 0) {
    return usage_error("--seed has no effect beside -F: the fixed position alone places every round");
  }
#ifndef SKIRMOND_VIEW_PNG
  if (!v.png.empty()) {
    std::cerr << "skirmond-view: built without libpng, no --png\n";
    return 1;
  }
#endif
  // With -r 3, --round 5 is refused; with no -r, it raises the battle to 5 rounds.
  if (v.round > cl.settings.rounds) {
    if (rounds_given(rest)) {
      return usage_error("--round " + std::to_string(v.round) + " is beyond the battle's " +
                         counted(cl.settings.rounds, "round") + " (-r)");
    }
    // The battle plays up to the round asked for, as skirmond -r N would.
    cl.settings.rounds = v.round;
  }
  cl.options.seed = v.seed.value_or(seed_from_time());
  cl.options.log = nullptr;

  std::vector<warrior_t> images;
  stdin_state_t stdin_state;
  for (const std::string& file : cl.files) {
    assembly_t a = assemble_file(file, cl.settings, &std::cerr, &stdin_state);
    if (a.fatal()) {
      if (a.status == assembly_status::internal_error) std::cout << a.internal_error << std::flush;
      return a.exit_status();
    }
    if (a.status != assembly_status::ok) {
      // As in skirmond, a warrior that does not load is a refused battle
      // (status 1); only an assembler that gave up ends with its own status.
      std::cerr << "can not load warrior '" << file << "'\n";
      return 1;
    }
    images.push_back(std::move(a.warrior));
  }
  std::vector<const warrior_t*> warriors;
  // The pointers are taken once images is complete; taken earlier, they would dangle when the
  // vector grows.
  for (const warrior_t& w : images) warriors.push_back(&w);
  std::vector<std::string> names, authors;
  for (std::size_t k = 0; k < images.size(); ++k) {
    // A warrior without a name goes by its file. Both lists keep the warriors' order, because the
    // record refers to warriors by index.
    names.push_back(images[k].name.empty() ? cl.files[k] : images[k].name);
    authors.push_back(images[k].author.empty() ? "anonymous" : images[k].author);
  }

  // The library counts rounds from 0.
  const round_trace_t t = trace_round(warriors, cl.settings, cl.options, v.round - 1, v.max_cycles);
  if (t.refusal.refused()) {
    std::cerr << t.refusal.message << std::flush;
    return t.refusal.status;
  }
  // A capped record is no failure: the outputs below are made from the part recorded.
  if (t.log.capped) {
    std::cerr << "skirmond-view: the round went on past the " << counted(v.max_cycles, "cycle")
              << " recorded (--max-cycles); the replay stops there\n";
  }
  if (v.state) {
    say_cycle_shown(t, *v.state, "the state");
    std::cout << state_json(t, *v.state, v.cell.value_or(0)) << "\n";
    return 0;
  }

  const std::uint32_t cols = columns_of(t.coresize);
  // The picture and the page share the same columns and cell size.
  const std::uint32_t pixels = v.cell_pixels != 0 ? v.cell_pixels : cell_pixels_of(t.coresize, cols);
  if (!v.png.empty()) {
#ifdef SKIRMOND_VIEW_PNG
    if (v.cycle) say_cycle_shown(t, *v.cycle, "the picture");
    std::string why;
    if (!picture(t, v, names, cols, pixels, why)) {
      std::cerr << "skirmond-view: " << why << "\n";
      return 1;
    }
#endif
    // --png alone ends here; with -o the page follows from the same record.
    if (!v.output) return 0;
  }

  const std::string output = v.output.value_or(default_page);
  // Packed before the output is opened, so a failure here leaves an existing page untouched.
  const std::vector<std::uint8_t> packed = encode(t);
  if (packed.empty()) {
    std::cerr << "skirmond-view: cannot compress the record\n";
    return 1;
  }
  std::ofstream out(output, std::ios::binary);
  out << view_page_head << header(t, names, authors, cl.settings, cols, pixels) << view_page_middle << base64(packed)
      << view_page_tail;
  // Closed before the test, so that an error in writing out the last buffered bytes is seen along
  // with a failed open.
  out.close();
  if (!out) {
    std::cerr << "skirmond-view: cannot write " << output << "\n";
    return 1;
  }
  std::cerr << "round " << t.round + 1 << ": " << counted(t.log.steps.size(), "cycle") << " recorded, " << output
            << " written\n";
  return 0;
}

}  // namespace
}  // namespace skirmond

int main(int argc, char** argv) { return skirmond::run(argc, argv); }
