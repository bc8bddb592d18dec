// Fuzzing entry for the assembler: the input's first bytes choose the battle
// settings the assembler publishes and checks against, the rest is a warrior
// source. Every image must satisfy the image's invariants and load into a
// core as it is; the same bytes read as a file by the same context must give
// the same result; and, on a flag, the bytes are also read as standard input
// holding several warriors.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "assembler/asm_state.h"
#include "assembler/assemble.h"
#include "core/warrior.h"
#include "engine/engine.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace skirmond;

constexpr std::size_t header_size = 12;

// The settings a header stands for; a zero field keeps the default.
std::uint8_t read_settings(settings_t& s, byte_reader_t& in) {
  const std::uint16_t core = in.u16();
  const std::uint16_t len = in.u16();
  const std::uint16_t procs = in.u16();
  const std::uint16_t sep = in.u16();
  const std::uint16_t cycles = in.u16();
  const std::uint8_t warriors = in.u8();
  const std::uint8_t flags = in.u8();
  s.coresize = core == 0 ? 8000 : core == 0xFFFF ? 65536 : core;
  s.maxlen = len == 0 ? 100 : len;
  // Lengths beyond 16 bits: the length check compares the low 16 bits only.
  if ((flags & 1) != 0) s.maxlen += 65536;
  if ((flags & 2) != 0) s.maxlen = INT32_MAX - len;
  s.maxprocs = procs == 0 ? 8000 : procs;
  if ((flags & 4) != 0) s.maxprocs = static_cast<std::uint32_t>(INT32_MAX - procs);
  s.minsep = sep == 0 ? 100 : sep;
  s.cycles = cycles == 0 ? 80000 : cycles;
  if ((flags & 8) != 0) s.cycles = INT32_MAX - cycles;
  s.warriors = warriors == 0 ? 2 : warriors;
  s.rounds = (flags & 16) != 0 ? INT32_MAX : 1;
  return flags;
}

struct outcome_t {
  failure_kind status = failure_kind::none;
  std::string err;
  bool ended = false;  // the assembly was abandoned (as.abandoned set)
};

// Assembles the text in memory, or through a stream over the same bytes when
// file is given (standard_input as the driver passes it for an empty name).
outcome_t assemble(asm_state_t& as, std::string_view source, warrior_t& w, std::FILE* file = nullptr,
                   bool standard_input = false) {
  std::ostringstream err;
  as.diagnostics = &err;
  outcome_t r;
  r.status = file == nullptr ? assemble_warrior_text(as, source, w)
                             : assemble_warrior_stream(as, file, "", standard_input, w);
  r.ended = as.abandoned != failure_kind::none;
  r.err = err.str();
  as.diagnostics = nullptr;
  return r;
}

void check_image(const settings_t& s, const outcome_t& r, const warrior_t& w) {
  fuzz_check(r.status == failure_kind::none || r.status == failure_kind::assembly_failed,
             "an assembly that runs to its end succeeds or fails");
  if (r.status == failure_kind::assembly_failed) fuzz_check(w.code.empty(), "a failed assembly leaves no code");
  // Instruction counts are 16-bit, so no maximum length admits more than 65535.
  fuzz_check(w.code.size() <= std::min<std::uint32_t>(static_cast<std::uint32_t>(s.maxlen), 65535),
             "no image is longer than the maximum length");
  if (w.code.empty()) return;
  fuzz_check(w.coresize == s.coresize, "the image names the core it was assembled for");
  // A start beyond the code is only warned about; it still names a cell of the core.
  fuzz_check(w.start >= 0 && static_cast<std::uint32_t>(w.start) < s.coresize, "start lies in the core");
  for (const insn_t& cell : w.code) {
    fuzz_check(cell.a < s.coresize, "A field reduced");
    fuzz_check(cell.b < s.coresize, "B field reduced");
    fuzz_check(cell.packed <= packed_mask, "bits 14-15 clear");
    fuzz_check(insn_opcode(cell.packed) < opcode_count && insn_modifier(cell.packed) < modifier_count,
               "opcode and modifier");
  }
}

// The image loads into a core of its size cell for cell, from the last cell
// on so that the load wraps.
void check_load(const settings_t& s, const warrior_t& w) {
  if (w.code.empty()) return;
  static engine_t engine;
  if (engine.coresize != s.coresize && !engine_alloc(engine, s.coresize, 1, 1)) return;
  clear_core(engine);
  const std::uint32_t at = s.coresize - 1;
  load_warrior(engine, at, w.code);
  for (std::size_t i = 0; i < w.code.size() && i < s.coresize; ++i) {
    const insn_t& c = engine.core[(at + i) % s.coresize];
    const std::size_t last = i + (w.code.size() - 1 - i) / s.coresize * s.coresize;  // the copy that lands last
    const insn_t& want = w.code[last];
    fuzz_check(c == want, "the image loads as it is");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < header_size) return 0;
  byte_reader_t in{{data, header_size}};
  const std::string_view source(reinterpret_cast<const char*>(data) + header_size, size - header_size);

  asm_state_t as;
  const std::uint8_t flags = read_settings(as.settings, in);
  const settings_t settings = as.settings;

  warrior_t first;
  const outcome_t r1 = assemble(as, source, first);
  if (r1.ended) {
    fuzz_check(r1.status == as.abandoned, "an abandoned assembly returns why it was abandoned");
    fuzz_check(first.code.empty(), "an abandoned assembly leaves no code");
    return 0;
  }
  check_image(settings, r1, first);

  // The same bytes read as a file, by the same context: the text twin reads
  // exactly as a file is read, and nothing of the first assembly is left over.
  if (std::FILE* file = fmemopen(const_cast<char*>(source.data()), source.size(), "r"); file != nullptr) {
    warrior_t second;
    const outcome_t r2 = assemble(as, source, second, file);
    std::fclose(file);
    fuzz_check(!r2.ended && r2.status == r1.status && r2.err == r1.err && first == second,
               "the stream and a second assembly give the same result as the text");
  }
  check_load(settings, first);

  // As standard input: several warriors one after another, each beginning
  // after a ;redcode line that ended the one before.
  if ((flags & 32) != 0) {
    std::FILE* file = fmemopen(const_cast<char*>(source.data()), source.size(), "r");
    if (file == nullptr) return 0;
    as.stdin_state = 0;
    for (int k = 0; k < 4 && !std::feof(file); ++k) {
      warrior_t w;
      const outcome_t r = assemble(as, source, w, file, true);
      if (r.ended) break;
      check_image(settings, r, w);
    }
    std::fclose(file);
  }
  return 0;
}
