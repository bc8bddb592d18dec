// A still picture of the core at one cycle of the recorded round, as a PNG
// file: each cell in its owner's colour (its process colour where a process
// is at it), and under the core a legend of the round, the cycle and each
// warrior's colour and name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <skirmond/skirmond.h>

#include "look.h"

namespace skirmond_view {

namespace sk = skirmond;

// Whether this build can write pictures (libpng).
bool picture_built();

// Writes the picture of cycle `cycle` (the last recorded without it, or when
// it lies beyond) to `path`; `shown` is the cycle drawn. False, with the
// reason in `why`, when the file cannot be written.
bool write_picture(const sk::round_trace_t& t, std::optional<std::uint64_t> cycle,
                   const std::vector<std::string>& names, const layout_t& layout, const std::string& path,
                   std::uint64_t& shown, std::string& why);

}  // namespace skirmond_view
