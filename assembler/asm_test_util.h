// Helpers for assembler tests: an assembler context with hill settings, and
// the image of an assembly as a listing, one line per instruction.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "assembler/asm_state.h"
#include "assembler/assemble.h"
#include "assembler/token.h"
#include "core/warrior.h"

namespace skirmond {

struct hill_t {
  std::uint32_t coresize = 8000;
  std::int32_t cycles = 80000;
  std::uint32_t maxprocs = 8000;
  std::int32_t maxlen = 100;
  std::uint32_t minsep = 100;
};

// An assembler context with the hill's settings (two warriors, one round);
// diagnostics go to err.
inline void set_hill(asm_state_t& as, const hill_t& hill, std::ostringstream& err) {
  as.settings.coresize = hill.coresize;
  as.settings.cycles = hill.cycles;
  as.settings.maxprocs = hill.maxprocs;
  as.settings.maxlen = hill.maxlen;
  as.settings.minsep = hill.minsep;
  as.settings.warriors = 2;
  as.settings.rounds = 1;
  as.diagnostics = &err;
}

// "start S length L pin P" and then "OP.MOD mA, mB" per instruction, fields
// as the image holds them.
inline std::string listing(const warrior_t& w) {
  std::string out = "start " + std::to_string(w.start) + " length " + std::to_string(w.code.size()) + " pin " +
                    (w.pin ? std::to_string(*w.pin) : std::string("none")) + "\n";
  for (const insn_t& cell : w.code) out += insn_text(cell) + "\n";
  return out;
}

struct assembled_t {
  failure_kind status = failure_kind::none;
  std::string image;  // the listing
  std::string err;    // everything written to the error stream
  warrior_t warrior;
};

inline assembled_t assemble_text(std::string_view source, const hill_t& hill = {}) {
  asm_state_t as;
  std::ostringstream err;
  set_hill(as, hill, err);
  assembled_t r;
  r.status = assemble_warrior_text(as, source, r.warrior);
  r.image = listing(r.warrior);
  r.err = err.str();
  return r;
}

}  // namespace skirmond
