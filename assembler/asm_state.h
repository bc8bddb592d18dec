// The assembler's context as its callers see it: the settings it assembles
// for, where its diagnostics go, the ;redcode state standard input carries
// from one assembly to the next, and what the last assembly reported. The
// working state of an assembly lives in its passes (reader, expander,
// encoder) and goes when the assembly ends.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/settings.h"

namespace skirmond {

// One printed report as data: its class, the source line it names (0 when it
// names none) and its message, without the line end.
struct asm_report_rec_t {
  bool is_error = false;
  std::uint32_t line_no = 0;
  std::string text;
};

struct asm_state_t {
  settings_t settings;
  // Where reports place the settings ("on hill 94nop"); empty for "under
  // these settings".
  std::string settings_place;
  std::ostream* diagnostics = nullptr;  // where reports go; null discards them
  // The ;redcode state standard input carries from one assembly to the next:
  // 0 before the first ;redcode line of the stream, 1 once a ;redcode line
  // ended the previous warrior (the next warrior has begun). Several warriors
  // can so be read from standard input one after another.
  std::uint8_t stdin_state = 0;
  // Why the last assembly was abandoned before its end: too_many_reports,
  // out_of_memory or internal_error; none when it ran to its end.
  failure_kind abandoned = failure_kind::none;
  std::string internal_error;  // the consistency message, when fatal is internal_error
  std::vector<asm_report_rec_t> reports;  // every printed report of the last assembly, in order
};

}  // namespace skirmond
