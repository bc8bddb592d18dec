/*
 * Splits assembler source text into classified tokens and supplies the small text helpers around
 * that job. get_token keeps no state of its own: the caller holds the position, passes it back for
 * the next token, and stops at tok_end. The writers of fixed-size buffers check the length before
 * touching the buffer, and text_append finds the current end through text_view.
 */
#include "assembler/token.h"

#include <cstring>

namespace skirmond {

namespace {

constexpr std::size_t token_max = text_size - 1;

constexpr bool is_symbol_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

}  // namespace

std::uint8_t get_token(const char* text, std::size_t& pos, char* token) {
  std::size_t p = skip_space(text, pos);
  std::size_t n = 0;
  std::uint8_t cls;
  const char c = text[p];
  if (c == '\0') {
    cls = tok_end;
  } else if (is_digit(c)) {
    // A run longer than the token buffer is cut; the rest is read as the next token.
    while (n < token_max && is_digit(text[p])) token[n++] = text[p++];
    cls = tok_number;
  } else if (is_letter(c) || c == '_') {
    while (n < token_max && is_symbol_char(text[p])) token[n++] = text[p++];
    cls = tok_symbol;
  } else {
    token[n++] = text[p++];
    if (expr_sym.find(c) != std::string_view::npos) {
      cls = tok_operator;
    } else if (addr_sym.find(c) != std::string_view::npos) {
      cls = tok_mode;
    } else if (c == '&') {
      cls = tok_concat;
      // Looking one character ahead stays within the text because c was not the terminator, so
      // text[p] is at worst the NUL. a&&b gives one operator, a&b a tok_concat.
      if (text[p] == '&') {
        token[n++] = text[p++];
        cls = tok_operator;
      }
    } else if (c == ';') {
      cls = tok_comment;
    } else if (c == ',') {
      cls = tok_comma;
    } else if (c == '.') {
      cls = tok_dot;
    } else if (c == '|') {
      cls = tok_other;
      if (text[p] == '|') {
        token[n++] = text[p++];
        cls = tok_operator;
      }
    } else {
      cls = tok_other;
    }
  }
  token[n] = '\0';
  pos = p;
  return cls;
}

void to_upper(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

std::size_t skip_space(const char* text, std::size_t pos) {
  while (is_space(text[pos])) ++pos;
  return pos;
}

std::size_t ch_in_set(char c, std::string_view set) {
  const std::size_t i = set.find(c);
  return i == std::string_view::npos ? set.size() : i;
}

std::string_view text_view(const text_buf_t& buf) {
  const void* nul = std::memchr(buf.data(), '\0', buf.size());
  const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buf.data()) : buf.size() - 1;
  return {buf.data(), len};
}

bool text_assign(text_buf_t& buf, std::string_view text) {
  if (text.size() > token_max) return false;
  // memmove allows text to be a view into buf itself.
  std::memmove(buf.data(), text.data(), text.size());
  buf[text.size()] = '\0';
  return true;
}

bool text_append(text_buf_t& buf, std::string_view more) {
  const std::size_t len = text_view(buf).size();
  // len is at most 255, so the subtraction cannot wrap. With len 5, 250 more characters fit and
  // 251 do not.
  if (more.size() > token_max - len) return false;
  std::memmove(buf.data() + len, more.data(), more.size());
  buf[len + more.size()] = '\0';
  return true;
}

}  // namespace skirmond
