// A recorded round as skirmond-view keeps it: replayed cycle by cycle (the
// core, who last wrote each cell and every slot's queue), and encoded for the
// page as deflated columns of numbers in base64.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <skirmond/skirmond.h>

namespace skirmond_view {

namespace sk = skirmond;

// The round replayed from its record: the core, who last wrote each cell
// and every slot's queue, after `cycle` cycles.
struct replay_t {
  const sk::round_trace_t& trace;
  std::vector<sk::insn_t> core;
  std::vector<std::int32_t> owner;
  std::vector<std::deque<sk::field_t>> queues;
  std::uint64_t cycle = 0;
  std::size_t write = 0;

  explicit replay_t(const sk::round_trace_t& t)
      : trace(t), core(t.initial_core), owner(t.initial_owner), queues(t.starts.size()) {
    for (std::size_t k = 0; k < t.starts.size(); ++k) queues[k].push_back(t.starts[k]);
  }

  // Plays the record on to cycle `c`, or to its end when that comes first.
  void run_to(std::uint64_t c);
  // Each warrior's processes.
  std::vector<std::uint32_t> processes() const;
};

// The record as the page reads it, deflated; empty when zlib fails.
std::vector<std::uint8_t> encode_record(const sk::round_trace_t& t);

std::string base64(const std::vector<std::uint8_t>& bytes);

}  // namespace skirmond_view
