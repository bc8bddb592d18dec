// The refusals the library's entry points share.
#pragma once

#include <string>
#include <string_view>

#include "include/skirmond/skirmond.h"

namespace skirmond {

inline constexpr std::string_view stopped_message = "stopped\n";

// A refusal with the program's status 1.
inline refusal_t refuse(std::string_view message, failure_kind kind) { return {std::string(message), 1, kind}; }

}  // namespace skirmond
