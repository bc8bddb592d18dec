// The tokenizer, its character classes, and the words of the instruction set
// as the assembler reads them, named and numbered by core/isa.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "assembler/lines.h"
#include "core/isa.h"

namespace skirmond {

// The characters that are operators of an expression before anything else.
inline constexpr std::string_view expr_sym = "()/+-%!=";

// Token classes returned by get_token.
enum token_class : std::uint8_t {
  tok_end = 0,       // only white space left
  tok_mode = 1,      // an addressing mode character (core/isa.h mode_chars)
  tok_comma = 2,
  tok_comment = 3,   // ;
  tok_dot = 4,       // modifier separator
  tok_operator = 5,  // one of expr_sym, && or ||
  tok_symbol = 7,    // letter or _ then letters, digits, _
  tok_number = 8,    // digits
  tok_concat = 9,    // a single &
  tok_other = 10,    // anything else, every character above 0x7F included
};

// 7-bit character classes; every character above 0x7F is none of them.
constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads one token of text (NUL-terminated) from pos into token (room for 256
// characters; a token is cut at 255). pos ends just after the token.
std::uint8_t get_token(const char* text, std::size_t& pos, char* token);

// get_token, with the token's text as a view of token: its length comes from
// the positions read, so the buffer just written is not searched again.
inline std::uint8_t next_token(const char* text, std::size_t& pos, char* token, std::string_view& view);

// Upper-cases the letters a-z of a NUL-terminated text in place.
void to_upper(char* text);

// First index at or after pos that is not white space.
std::size_t skip_space(const char* text, std::size_t pos);

inline std::uint8_t next_token(const char* text, std::size_t& pos, char* token, std::string_view& view) {
  const std::size_t start = skip_space(text, pos);
  const std::uint8_t cls = get_token(text, pos, token);
  view = {token, pos - start};
  return cls;
}

// The pseudo-instructions, which take one argument and make no cell.
enum class pseudo_op : std::uint8_t { none, org, end, pin };

// The first word of an instruction line: an opcode of the set (SEQ also
// written CMP) or a pseudo-instruction. spelling is the word as matched, in
// upper case, which is how diagnostics name it.
struct op_word_t {
  opcode op = opcode::dat;
  pseudo_op pseudo = pseudo_op::none;
  std::string_view spelling;

  [[nodiscard]] constexpr bool is_instruction() const { return pseudo == pseudo_op::none; }
};

// The word an upper-cased symbol names, matched exactly, or none.
[[nodiscard]] std::optional<op_word_t> find_op_word(std::string_view upper);

// The modifier an upper-cased symbol names, matched exactly, or none.
[[nodiscard]] std::optional<modifier> find_modifier(std::string_view upper);

// The addressing mode a character names, or none.
[[nodiscard]] std::optional<mode> find_mode(char c);

}  // namespace skirmond
