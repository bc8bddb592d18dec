#include "assembler/automaton.h"

#include <string>

#include "assembler/bounds.h"
#include "assembler/diag.h"
#include "assembler/symbol.h"

namespace skirmond {

namespace {

// The consistency check for a text symbol without text, by state.
internal_check empty_text_check(parse_state state) {
  switch (state) {
    case parse_state::after_opcode: return internal_check::empty_text_after_opcode;
    case parse_state::a_term: return internal_check::empty_text_a_term;
    case parse_state::a_expr: return internal_check::empty_text_a_expr;
    case parse_state::b_term: return internal_check::empty_text_b_term;
    default: return internal_check::empty_text_b_expr;
  }
}

constexpr bool in_expression(parse_state state) { return state == parse_state::a_expr || state == parse_state::b_expr; }

constexpr bool a_side(parse_state state) { return state <= parse_state::a_expr; }

modifier default_modifier(opcode op, bool a_immediate, bool b_immediate) {
  switch (op) {
    case opcode::mov: case opcode::seq: case opcode::sne:
      return a_immediate ? modifier::ab : b_immediate ? modifier::b : modifier::i;
    case opcode::add: case opcode::sub: case opcode::mul: case opcode::div: case opcode::mod:
      return a_immediate ? modifier::ab : b_immediate ? modifier::b : modifier::f;
    case opcode::slt: case opcode::ldp: case opcode::stp:
      return a_immediate ? modifier::ab : modifier::b;
    case opcode::dat: case opcode::nop:
      return modifier::f;
    default:
      return modifier::b;
  }
}

}  // namespace

automaton_t::automaton_t(reporter_t& report, symbol_table_t& symbols, work_budget_t& work)
    : report_(report), symbols_(symbols), work_(work) {}

void automaton_t::parse(const line_t& at, std::uint32_t insn_index, parsed_line_t& line) {
  at_ = &at;
  line_ = &line;
  insn_index_ = insn_index;
  (void)nested(at.text.c_str(), parse_state::opcode);
}

// A run over a text, within the nesting bound; returns the state it stopped in.
parse_state automaton_t::nested(const char* text, parse_state state) {
  if (depth_ >= max_substitution_depth) {
    report_.report(bufferOverflowErr, at_);
    return state;
  }
  ++depth_;
  state = run(text, state);
  --depth_;
  return state;
}

// Appends the token to an operand text, a number with a trailing blank so that
// two numbers never run together. False after a buffer overflow.
bool automaton_t::append_operand(text_buf_t& operand, bool number) {
  line_->complete = true;
  std::string piece(token_text_);
  if (number) piece.push_back(' ');
  if (piece.size() >= text_size || !text_append(operand, piece)) {
    report_.report(bufferOverflowErr, at_);
    return false;
  }
  return true;
}

parse_state automaton_t::run(const char* text, parse_state state) {
  std::size_t pos = 0;
  for (;;) {
    if (!work_.charge(report_, at_)) return state;
    if (!in_expression(state)) line_->complete = false;
    const std::size_t token_at = pos;
    const std::uint8_t cls = next_token(text, pos, token_, token_text_);
    step_t step;
    if (state == parse_state::opcode) {
      step = on_opcode(cls, state);
    } else if (cls == tok_end) {
      step = step_t::stop;
    } else if (state == parse_state::modifier) {
      step = on_modifier(cls, state);
    } else if (cls == tok_symbol) {
      step = on_symbol(state, pos, token_at);
      if (work_.exhausted()) return state;
    } else if (!in_expression(state)) {
      step = on_term(cls, state, pos, token_at);
    } else {
      step = on_expression(cls, state);
    }
    if (step == step_t::stop) return state;
  }
}

// The first word: an opcode, or ORG, END or PIN, which take neither modifier
// nor mode and read their one argument as the B operand.
automaton_t::step_t automaton_t::on_opcode(std::uint8_t cls, parse_state& state) {
  if (cls != tok_symbol) {
    report_.report(missingErr, at_, "opcode");
    return step_t::stop;
  }
  to_upper(token_);
  line_->word = find_op_word(token_text_);
  if (!line_->word) report_.internal_error(internal_check::line_without_opcode);
  state = line_->word->is_instruction() ? parse_state::after_opcode : parse_state::b_expr;
  return step_t::next;
}

automaton_t::step_t automaton_t::on_modifier(std::uint8_t cls, parse_state& state) {
  if (cls == tok_symbol) {
    to_upper(token_);
    line_->mod = find_modifier(token_text_);
    if (line_->mod) {
      state = parse_state::a_term;
      return step_t::next;
    }
  }
  report_.report(missingErr, at_, "modifier");
  return step_t::stop;
}

// A name after the opcode: a symbol defined by now is read in place of its
// name; any other single letter is a register of the evaluator.
automaton_t::step_t automaton_t::on_symbol(parse_state& state, std::size_t& pos, std::size_t token_at) {
  if (symbol_t* sym = symbols_.lookup(token_text_); sym != nullptr) {
    if (sym->in_use) {
      report_.report(recursiveErr, at_, token_text_);
      return step_t::stop;
    }
    std::string offset;
    const char* sub;
    if (sym->kind == symbol_kind::text) {
      if (sym->text.head == nullptr) report_.internal_error(empty_text_check(state));
      sub = sym->text.head->text.c_str();
    } else {
      // A label stands for its offset from this instruction, except as the
      // argument of ORG, END and PIN, where it is an absolute index.
      const bool absolute = state == parse_state::b_expr && !line_->word->is_instruction();
      offset = std::to_string(absolute ? static_cast<std::int64_t>(sym->value)
                                       : static_cast<std::int64_t>(sym->value) - insn_index_);
      sub = offset.c_str();
    }
    sym->in_use = true;
    const parse_state ended = nested(sub, state);
    sym->in_use = false;
    if (state != parse_state::b_expr) state = ended;
    return step_t::next;
  }
  if (token_text_.size() != 1) {
    report_.report(undefinedSymErr, at_, token_text_);
    return step_t::stop;
  }
  if (state == parse_state::after_opcode || state == parse_state::a_term) {
    state = parse_state::a_expr;
    pos = token_at;
  } else if (state == parse_state::b_term) {
    state = parse_state::b_expr;
    pos = token_at;
  } else if (!append_operand(a_side(state) ? line_->a_text : line_->b_text, false)) {
    return step_t::stop;
  }
  return step_t::next;
}

// The start of an operand (or, after the opcode, a modifier): a mode
// character, or the expression itself.
automaton_t::step_t automaton_t::on_term(std::uint8_t cls, parse_state& state, std::size_t& pos,
                                         std::size_t token_at) {
  const bool b_term = state == parse_state::b_term;
  if (cls == tok_mode) {
    (b_term ? line_->b_mode : line_->a_mode) = *find_mode(token_[0]);
    state = b_term ? parse_state::b_expr : parse_state::a_expr;
    return step_t::next;
  }
  if (cls == tok_operator || cls == tok_number) {
    state = b_term ? parse_state::b_expr : parse_state::a_expr;
    pos = token_at;
    return step_t::next;
  }
  if (state == parse_state::after_opcode) {
    if (cls == tok_dot) {
      state = parse_state::modifier;
      return step_t::next;
    }
    report_.report(improperPlaceErr, at_, token_text_);
  } else {
    report_.report(missingErr, at_, b_term ? "B-term" : "A-term");
  }
  return step_t::stop;
}

// Inside an expression: numbers and operators (the mode characters < > and *
// among them) make up the operand text; a comma ends the A operand.
automaton_t::step_t automaton_t::on_expression(std::uint8_t cls, parse_state& state) {
  if (cls == tok_comma && state == parse_state::a_expr) {
    state = parse_state::b_term;
    return step_t::next;
  }
  const char c = token_[0];
  const bool operator_mode = cls == tok_mode && (c == '<' || c == '>' || c == '*');
  if (cls == tok_operator || cls == tok_number || operator_mode) {
    (void)append_operand(a_side(state) ? line_->a_text : line_->b_text, cls == tok_number);
    return step_t::next;
  }
  report_.report(improperPlaceErr, at_, token_text_);
  return step_t::stop;
}

void automaton_t::complete(parsed_line_t& line, bool reported) const {
  const op_word_t& word = *line.word;
  if (!line.complete && !reported) {
    report_.report(syntaxErr, at_);
  } else if (line.b_text[0] == '\0') {
    if (word.op == opcode::dat) {
      line.b_mode = line.a_mode;
      line.b_text = line.a_text;
      line.a_mode = mode::immediate;
      (void)text_assign(line.a_text, "0");
    } else if (word.op == opcode::spl || word.op == opcode::jmp || word.op == opcode::nop) {
      line.b_mode = mode::direct;
      (void)text_assign(line.b_text, "0");
    } else {
      report_.report(incompleteOpErr, at_, word.spelling);
    }
  }
  if (!line.mod) line.mod = default_modifier(word.op, line.a_mode == mode::immediate, line.b_mode == mode::immediate);
}

}  // namespace skirmond
