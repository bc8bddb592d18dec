/*
 * Splits a line into classed tokens and matches words and characters against the tables of the
 * instruction set. get_token skips white space, picks the class from the first character and moves
 * pos past what it copied, so repeated calls walk the line to its terminator. The find functions
 * match exactly, so lower-case words must pass through to_upper first.
 */
#include "assembler/token.h"

namespace skirmond {

namespace {

// Leaves one place for the terminator. A run of 600 digits comes out as tokens of 255, 255 and 90.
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
    } else if (mode_chars.find(c) != std::string_view::npos) {
      cls = tok_mode;
    } else if (c == '&') {
      cls = tok_concat;
      // At the end of the text this reads the terminator, which does not match. Of &&& the first
      // two make an operator, and the third is a concat on the next call.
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

namespace {

constexpr bool three_letters() {
  for (const opcode_info_t& info : opcode_info) {
    if (info.name.size() != 3) return false;
  }
  return true;
}

}  // namespace

std::optional<op_word_t> find_op_word(std::string_view upper) {
  // Every word of the set is three letters long, which turns away most
  // names (labels, counters, registers) before any comparison.
  static_assert(three_letters());
  // The assertion covers opcode_info alone; the words in others must have three letters too, or
  // they are never reached.
  if (upper.size() != 3) return std::nullopt;
  for (std::size_t i = 0; i < opcode_info.size(); ++i) {
    if (opcode_info[i].name == upper) return op_word_t{static_cast<opcode>(i), pseudo_op::none, opcode_info[i].name};
  }
  struct other_word_t {
    std::string_view spelling;
    opcode op;
    pseudo_op pseudo;
  };
  // Pseudo-instructions carry opcode::dat only as a filler, so check is_instruction before using
  // op.
  static constexpr other_word_t others[] = {
      {"CMP", opcode::seq, pseudo_op::none},
      {"ORG", opcode::dat, pseudo_op::org},
      {"END", opcode::dat, pseudo_op::end},
      {"PIN", opcode::dat, pseudo_op::pin},
  };
  for (const other_word_t& w : others) {
    if (w.spelling == upper) return op_word_t{w.op, w.pseudo, w.spelling};
  }
  return std::nullopt;
}

std::optional<modifier> find_modifier(std::string_view upper) {
  for (std::size_t i = 0; i < modifier_names.size(); ++i) {
    // As with the opcodes, the table position becomes the enum value, so both must keep the same
    // order.
    if (modifier_names[i] == upper) return static_cast<modifier>(i);
  }
  return std::nullopt;
}

std::optional<mode> find_mode(char c) {
  const std::size_t i = mode_chars.find(c);
  if (i == std::string_view::npos) return std::nullopt;
  return static_cast<mode>(i);
}

}  // namespace skirmond
