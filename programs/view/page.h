// The replay page skirmond-view writes: page.html with page.js in it (both
// built in), the round's header as a JSON object and its record; and the
// replay's state at a cycle as JSON, for --state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <skirmond/skirmond.h>

#include "look.h"
#include "record.h"

namespace skirmond_view {

// What the page says of each warrior.
struct names_t {
  std::vector<std::string> names;    // the warrior's name, or its file
  std::vector<std::string> authors;  // its author, or "anonymous"
};

// "Pebble Thrower won (died: Paper Lanterns); budget left 66211 of 160000".
std::string outcome_text(const sk::round_trace_t& t, const std::vector<std::string>& names);

// The round's header the page's script reads: the core, the warriors, the
// record's counts, the colours and the instruction set's names.
std::string page_header(const sk::round_trace_t& t, const names_t& names, const sk::settings_t& s,
                        const layout_t& layout);

// The whole page: the markup, the script with the header and the record
// (base64 of the deflated columns) in it.
std::string page_html(const std::string& header, const std::string& record);

// The replay's state after `cycle` cycles: each warrior's processes and what
// `cell` holds.
std::string state_json(const sk::round_trace_t& t, std::uint64_t cycle, std::uint32_t cell);

}  // namespace skirmond_view
