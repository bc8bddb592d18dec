// The record of a round (record.h).
#include "record.h"

#include <zlib.h>

#include <algorithm>

namespace skirmond_view {

void replay_t::run_to(std::uint64_t c) {
  c = std::min<std::uint64_t>(c, trace.log.steps.size());
  for (; cycle < c; ++cycle) {
    const sk::trace_step_t& s = trace.log.steps[cycle];
    std::deque<sk::field_t>& q = queues[s.slot];
    q.pop_front();
    if (s.kind != sk::trace_kind::die) q.push_back(s.next);
    if (s.kind == sk::trace_kind::split) q.push_back(s.spawn);
    for (; write < s.writes_end; ++write) {
      const sk::trace_write_t& w = trace.log.writes[write];
      core[w.address] = w.cell;
      owner[w.address] = static_cast<std::int32_t>(trace.slot_warrior[s.slot]);
    }
  }
}

std::vector<std::uint32_t> replay_t::processes() const {
  std::vector<std::uint32_t> n(trace.warriors, 0);
  for (std::size_t k = 0; k < queues.size(); ++k) n[trace.slot_warrior[k]] += queues[k].size();
  return n;
}

// The record as columns of 16-bit numbers, little-endian: the loaded core
// (operation word, A, B per cell), the loaded owners (warrior + 1, 0 for
// none), per cycle slot * 4 + kind, the pc as a step from the slot's last
// pc, the next address and the spawn (splits only) as steps from the pc, the
// count of cells written, then each write as its step from the pc and the
// cell. Steps rather than addresses make the columns repeat, which the
// deflate that follows turns into little.
std::vector<std::uint8_t> encode_record(const sk::round_trace_t& t) {
  const std::uint32_t size = t.coresize;
  std::vector<std::uint16_t> out;
  for (const sk::insn_t& c : t.initial_core) out.insert(out.end(), {c.packed, c.a, c.b});
  for (const std::int32_t o : t.initial_owner) out.push_back(static_cast<std::uint16_t>(o + 1));
  const auto& steps = t.log.steps;
  const auto from = [size](sk::field_t base, sk::field_t x) { return static_cast<std::uint16_t>((x + size - base) % size); };
  for (const sk::trace_step_t& s : steps) out.push_back(static_cast<std::uint16_t>(s.slot * 4 + static_cast<unsigned>(s.kind)));
  std::vector<sk::field_t> last(t.starts);
  for (const sk::trace_step_t& s : steps) {
    out.push_back(from(last[s.slot], s.pc));
    last[s.slot] = s.pc;
  }
  for (const sk::trace_step_t& s : steps) out.push_back(s.kind == sk::trace_kind::die ? 0 : from(s.pc, s.next));
  for (const sk::trace_step_t& s : steps) {
    if (s.kind == sk::trace_kind::split || s.kind == sk::trace_kind::split_full) out.push_back(from(s.pc, s.spawn));
  }
  std::uint32_t w = 0;
  for (const sk::trace_step_t& s : steps) {
    out.push_back(static_cast<std::uint16_t>(s.writes_end - w));
    w = s.writes_end;
  }
  w = 0;
  for (const sk::trace_step_t& s : steps) {
    for (; w < s.writes_end; ++w) {
      const sk::trace_write_t& x = t.log.writes[w];
      out.insert(out.end(), {from(s.pc, x.address), x.cell.packed, x.cell.a, x.cell.b});
    }
  }
  std::vector<std::uint8_t> bytes(out.size() * 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(out[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(out[i] >> 8);
  }
  uLongf packed_size = compressBound(bytes.size());
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, bytes.data(), bytes.size(), 9) != Z_OK) return {};
  packed.resize(packed_size);
  return packed;
}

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

}  // namespace skirmond_view
