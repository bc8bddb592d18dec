// Fuzzing entry for the assembler: the input's first bytes choose the battle
// settings the assembler publishes and checks against, the rest is a warrior
// source. Every image must satisfy the image's invariants and survive
// conversion into core cells; the same bytes read as a file by the same
// context must give the same result; and, on a flag, the bytes are also read
// as standard input holding several warriors.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "assembler/assemble.h"
#include "assembler/warrior.h"
#include "driver/battle.h"
#include "fuzz/fuzz_support.h"
#include "engine/sim.h"

namespace {

constexpr std::size_t header_size = 12;

// The settings a header stands for; a zero field keeps the default.
std::uint8_t read_settings(battle_t& battle, byte_reader_t& in) {
  const std::uint16_t core = in.u16();
  const std::uint16_t len = in.u16();
  const std::uint16_t procs = in.u16();
  const std::uint16_t sep = in.u16();
  const std::uint16_t cycles = in.u16();
  const std::uint8_t warriors = in.u8();
  const std::uint8_t flags = in.u8();
  battle.coresize = core == 0 ? 8000 : core == 0xFFFF ? 65536 : core;
  battle.maxlen = len == 0 ? 100 : len;
  // Lengths beyond 16 bits: the length check compares the low 16 bits only.
  if ((flags & 1) != 0) battle.maxlen += 65536;
  if ((flags & 2) != 0) battle.maxlen = INT32_MAX - len;
  battle.maxprocs = procs == 0 ? 8000 : procs;
  if ((flags & 4) != 0) battle.maxprocs = static_cast<std::uint32_t>(INT32_MAX - procs);
  battle.minsep = sep == 0 ? 100 : sep;
  battle.cycles = cycles == 0 ? 80000 : cycles;
  if ((flags & 8) != 0) battle.cycles = INT32_MAX - cycles;
  battle.nwarriors = warriors == 0 ? 2 : warriors;
  battle.rounds = (flags & 16) != 0 ? INT32_MAX : 1;
  battle.pspace_size = battle.coresize / 16 == 0 ? 1 : battle.coresize / 16;
  return flags;
}

struct outcome_t {
  std::int32_t status = 0;
  std::string err;
  bool ended = false;  // the assembly ended the process
};

// Assembles the text in memory, or through a stream over the same bytes when
// file is given (standard_input as the driver passes it for an empty name).
outcome_t assemble(battle_t& battle, std::string_view source, warrior_t& w, std::FILE* file = nullptr,
                   bool standard_input = false) {
  std::ostringstream err;
  battle.err = &err;
  outcome_t r;
  try {
    r.status = file == nullptr ? assemble_warrior_text(battle, source, w)
                               : assemble_warrior_stream(battle, file, "", standard_input, w);
  } catch (const process_end_t& end) {
    r.ended = true;
    r.status = end.status;
  }
  r.err = err.str();
  return r;
}

bool same_image(const warrior_t& x, const warrior_t& y) {
  if (x.length != y.length || x.start != y.start || x.pin_status != y.pin_status || x.name != y.name ||
      x.author != y.author || x.date != y.date || x.version != y.version || x.code.size() != y.code.size()) {
    return false;
  }
  if (x.pin_status == pin_given && x.pin != y.pin) return false;
  for (std::size_t i = 0; i < x.code.size(); ++i) {
    const asm_insn_t& a = x.code[i];
    const asm_insn_t& b = y.code[i];
    if (a.a_value != b.a_value || a.b_value != b.b_value || a.op != b.op || a.a_mode != b.a_mode ||
        a.b_mode != b.b_mode) {
      return false;
    }
  }
  return true;
}

bool valid_mode(std::uint8_t m) { return m <= 4 || (m >= 0x82 && m <= 0x84); }

void check_image(const battle_t& battle, const outcome_t& r, const warrior_t& w) {
  fuzz_check(r.status == 0 || r.status == 3, "an assembly returns 0 or 3");
  fuzz_check(w.length >= 0 && static_cast<std::size_t>(w.length) == w.code.size(), "length counts the code");
  if (r.status == 3) fuzz_check(w.length == 0, "a failed assembly leaves no code");
  // Instruction counts are 16-bit, so no maximum length admits more than 65535.
  fuzz_check(static_cast<std::uint32_t>(w.length) <= std::min<std::uint32_t>(static_cast<std::uint32_t>(battle.maxlen), 65535),
             "no image is longer than the maximum length");
  if (w.length == 0) return;
  fuzz_check(w.start >= 0 && static_cast<std::uint32_t>(w.start) < battle.coresize, "start lies in the core");
  fuzz_check(w.pin_status == pin_none || w.pin_status == pin_given, "pin status");
  for (const asm_insn_t& insn : w.code) {
    fuzz_check(insn.a_value >= 0 && static_cast<std::uint32_t>(insn.a_value) < battle.coresize, "A value reduced");
    fuzz_check(insn.b_value >= 0 && static_cast<std::uint32_t>(insn.b_value) < battle.coresize, "B value reduced");
    fuzz_check((insn.op >> 3) < 19 && (insn.op & 7) < 7, "opcode and modifier");
    fuzz_check(valid_mode(insn.a_mode) && valid_mode(insn.b_mode), "mode codes");
  }
}

void check_conversion(battle_t& battle, warrior_t& w) {
  battle.nwarriors = 1;
  const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(battle.maxlen), 65535);
  if (!buffer_alloc(battle.warriors, 1) || !buffer_alloc(battle.warriors[0].code, room)) return;
  warrior_t* images[] = {&w};
  convert_warrior(battle, images);
  const sim_warrior_t& e = battle.warriors[0];
  fuzz_check(e.length == w.length && e.start == w.start, "conversion keeps length and start");
  for (std::int32_t i = 0; i < e.length; ++i) {
    const insn_t& c = e.code[static_cast<std::size_t>(i)];
    fuzz_check(c.a < battle.coresize && c.b < battle.coresize, "converted fields lie in the core");
    fuzz_check(c.packed < 0x4000 && insn_opcode(c.packed) < opcode_count && insn_modifier(c.packed) < modifier_count,
               "converted operation");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < header_size) return 0;
  byte_reader_t in{{data, header_size}};
  const std::string_view source(reinterpret_cast<const char*>(data) + header_size, size - header_size);

  discard_stream_t out;
  battle_t battle;
  battle.out = &out.stream;
  const std::uint8_t flags = read_settings(battle, in);

  warrior_t first;
  const outcome_t r1 = assemble(battle, source, first);
  if (r1.ended) {
    fuzz_check(r1.status == 3 || r1.status == -2, "the assembler ends the process with 3 or -2");
    return 0;
  }
  check_image(battle, r1, first);

  // The same bytes read as a file, by the same context: the text twin reads
  // exactly as a file is read, and nothing of the first assembly is left over.
  if (std::FILE* file = fmemopen(const_cast<char*>(source.data()), source.size(), "r"); file != nullptr) {
    warrior_t second;
    const outcome_t r2 = assemble(battle, source, second, file);
    std::fclose(file);
    fuzz_check(!r2.ended && r2.status == r1.status && r2.err == r1.err && same_image(first, second),
               "the stream and a second assembly give the same result as the text");
  }
  check_conversion(battle, first);

  // As standard input: several warriors one after another, each beginning
  // after a ;redcode line that ended the one before.
  if ((flags & 32) != 0) {
    std::FILE* file = fmemopen(const_cast<char*>(source.data()), source.size(), "r");
    if (file == nullptr) return 0;
    stdinstart = 0;
    for (int k = 0; k < 4 && !std::feof(file); ++k) {
      warrior_t w;
      const outcome_t r = assemble(battle, source, w, file, true);
      if (r.ended) break;
      check_image(battle, r, w);
    }
    std::fclose(file);
    stdinstart = 0;
  }
  return 0;
}
