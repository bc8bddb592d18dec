#include "assembler/directive.h"

#include <cstring>
#include <string>
#include <string_view>

#include "assembler/token.h"
#include "core/warrior.h"

namespace skirmond {

namespace {

// A descriptive text: the rest of the line from its first non-blank character,
// verbatim, or the field's default when nothing follows the keyword.
void set_text(std::string& field, const char* line, std::size_t pos, std::string_view fallback) {
  const char* rest = line + skip_space(line, pos);
  if (*rest == '\0') {
    field.assign(fallback);
  } else {
    field.assign(rest);
  }
}

}  // namespace

std::int32_t globalswitch_warrior(asm_state_t& as, warrior_t& warrior, const char* line, std::size_t position,
                                  std::uint32_t line_no, int list) {
  std::size_t pos = position;
  const std::size_t keyword_at = skip_space(line, pos);
  if (get_token(line, pos, as.token.data()) != tok_symbol) return 0;
  to_upper(as.token.data());
  const std::string_view keyword = text_view(as.token);

  if (keyword == "REDCODE") return keyword_at == position ? redcode_line : 0;
  if (keyword == "NAME") {
    set_text(warrior.name, line, pos, "Unknown");
  } else if (keyword == "AUTHOR") {
    set_text(warrior.author, line, pos, "Anonymous");
  } else if (keyword == "DATE") {
    set_text(warrior.date, line, pos, "");
  } else if (keyword == "VERSION") {
    set_text(warrior.version, line, pos, "");
  } else if (str_in_set(keyword, swname) == 0) {
    // The kept text starts at the semicolon and ends before the next one.
    const char* from = line + position - 1;
    const char* cut = std::strchr(line + pos, ';');
    const std::string_view kept(from, cut != nullptr ? static_cast<std::size_t>(cut - from) : std::strlen(from));
    const src_line_t* src = src_push(as, kept, line_no);
    line_append(as, as.lines[static_cast<std::size_t>(list)], kept, src);
  }
  return 0;
}

}  // namespace skirmond
