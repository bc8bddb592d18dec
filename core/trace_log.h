// The record of one round, cycle by cycle: what the engine's trace path fills
// and what the library hands to a viewer. Every cell a cycle changed is kept
// with its new contents, so the core at any recorded cycle follows from the
// core as loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "isa.h"

namespace skirmond {

// How the process that ran a cycle went on.
enum class trace_kind : std::uint8_t {
  next,          // queued again at next
  split,         // queued at next, and a new process at spawn
  split_full,    // a split at the process limit: queued at next, no new process
  die,           // ended; when it was the warrior's last, the warrior died
};

// One cycle. Its writes are writes[previous cycle's writes_end, writes_end),
// its p-space stores likewise in pspace_writes.
struct trace_step_t {
  std::uint32_t slot = 0;       // the slot of play that ran
  trace_kind kind = trace_kind::next;
  field_t pc = 0;               // the executed cell
  field_t next = 0;             // where the process goes on (not for die)
  field_t spawn = 0;            // the new process (split only)
  std::uint32_t writes_end = 0;
  std::uint32_t pspace_end = 0;
};

// A core cell written in a cycle: its address and contents afterwards. Cells
// whose fields a pre-decrement or post-increment changed count as written.
struct trace_write_t {
  field_t address = 0;
  insn_t cell{};
};

// A p-space cell stored by STP.
struct trace_pspace_write_t {
  std::uint32_t index = 0;  // reduced into the p-space
  std::uint16_t value = 0;
};

struct trace_log_t {
  std::vector<trace_step_t> steps;
  std::vector<trace_write_t> writes;
  std::vector<trace_pspace_write_t> pspace_writes;
  std::uint64_t max_cycles = 0;  // cycles recorded at most; the round plays on unrecorded
  bool capped = false;           // the round went on past max_cycles
};

}  // namespace skirmond
