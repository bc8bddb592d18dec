// The refusals of settings and of warriors, made before anything is allocated.
#include <cstdint>
#include <string>

#include "driver/args.h"
#include "driver/refusal.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

namespace {

inline constexpr std::string_view min_separation_too_small_message = "minimum separation must be >= longest warrior\n";
inline constexpr std::string_view too_large_message = "warriors too large to fit into core\n";
inline constexpr std::string_view no_warrior_message = "no warrior\n";
inline constexpr std::string_view warrior_count_message = "the number of warriors differs from the settings\n";

}  // namespace

std::string_view failure_kind_name(failure_kind kind) {
  switch (kind) {
    case failure_kind::none: return "none";
    case failure_kind::bad_options: return "bad_options";
    case failure_kind::bad_settings: return "bad_settings";
    case failure_kind::bad_warriors: return "bad_warriors";
    case failure_kind::bad_request: return "bad_request";
    case failure_kind::cannot_open: return "cannot_open";
    case failure_kind::no_code: return "no_code";
    case failure_kind::assembly_failed: return "assembly_failed";
    case failure_kind::too_many_reports: return "too_many_reports";
    case failure_kind::out_of_memory: return "out_of_memory";
    case failure_kind::internal_error: return "internal_error";
    case failure_kind::stopped: return "stopped";
  }
  return "unknown";
}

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
      return refuse("warrior " + std::to_string(k) + " has no code\n", failure_kind::bad_warriors);
    }
  }
  // Images the assembler made for these settings always pass the next two;
  // one built from instructions, or made for other settings, may not.
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::size_t length = warriors[k]->code.size();
    if (length > static_cast<std::size_t>(s.maxlen)) {
      return refuse("warrior " + std::to_string(k) + " is " + std::to_string(length) +
                        " instructions long, longer than the maximum length " + std::to_string(s.maxlen) + "\n",
                    failure_kind::bad_warriors);
    }
  }
  if (!s.pspace_allowed) {
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::vector<insn_t>& code = warriors[k]->code;
      for (std::size_t i = 0; i < code.size(); ++i) {
        const unsigned op = insn_opcode(code[i].packed);
        if (op != static_cast<unsigned>(opcode::ldp) && op != static_cast<unsigned>(opcode::stp)) continue;
        return refuse("warrior " + std::to_string(k) + " holds " + std::string(opcode_info[op].name) +
                          " at offset " + std::to_string(i) + "; " + no_pspace_text(s) + "\n",
                      failure_kind::bad_warriors);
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
      return refuse("warrior " + std::to_string(k) + " was not assembled for this core\n", failure_kind::bad_warriors);
    }
  }
  return {};
}

}  // namespace skirmond
