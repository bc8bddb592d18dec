// The refusals of settings and of warriors, made before anything is allocated.
#include <cstdint>
#include <string>

#include "driver/messages.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

refusal_t check_settings(const settings_t& s) {
  if (s.cycles <= 0) return refuse(cycles_message, failure_kind::bad_settings);
  if (s.coresize == 0) return refuse(core_size_message, failure_kind::bad_settings);
  if (s.coresize > max_coresize) return refuse(core_size_limit_message, failure_kind::bad_settings);
  if (s.maxprocs == 0) return refuse(max_processes_message, failure_kind::bad_settings);
  if (s.minsep == 0 || s.minsep > INT32_MAX) return refuse(min_separation_message, failure_kind::bad_settings);
  if (s.maxlen <= 0) return refuse(max_length_message, failure_kind::bad_settings);
  if (s.warriors == 0) return refuse(no_warrior_message, failure_kind::bad_settings);
  return {};
}

refusal_t check_warriors(const settings_t& s, std::span<const warrior_t* const> warriors) {
  const auto n = static_cast<std::uint32_t>(warriors.size());
  if (n != s.warriors) return refuse(warrior_count_message, failure_kind::bad_warriors);
  for (std::uint32_t k = 0; k < n; ++k) {
    if (warriors[k] == nullptr || warriors[k]->code.empty()) {
      return refuse(no_code_message(k), failure_kind::bad_warriors);
    }
  }
  // Images the assembler made for these settings always pass the next two;
  // one built from instructions, or made for other settings, may not.
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::size_t length = warriors[k]->code.size();
    if (length > static_cast<std::size_t>(s.maxlen)) {
      return refuse(too_long_message(k, length, s.maxlen), failure_kind::bad_warriors);
    }
  }
  if (!s.pspace_allowed) {
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::vector<insn_t>& code = warriors[k]->code;
      for (std::size_t i = 0; i < code.size(); ++i) {
        const unsigned op = insn_opcode(code[i].packed);
        if (op != static_cast<unsigned>(opcode::ldp) && op != static_cast<unsigned>(opcode::stp)) continue;
        return refuse(pspace_instruction_message(k, opcode_info[op].name, i, s), failure_kind::bad_warriors);
      }
    }
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    if (s.minsep < warriors[k]->code.size()) return refuse(min_separation_too_small_message, failure_kind::bad_warriors);
  }
  // Formed in 64 bits so that a huge minsep cannot wrap into a small product.
  if (std::uint64_t{s.coresize} < std::uint64_t{n} * s.minsep) return refuse(too_large_message, failure_kind::bad_warriors);
  // Images the assembler made for these settings always pass; one made for
  // another core, or by hand, must not put a field beyond the core.
  for (std::uint32_t k = 0; k < n; ++k) {
    const warrior_t& w = *warriors[k];
    bool fits = w.coresize == s.coresize && w.start >= 0;
    for (const insn_t& cell : w.code) fits = fits && cell.a < s.coresize && cell.b < s.coresize;
    if (!fits) {
      return refuse(other_core_message(k), failure_kind::bad_warriors);
    }
  }
  return {};
}

}  // namespace skirmond
