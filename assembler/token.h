// The tokenizer, its character classes and the assembler's vocabulary tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "assembler/asm_state.h"
#include "core/isa.h"

namespace skirmond {

// Name tables: the position of a name is its number throughout the assembler;
// each table ends with an empty entry.
inline constexpr std::string_view opname[] = {
    "MOV", "ADD", "SUB", "MUL", "DIV", "MOD", "JMZ", "JMN", "DJN", "CMP", "SLT",
    "SPL", "DAT", "JMP", "SEQ", "SNE", "NOP", "LDP", "STP", "ORG", "END", "PIN", ""};
inline constexpr std::string_view modname[] = {"A", "B", "AB", "BA", "F", "X", "I", ""};
inline constexpr std::string_view swname[] = {"ASSERT", ""};
inline constexpr std::string_view addr_sym = "#$@<>*{}";
inline constexpr std::string_view expr_sym = "()/+-%!=";

// The instruction each word names, by its position in opname, modname and
// addr_sym: the assembler emits the instruction set's numbering directly.
inline constexpr opcode opname_code[] = {
    opcode::mov, opcode::add, opcode::sub, opcode::mul, opcode::div, opcode::mod, opcode::jmz,
    opcode::jmn, opcode::djn, opcode::seq /* CMP */, opcode::slt, opcode::spl, opcode::dat, opcode::jmp,
    opcode::seq, opcode::sne, opcode::nop, opcode::ldp, opcode::stp};
inline constexpr modifier modname_code[] = {modifier::a, modifier::b, modifier::ab, modifier::ba,
                                             modifier::f, modifier::x, modifier::i};
inline constexpr mode addr_sym_code[] = {mode::immediate, mode::direct, mode::b_indirect, mode::b_predec,
                                         mode::b_postinc, mode::a_indirect, mode::a_predec, mode::a_postinc};
static_assert(std::size(modname_code) + 1 == std::size(modname));
static_assert(std::size(addr_sym_code) == addr_sym.size());

// Opcode numbers of the pseudo-instructions and the count of real opcodes.
inline constexpr std::uint32_t op_org = 19, op_end = 20, op_pin = 21, op_none = 22;
inline constexpr std::uint32_t insn_opcodes = 19;
inline constexpr std::uint32_t mod_none = 7;
static_assert(std::size(opname_code) == insn_opcodes);

// Token classes returned by get_token.
enum token_class : std::uint8_t {
  tok_end = 0,       // only white space left
  tok_mode = 1,      // one of addr_sym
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

// Upper-cases the letters a-z of a NUL-terminated text in place.
void to_upper(char* text);

// First index at or after pos that is not white space.
std::size_t skip_space(const char* text, std::size_t pos);

// Index of c in set, or the length of set when absent.
std::size_t ch_in_set(char c, std::string_view set);

// Position of text in a name table (exact, case-sensitive), or the position of
// the table's terminating empty entry.
template <std::size_t N>
constexpr std::size_t str_in_set(std::string_view text, const std::string_view (&table)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (table[i] == text) return i;
  }
  return N - 1;
}

// The text of a NUL-terminated buffer, never read past its last character.
std::string_view text_view(const text_buf_t& buf);

// Replaces the buffer's text with text; false (and the buffer left unchanged)
// when text is longer than 255 characters.
[[nodiscard]] bool text_assign(text_buf_t& buf, std::string_view text);

// Appends more to the buffer's text; false (and the buffer left unchanged) when
// the result would be longer than 255 characters.
[[nodiscard]] bool text_append(text_buf_t& buf, std::string_view more);

}  // namespace skirmond
