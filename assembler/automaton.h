// The instruction automaton: parses one expanded line into its opcode word,
// modifier, addressing modes and operand texts, resolving forward
// references, EQU names defined later and registers; and the rules that
// complete a parsed line.
#pragma once

#include <cstdint>
#include <optional>

#include "assembler/lines.h"
#include "assembler/token.h"
#include "core/isa.h"

namespace skirmond {

class reporter_t;
class symbol_table_t;
class work_budget_t;

// What the automaton makes of one line.
struct parsed_line_t {
  std::optional<op_word_t> word;
  std::optional<modifier> mod;  // none when the line gives none
  mode a_mode = mode::direct;
  mode b_mode = mode::direct;
  text_buf_t a_text{};  // the A operand's expression text (ORG, END and PIN: empty)
  text_buf_t b_text{};  // the B operand's, or the argument of ORG, END and PIN
  bool complete = false;  // the line ended inside an operand expression
};

// The automaton's states, in the order a line passes them. The argument of
// ORG, END and PIN is read in b_expr.
enum class parse_state : std::uint8_t { opcode, after_opcode, modifier, a_term, a_expr, b_term, b_expr };

class automaton_t {
 public:
  automaton_t(reporter_t& report, symbol_table_t& symbols, work_budget_t& work);

  // Parses the text of at, instruction number insn_index, into a fresh line;
  // diagnostics name at.
  void parse(const line_t& at, std::uint32_t insn_index, parsed_line_t& line);

  // Completes a parsed instruction: Syntax error for an incomplete line
  // (unless the line already raised a report), the one-operand forms of DAT,
  // SPL, JMP and NOP, and the default modifier.
  void complete(parsed_line_t& line, bool reported) const;

 private:
  enum class step_t : std::uint8_t { next, stop };

  parse_state nested(const char* text, parse_state state);
  parse_state run(const char* text, parse_state state);
  step_t on_opcode(std::uint8_t cls, parse_state& state);
  step_t on_modifier(std::uint8_t cls, parse_state& state);
  step_t on_symbol(parse_state& state, std::size_t& pos, std::size_t token_at);
  step_t on_term(std::uint8_t cls, parse_state& state, std::size_t& pos, std::size_t token_at);
  step_t on_expression(std::uint8_t cls, parse_state& state);
  [[nodiscard]] bool append_operand(text_buf_t& operand, bool number);

  reporter_t& report_;
  symbol_table_t& symbols_;
  work_budget_t& work_;
  const line_t* at_ = nullptr;
  parsed_line_t* line_ = nullptr;
  std::uint32_t insn_index_ = 0;
  std::uint32_t depth_ = 0;
  char token_[text_size];  // the token last read, and its text
  std::string_view token_text_;
};

}  // namespace skirmond
