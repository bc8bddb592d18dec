#include "assembler/reader.h"

#include <cstring>
#include <string>

#include "assembler/token.h"
#include "core/warrior.h"

namespace skirmond {

namespace {

enum class read_result { data, end, failed };

// One line read into buf of room characters: it stops after a newline or when
// room - 1 characters are in, and always terminates the text.
read_result read_part(source_input_t& source, char* buf, std::size_t room) {
  if (source.file != nullptr) {
    if (std::fgets(buf, static_cast<int>(room), source.file) != nullptr) return read_result::data;
    return std::ferror(source.file) ? read_result::failed : read_result::end;
  }
  if (source.pos >= source.text.size()) return read_result::end;
  std::size_t n = 0;
  while (n + 1 < room && source.pos < source.text.size()) {
    const char c = source.text[source.pos++];
    buf[n++] = c;
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return read_result::data;
}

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

void kept_source_t::keep(std::string_view text, std::uint32_t line_no) {
  src_line_t& record = records.emplace_back();
  record.text.assign(text);
  record.line_no = line_no;
  line_append(pool, lines, text, &record);
}

comment_line read_directive(const char* line, std::size_t position, std::uint32_t line_no, warrior_t& warrior,
                            kept_source_t& kept) {
  char token[text_size];
  std::size_t pos = position;
  const std::size_t keyword_at = skip_space(line, pos);
  if (get_token(line, pos, token) != tok_symbol) return comment_line::other;
  to_upper(token);
  const std::string_view keyword = token;

  if (keyword == "REDCODE") return keyword_at == position ? comment_line::redcode : comment_line::other;
  if (keyword == "NAME") {
    set_text(warrior.name, line, pos, "Unknown");
  } else if (keyword == "AUTHOR") {
    set_text(warrior.author, line, pos, "Anonymous");
  } else if (keyword == "DATE") {
    set_text(warrior.date, line, pos, "");
  } else if (keyword == "VERSION") {
    set_text(warrior.version, line, pos, "");
  } else if (keyword == "ASSERT") {
    // The kept text starts at the semicolon and ends before the next one.
    const char* from = line + position - 1;
    const char* cut = std::strchr(line + pos, ';');
    kept.keep(std::string_view(from, cut != nullptr ? static_cast<std::size_t>(cut - from) : std::strlen(from)),
              line_no);
  }
  return comment_line::other;
}

bool read_source(source_input_t& input, warrior_t& warrior, kept_source_t& kept, redcode_state& state) {
  text_buf_t buf;
  char* const text = buf.data();
  char token[text_size];
  std::uint32_t line_no = 0;
  for (bool more = true; more;) {
    std::size_t fill = 0;
    text[0] = '\0';
    for (;;) {
      const read_result r = read_part(input, text + fill, text_size - fill);
      if (r == read_result::failed) return false;
      if (r == read_result::end) {
        more = false;
        break;
      }
      while (text[fill] != '\0' && text[fill] != '\r' && text[fill] != '\n') ++fill;
      text[fill] = '\0';
      // A trailing backslash joins the next physical line directly.
      if (fill > 0 && text[fill - 1] == '\\') {
        text[--fill] = '\0';
        continue;
      }
      break;
    }

    ++line_no;
    std::size_t pos = 0;
    const std::uint8_t cls = get_token(text, pos, token);
    if (cls == tok_end) continue;
    if (cls == tok_comment) {
      if (read_directive(text, pos, line_no, warrior, kept) != comment_line::redcode) continue;
      if (state == redcode_state::before) {
        // What came before the first ;redcode line is not the warrior's.
        kept.lines = {};
        kept.pool.clear();
        state = redcode_state::inside;
        continue;
      }
      state = redcode_state::ended;
      break;
    }
    if (char* comment = std::strchr(text, ';'); comment != nullptr) *comment = '\0';
    kept.keep(text, line_no);
  }
  return true;
}

}  // namespace skirmond
