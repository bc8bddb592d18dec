// The bounds that keep any source within fixed time, memory and stack: the
// length limit, the nesting depths of the expander and the automaton, and the
// work bound the two share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "assembler/diag.h"
#include "core/settings.h"

namespace skirmond {

struct line_t;

// The most instructions a warrior may have: the settings' maximum length, but
// never more than 65535, since label values are 16-bit.
[[nodiscard]] inline std::uint32_t insn_limit(const settings_t& settings) {
  return std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(settings.maxlen, 0)), 65535);
}

// How far past the length limit the expansion pass keeps counting instruction
// lines before it stops: the count is then only reported, never encoded.
inline constexpr std::uint32_t insn_overrun_margin = 65536;

// Nested expansions (EQU texts inside EQU texts, FOR blocks inside FOR blocks,
// operands after an opcode) allowed before a line gets bufferOverflowErr; real
// warriors stay below a dozen.
inline constexpr std::uint32_t max_expansion_depth = 200;

// Nested runs of the automaton over substituted texts (labels, EQU texts
// naming EQU texts) allowed before the line gets bufferOverflowErr.
inline constexpr std::uint32_t max_substitution_depth = 200;

// FOR counts above this are refused with badExprErr: counters are 16-bit.
inline constexpr std::int32_t max_for_count = 65535;

// Labels that may wait for one definition.
inline constexpr std::uint32_t max_pending_labels = 7;

// Tokens the expansion pass and the automaton together may read in one
// assembly: a fixed allowance plus a share per instruction the length limit
// admits. A source that needs more (nested FOR blocks repeating billions of
// lines, exponential EQU texts) ends with bufferOverflowErr and stops both
// passes. Real warriors read at most a few tens of thousands.
inline constexpr std::uint64_t base_assembly_work = std::uint64_t{1} << 22;
inline constexpr std::uint64_t work_per_instruction = 256;

class work_budget_t {
 public:
  explicit work_budget_t(const settings_t& settings)
      : limit_(base_assembly_work + work_per_instruction * insn_limit(settings)) {}

  // Charges one token. False once the bound is spent; the first time,
  // bufferOverflowErr is reported on line.
  [[nodiscard]] bool charge(reporter_t& report, const line_t* line) {
    if (exhausted_) return false;
    if (++done_ <= limit_) return true;
    exhausted_ = true;
    report.report(bufferOverflowErr, line);
    return false;
  }

  [[nodiscard]] bool exhausted() const { return exhausted_; }

 private:
  std::uint64_t limit_;
  std::uint64_t done_ = 0;
  bool exhausted_ = false;
};

}  // namespace skirmond
