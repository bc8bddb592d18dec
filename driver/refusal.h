// The refusals the library's entry points share.
#pragma once

#include <string>
#include <string_view>

#include "assembler/diag.h"
#include "assembler/messages.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

inline constexpr std::string_view stopped_message = "stopped\n";

// A refusal with the program's status 1.
inline refusal_t refuse(std::string_view message, failure_kind kind) { return {std::string(message), 1, kind}; }

// Where messages place the settings: "on hill 94nop" when they are a hill's
// (its five numbers and its p-space), else "under these settings".
[[nodiscard]] std::string settings_place(const settings_t& settings);

// What the assembler reports on an LDP or STP line under settings without
// p-space, "LDP and STP are not allowed: no p-space on hill 94nop".
[[nodiscard]] inline std::string no_pspace_text(const settings_t& settings) {
  return fill_message(noPspaceErr.text, {settings_place(settings)});
}

}  // namespace skirmond
