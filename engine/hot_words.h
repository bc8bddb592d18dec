// The packed words that get handlers of their own in the table engine; every
// other word runs a handler shared by its operation that reads the modes from
// the cell. The list holds every representative word (sim_dispatch_word) that
// took at least 0.01% of the cycles of one of four workloads played by the
// plain engine: the benchmark mix, battles of two warriors drawn from the
// hills of the shared corpus, and battles of three and of one. A word left
// out still runs correctly, only through its operation's shared handler; what
// the list covers of each workload is in docs/engine-log.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/isa.h"
#include "engine/step.h"

namespace skirmond {

// Each word as OPCODE.MODIFIER then the A- and B-mode characters.
inline constexpr std::string_view sim_hot_text[] = {
    "DAT.F $$", "DAT.F <$", "DAT.F >$", "DAT.F $<", "DAT.F <<", "DAT.F $>", "DAT.F <>", "DAT.F >>", "DAT.F {>",
    "DAT.F }>", "DAT.F <{", "DAT.F >{", "DAT.F {{", "DAT.F <}", "DAT.F >}",
    "SPL.F $$", "SPL.F #$", "SPL.F @$", "SPL.F $<", "SPL.F #<", "SPL.F @<", "SPL.F #>", "SPL.F @>", "SPL.F *>",
    "SPL.F ${", "SPL.F #{", "SPL.F @{", "SPL.F #}", "SPL.F @}",
    "MOV.A #$", "MOV.AB #$", "MOV.AB ##", "MOV.AB $@", "MOV.X @@", "MOV.I $$", "MOV.I #$", "MOV.I <$",
    "MOV.I >$", "MOV.I {$", "MOV.I $@", "MOV.I @@", "MOV.I >@", "MOV.I }@", "MOV.I $<", "MOV.I #<", "MOV.I @<",
    "MOV.I <<", "MOV.I ><", "MOV.I *<", "MOV.I {<", "MOV.I }<", "MOV.I $>", "MOV.I #>", "MOV.I @>", "MOV.I >>",
    "MOV.I *>", "MOV.I }>", "MOV.I $*", "MOV.I #*", "MOV.I **", "MOV.I ${", "MOV.I #{", "MOV.I @{", "MOV.I <{",
    "MOV.I {{", "MOV.I $}", "MOV.I #}", "MOV.I @}", "MOV.I >}", "MOV.I {}", "MOV.I }}",
    "DJN.F $$", "DJN.F $<", "DJN.F #<", "DJN.F $>", "DJN.F $*", "DJN.F ${", "DJN.F @}", "DJN.A $$", "DJN.A $<",
    "DJN.A #<", "DJN.B $$", "DJN.B $#", "DJN.B $@", "DJN.B $<", "DJN.B $>", "DJN.B ${",
    "ADD.F $$", "ADD.F #$", "ADD.F *$", "ADD.F $@", "ADD.A #$", "ADD.AB #$", "ADD.AB ##", "ADD.AB #@",
    "ADD.AB {}", "ADD.X $$", "ADD.X ##",
    "JMZ.F $$", "JMZ.F $@", "JMZ.F $<", "JMZ.F $>", "JMZ.F $*", "JMZ.F $}", "JMZ.A @$", "JMZ.A $*", "JMZ.B $$",
    "JMZ.B @$", "JMZ.B $#",
    "SUB.F $$", "SUB.F #$", "SUB.F $@", "SUB.F @<", "SUB.AB $$", "SUB.AB #$", "SUB.X #$", "SUB.X #@",
    "SUB.X *@",
    "SEQ.F @#", "SEQ.F *@", "SEQ.I $$", "SEQ.I *@",
    "SNE.F $$", "SNE.A $$", "SNE.AB #$", "SNE.X >>", "SNE.I $$", "SNE.I *@", "SNE.I {<",
    "SLT.A #$", "SLT.B $#", "SLT.B @#", "SLT.AB #$", "SLT.AB #@",
    "JMN.F $@", "JMN.F $>", "JMN.A $$", "JMN.A ${", "JMN.B $$", "JMN.B @$", "JMN.B $@",
    "JMP.F $$", "JMP.F #$", "JMP.F @$", "JMP.F $<", "JMP.F @<", "JMP.F $>", "JMP.F @>", "JMP.F ${", "JMP.F $}",
    "JMP.F {}",
    "STP.A @$", "STP.B >#", "STP.AB ##",
};
inline constexpr std::size_t sim_hot_count = std::size(sim_hot_text);

// The packed word of one entry of sim_hot_text; 0xFFFF when it names none.
constexpr std::uint16_t sim_parse_word(std::string_view t) {
  const std::size_t dot = t.find('.');
  const std::size_t space = t.find(' ');
  if (dot == std::string_view::npos || space == std::string_view::npos || space + 3 != t.size()) return 0xFFFF;
  int op = -1;
  for (int i = 0; i < opcode_count; ++i) {
    if (opcode_info[static_cast<std::size_t>(i)].name == t.substr(0, dot)) op = i;
  }
  int mod = -1;
  for (int i = 0; i < modifier_count; ++i) {
    if (modifier_names[static_cast<std::size_t>(i)] == t.substr(dot + 1, space - dot - 1)) mod = i;
  }
  const std::size_t am = mode_chars.find(t[space + 1]);
  const std::size_t bm = mode_chars.find(t[space + 2]);
  if (op < 0 || mod < 0 || am == std::string_view::npos || bm == std::string_view::npos) return 0xFFFF;
  return pack_insn(static_cast<opcode>(op), static_cast<modifier>(mod), static_cast<mode>(am), static_cast<mode>(bm));
}

// The hot words as packed words, each its own representative.
inline constexpr std::array<std::uint16_t, sim_hot_count> sim_hot_words = [] {
  std::array<std::uint16_t, sim_hot_count> w{};
  for (std::size_t i = 0; i < sim_hot_count; ++i) w[i] = sim_parse_word(sim_hot_text[i]);
  return w;
}();
static_assert([] {
  for (const std::uint16_t w : sim_hot_words) {
    if (w == 0xFFFF || sim_dispatch_word(w) != w) return false;
  }
  return true;
}(), "every hot word names a representative");

// The distinct operation numbers of the representatives, one shared handler
// each (a representative's operation depends on its opcode and modifier only).
constexpr bool sim_is_kept_operation(unsigned op) {
  return sim_dispatch_word(static_cast<std::uint16_t>(op << 6)) >> 6 == op;
}
inline constexpr std::size_t sim_generic_count = [] {
  std::size_t n = 0;
  for (unsigned op = 0; op < 256; ++op) n += sim_is_kept_operation(op) ? 1 : 0;
  return n;
}();
inline constexpr std::array<std::uint8_t, sim_generic_count> sim_generic_operations = [] {
  std::array<std::uint8_t, sim_generic_count> ops{};
  std::size_t n = 0;
  for (unsigned op = 0; op < 256; ++op) {
    if (sim_is_kept_operation(op)) ops[n++] = static_cast<std::uint8_t>(op);
  }
  return ops;
}();

}  // namespace skirmond
