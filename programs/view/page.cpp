// The replay page (page.h). Its markup and script are page.html and page.js
// beside this file, built in.
#include "page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "look.h"
#include "page_html_template.h"
#include "page_js.h"

namespace skirmond_view {

namespace {

using json = nlohmann::ordered_json;

// JSON to be put inside a script element: compact, bytes that are not UTF-8
// as U+FFFD, and '<', '>', '&' and every control character as \u escapes,
// so that no name can end the script or read as markup.
std::string script_json(const json& j) {
  const std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  char escape[8];
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '\\') {
      // Inside a string only: an escape of the serializer's, \" \\ \/ or
      // \uXXXX kept, the short ones for control characters spelled out.
      const char next = text[++k];
      const std::string_view shorts = "btnfr";
      const char codes[] = {'\b', '\t', '\n', '\f', '\r'};
      if (const std::size_t at = shorts.find(next); at != std::string_view::npos) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(codes[at]));
        out += escape;
      } else {
        out += c;
        out += next;
      }
    } else if (c == '<' || c == '>' || c == '&') {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// "A", "A, B", "A, B, C".
std::string name_list(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) text += (k != 0 ? ", " : "") + names[k];
  return text;
}

// The template with each {{name}} replaced by its value.
std::string fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  for (;;) {
    const std::size_t at = text.find("{{");
    if (at == std::string_view::npos) return out.append(text);
    const std::size_t end = text.find("}}", at);
    if (end == std::string_view::npos) return out.append(text);
    const std::string_view name = text.substr(at + 2, end - at - 2);
    out.append(text.substr(0, at));
    const auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    if (value != values.end()) out.append(value->second);
    else out.append(text.substr(at, end + 2 - at));
    text.remove_prefix(end + 2);
  }
}

}  // namespace

std::string outcome_text(const sk::round_trace_t& t, const std::vector<std::string>& names) {
  std::vector<std::string> alive;
  for (std::uint32_t w = 0; w < t.warriors; ++w) {
    if (t.outcomes[w] != 0) alive.push_back(names[w]);
  }
  std::string text;
  if (t.warriors == 1) {
    text = alive.empty() ? names[0] + " died" : names[0] + " survived";
  } else if (alive.size() == 1) {
    text = alive[0] + " won";
  } else if (alive.empty()) {
    text = "nobody survived";
  } else {
    text = "a tie: " + name_list(alive) + " alive at the end";
  }
  if (!t.deaths.empty()) {
    std::vector<std::string> died;
    for (const std::uint32_t w : t.deaths) died.push_back(names[w]);
    text += " (died: " + name_list(died) + ")";
  }
  return text + "; budget left " + std::to_string(t.record.left) + " of " +
         std::to_string(static_cast<std::uint64_t>(t.record.cycles) * t.warriors);
}

std::string page_header(const sk::round_trace_t& t, const names_t& names, const sk::settings_t& s,
                        const layout_t& layout) {
  std::uint64_t spawns = 0;
  for (const sk::trace_step_t& x : t.log.steps) {
    spawns += x.kind == sk::trace_kind::split || x.kind == sk::trace_kind::split_full;
  }
  // Each warrior's colours, the palette over again past its end.
  json cs = json::array(), ps = json::array();
  for (std::uint32_t w = 0; w < t.warriors; ++w) {
    cs.push_back(colours[w % colours.size()]);
    ps.push_back(process_colours[w % process_colours.size()]);
  }
  json opcodes = json::array();
  for (const sk::opcode_info_t& op : sk::opcode_info) opcodes.push_back(op.name);
  json h;
  h["round"] = t.round + 1;
  h["coresize"] = t.coresize;
  h["warriors"] = t.warriors;
  h["maxprocs"] = s.maxprocs;
  h["columns"] = layout.columns;
  h["cell_pixels"] = layout.cell_pixels;
  h["names"] = names.names;
  h["authors"] = names.authors;
  h["slot_warrior"] = t.slot_warrior;
  h["starts"] = t.starts;
  h["recorded"] = t.log.steps.size();
  h["spawns"] = spawns;
  h["writes"] = t.log.writes.size();
  h["capped"] = t.log.capped;
  h["outcome"] = outcome_text(t, names.names);
  h["colours"] = cs;
  h["process_colours"] = ps;
  h["empty_colour"] = empty_colour;
  h["opcodes"] = opcodes;
  h["modifiers"] = sk::modifier_names;
  h["modes"] = sk::mode_chars;
  return script_json(h);
}

std::string page_html(const std::string& header, const std::string& record) {
  // The script shows an opcode number the set does not hold as NOP, as the
  // load-file notation does.
  const std::string nop = std::to_string(static_cast<unsigned>(sk::opcode::nop));
  const std::string script = fill(page_js, {{"header", header}, {"record", record}, {"nop_opcode", nop}});
  return fill(page_html_template, {{"script", script}});
}

std::string state_json(const sk::round_trace_t& t, std::uint64_t cycle, std::uint32_t cell) {
  replay_t r(t);
  r.run_to(cycle);
  cell %= t.coresize;
  bool holds = false;
  for (const auto& q : r.queues) holds = holds || std::find(q.begin(), q.end(), cell) != q.end();
  json c;
  c["address"] = cell;
  c["owner"] = r.owner[cell];
  c["colour"] = colour_of(r.owner[cell]);
  c["process"] = holds;
  c["text"] = sk::insn_text(r.core[cell], t.coresize);
  json j;
  j["cycle"] = r.cycle;
  j["processes"] = r.processes();
  j["cell"] = c;
  return script_json(j);
}

}  // namespace skirmond_view
