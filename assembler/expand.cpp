#include "assembler/expand.h"

#include <cstdio>
#include <string>

#include "assembler/bounds.h"
#include "assembler/diag.h"
#include "assembler/expr.h"
#include "assembler/symbol.h"
#include "assembler/token.h"

namespace skirmond {

namespace {

// A line or text that ended other than open leaves the rest of the line it
// was substituted into read in one position: after a drop as after labels,
// after a word of a skipped block as at the start, after anything handled as
// operands.
constexpr scan_t finished(line_outcome outcome) {
  switch (outcome) {
    case line_outcome::dropped: return {outcome, position::labels};
    case line_outcome::skipped: return {outcome, position::start};
    default: return {outcome, position::operands};
  }
}

constexpr bool label_position(scan_t scan) { return scan.at == position::start || scan.at == position::labels; }

std::string counter_text(std::uint16_t value) {
  char num[16];
  std::snprintf(num, sizeof num, "%02u", static_cast<unsigned>(value));
  return num;
}

}  // namespace

expander_t::expander_t(reporter_t& report, symbol_table_t& symbols, evaluator_t& evaluator, work_budget_t& work,
                       const settings_t& settings)
    : report_(report), symbols_(symbols), evaluator_(evaluator), work_(work), settings_(settings) {}

void expander_t::run(const line_list_t& source, expansion_t& out) {
  out_ = &out;
  text_buf_t line_out{};
  for (cur_line_ = source.head; cur_line_ != nullptr; cur_line_ = cur_line_->next) {
    line_out[0] = '\0';
    const scan_t result = expand(cur_line_->text.c_str(), line_out, {});
    if (result.outcome == line_outcome::emit) {
      emit(text_view(line_out), cur_line_->src);
    } else if (result.outcome == line_outcome::rof) {
      report_.report(unopenedFORErr, cur_line_);
    }
    if (!keep_going_) break;
  }
}

void expander_t::emit(std::string_view text, const src_line_t* src) { line_append(out_->pool, out_->lines, text, src); }

bool expander_t::charge() {
  if (work_.exhausted()) return false;
  if (work_.charge(report_, cur_line_)) return true;
  keep_going_ = false;
  return false;
}

expander_t::step_t expander_t::overflow() {
  report_.report(bufferOverflowErr, cur_line_);
  return {true, finished(line_outcome::dropped)};
}

expander_t::step_t expander_t::improper_place() {
  report_.report(improperPlaceErr, cur_line_, token_text_);
  return {true, finished(line_outcome::dropped)};
}

scan_t expander_t::expand(const char* text, text_buf_t& out, scan_t scan) {
  if (depth_ >= max_expansion_depth) return overflow().scan;
  ++depth_;
  const scan_t result = scan_line(text, out, scan);
  --depth_;
  return result;
}

// One line (or the rest of one) from scan on. Each token either ends the call
// or lets the scan go on over the rest of the text; only EQU texts, FOR
// blocks and the operands of an opcode nest.
scan_t expander_t::scan_line(const char* text, text_buf_t& out, scan_t scan) {
  std::size_t pos = 0;
  for (;;) {
    if (!charge()) return finished(line_outcome::dropped);
    const std::uint8_t cls = next_token(text, pos, token_, token_text_);
    if (cls == tok_end) return scan;
    if (cls == tok_comment) {
      on_comment(text, pos, out, scan);
      return scan;
    }
    const step_t step = cls == tok_symbol ? on_symbol(text, pos, out, scan) : on_other_token(out, scan);
    if (step.stop) return step.scan;
    scan = step.scan;
  }
}

// A comment ends the line; at the start of a line outside a skipped block it
// may be an ;assert line.
void expander_t::on_comment(const char* text, std::size_t pos, text_buf_t& out, scan_t scan) {
  if (scan.at != position::start || for_skip_depth_ != 0) return;
  if (next_token(text, pos, token_, token_text_) != tok_symbol) return;
  to_upper(token_);
  if (token_text_ == "ASSERT") check_assert(text + pos, out);
}

// Numbers and operators go into the operands as they are.
expander_t::step_t expander_t::on_other_token(text_buf_t& out, scan_t scan) {
  if (for_skip_depth_ > 0) return {true, finished(line_outcome::skipped)};
  if (label_position(scan)) {
    report_.report(tokenErr, cur_line_, token_text_);
    return {true, finished(line_outcome::dropped)};
  }
  if (!text_append(out, token_text_)) return overflow();
  return {false, scan};
}

// The keywords, then the opcodes, then every other name. In a skipped block
// only FOR and ROF count, and they only for the nesting.
expander_t::step_t expander_t::on_symbol(const char* text, std::size_t& pos, text_buf_t& out, scan_t scan) {
  (void)text_assign(word_, token_text_);
  to_upper(word_.data());
  const std::string_view upper(word_.data(), token_text_.size());
  const bool skipping = for_skip_depth_ > 0;

  if (upper == "ROF") {
    if (skipping) {
      --for_skip_depth_;
      return {true, finished(line_outcome::dropped)};
    }
    if (label_position(scan)) return {true, finished(line_outcome::rof)};
    return improper_place();
  }
  if (upper == "FOR") {
    if (skipping) {
      ++for_skip_depth_;
      return {true, finished(line_outcome::dropped)};
    }
    if (!label_position(scan)) return improper_place();
    return {true, for_block(text + pos, out)};
  }
  // CURLINE is matched as written.
  if (token_text_ == "CURLINE") {
    if (skipping) return {true, finished(line_outcome::skipped)};
    if (label_position(scan)) {
      report_.report(CURLINEErr, cur_line_);
      return {true, finished(line_outcome::dropped)};
    }
    std::string number = std::to_string(out_->insn_count);
    if (is_space(text[pos])) number.push_back(' ');
    if (!text_append(out, number)) return overflow();
    return {false, scan};
  }
  if (upper == "EQU") {
    if (skipping) return {true, finished(line_outcome::skipped)};
    if (!label_position(scan)) return improper_place();
    define_text(text + pos);
    return {true, finished(line_outcome::equ)};
  }
  if (const std::optional<op_word_t> word = find_op_word(upper)) {
    out_->last_op_word = word;
    if (skipping) return {true, finished(line_outcome::skipped)};
    if (!label_position(scan)) return improper_place();
    return on_opcode(word->is_instruction(), word->pseudo == pseudo_op::end, text, pos, out);
  }
  if (skipping) return {false, {}};
  return on_name(text, pos, out, scan);
}

// An opcode in the label position starts the instruction: the word in upper
// case with whatever is glued to it (a modifier), then its operands. The
// pending labels name it.
expander_t::step_t expander_t::on_opcode(bool instruction, bool end, const char* text, std::size_t& pos,
                                         text_buf_t& out) {
  std::string head(word_.data(), token_text_.size());
  while (text[pos] != '\0' && !is_space(text[pos])) head.push_back(text[pos++]);
  if (is_space(text[pos])) head.push_back(' ');
  if (!text_append(out, head)) return overflow();
  const scan_t operands{line_outcome::open, instruction ? position::operands : position::argument};
  if (expand(text + pos, out, operands).outcome == line_outcome::dropped) {
    return {true, finished(line_outcome::dropped)};
  }
  symbols_.bind_pending(static_cast<std::uint16_t>(out_->insn_count));
  if (instruction) {
    ++out_->insn_count;
    // Far past the length limit the rest cannot matter: the warrior is refused.
    if (out_->insn_count >= insn_limit(settings_) + insn_overrun_margin) keep_going_ = false;
  }
  if (end) keep_going_ = false;
  return {true, finished(line_outcome::emit)};
}

// The name at the token with its concatenations: each &counter appends the
// counter's value in two digits at least.
std::string expander_t::concatenated_name(const char* text, std::size_t& pos) {
  std::string name(token_text_);
  bool failed = false;
  while (text[pos] == '&' && is_letter(text[pos + 1])) {
    ++pos;
    (void)next_token(text, pos, token_, token_text_);
    if (failed) break;
    const symbol_t* part = symbols_.lookup(token_text_);
    if (part != nullptr && part->kind == symbol_kind::counter) {
      const std::string number = counter_text(part->value);
      if (name.size() + number.size() >= text_size) {
        report_.report(bufferOverflowErr, cur_line_);
      } else {
        name += number;
      }
    } else {
      report_.report(concatErr, cur_line_, token_text_);
      failed = true;
    }
  }
  return name;
}

// Any other name, with its concatenations: a text symbol is substituted, a
// label or counter stands for its value, and an unknown name is a new label
// in the label position or a forward reference (or register) left to the
// automaton.
expander_t::step_t expander_t::on_name(const char* text, std::size_t& pos, text_buf_t& out, scan_t scan) {
  std::string name = concatenated_name(text, pos);
  symbol_t* sym = symbols_.lookup(name);
  if (sym != nullptr && sym->kind == symbol_kind::text) {
    if (sym->in_use) {
      report_.report(recursiveErr, cur_line_, name);
      return {true, finished(line_outcome::dropped)};
    }
    return {false, substitute(*sym, is_space(text[pos]), out, scan)};
  }
  if (sym != nullptr) {
    if (label_position(scan)) {
      report_.report(redefinitionErr, cur_line_, name);
      return {true, finished(line_outcome::dropped)};
    }
    std::string number;
    if (sym->kind == symbol_kind::counter) {
      number = counter_text(sym->value);
    } else if (scan.at == position::argument) {
      number = std::to_string(sym->value);
    } else {
      number = std::to_string(static_cast<std::int64_t>(sym->value) - static_cast<std::int64_t>(out_->insn_count));
    }
    if (!text_append(out, number)) return overflow();
    if (is_space(text[pos])) (void)text_append(out, " ");
    return {false, scan};
  }
  if (label_position(scan)) {
    if (symbols_.pending_count() >= max_pending_labels) {
      report_.report(tooManyLabelsErr, cur_line_, name);
    } else {
      symbols_.push_pending(name);
    }
    if (text[pos] == ':') ++pos;
    return {false, {line_outcome::open, position::labels}};
  }
  if (is_space(text[pos])) name.push_back(' ');
  if (!text_append(out, name)) return overflow();
  return {false, scan};
}

// Substitutes a text symbol where its name stood: its first text line continues
// the line being built, every further line starts a line of its own. Returns
// how the last text line ended.
scan_t expander_t::substitute(symbol_t& sym, bool blank_after, text_buf_t& out, scan_t scan) {
  line_t* const outer = cur_line_;
  sym.in_use = true;
  scan_t result = scan;
  if (line_t* first = sym.text.head; first != nullptr) {
    // A predefined symbol's text has no source line of its own: what it raises
    // belongs to the line that used the symbol.
    if (first->src != nullptr) cur_line_ = first;
    result = expand(first->text.c_str(), out, scan);
    line_t* at = first->src != nullptr ? cur_line_ : first;
    while (at->next != nullptr && keep_going_) {
      if (for_skip_depth_ == 0 && result.outcome == line_outcome::emit) emit(text_view(out), at->src);
      at = at->next;
      cur_line_ = at;
      out[0] = '\0';
      result = expand(at->text.c_str(), out, {});
      at = cur_line_;
    }
  }
  cur_line_ = outer;
  if (blank_after) (void)text_append(out, " ");
  sym.in_use = false;
  return result;
}

// A FOR line in the label position: the newest pending label names the
// counter, the block up to its ROF is repeated count times (or skipped when
// the count is not positive). Leaves cur_line_ on the block's ROF line.
scan_t expander_t::for_block(const char* rest, text_buf_t& out) {
  constexpr scan_t handled = finished(line_outcome::for_block);
  name_t* counter_name = symbols_.pop_pending();
  symbols_.bind_pending(static_cast<std::uint16_t>(out_->insn_count));

  out[0] = '\0';
  (void)expand(rest, out, {line_outcome::open, position::operands});
  if (work_.exhausted()) return handled;
  std::int32_t count = 0;
  const eval_status status = eval_expr(evaluator_, out.data(), count);
  if (eval_failed(status)) {
    report_.report(status == eval_div_zero ? divZeroErr : badExprErr, cur_line_);
    return handled;
  }
  if (status == eval_overflow) report_.report(overflowErr, cur_line_);
  if (count > max_for_count) {
    report_.report(badExprErr, cur_line_);
    return handled;
  }
  if (count <= 0) {
    ++for_skip_depth_;
    return handled;
  }

  symbol_t* counter = symbols_.add_counter(counter_name);
  line_t* const for_line = cur_line_;
  // The iteration runs in a wide variable: a 16-bit counter would never pass 65535.
  for (std::int32_t i = 1; i <= count && keep_going_; ++i) {
    counter->value = static_cast<std::uint16_t>(i);
    for (line_t* line = for_line->next;; line = cur_line_->next) {
      if (line == nullptr) {
        report_.report(unclosedROFErr, nullptr);
        keep_going_ = false;
        break;
      }
      cur_line_ = line;
      out[0] = '\0';
      const scan_t result = expand(line->text.c_str(), out, {});
      if (result.outcome == line_outcome::emit) emit(text_view(out), line->src);
      if (result.outcome == line_outcome::rof || !keep_going_) break;
    }
  }
  symbols_.remove_innermost_counter();
  return handled;
}

// A text symbol named by the pending labels: the rest of this line, then the
// rest of every following line that begins with EQU.
void expander_t::define_text(const char* rest) {
  if (symbols_.pending_count() == 0) {
    report_.report(illegalAppendErr, cur_line_);
    return;
  }
  symbol_t* sym = symbols_.define_text_from_pending();
  symbols_.add_text_line(*sym, rest, cur_line_->src);
  while (cur_line_->next != nullptr && charge()) {
    line_t* next = cur_line_->next;
    std::size_t pos = 0;
    if (next_token(next->text.c_str(), pos, token_, token_text_) != tok_symbol) break;
    to_upper(token_);
    if (token_text_ != "EQU") break;
    cur_line_ = next;
    symbols_.add_text_line(*sym, next->text.c_str() + pos, next->src);
  }
}

// The ;assert condition after the keyword: expanded as operands, evaluated,
// and checked against zero.
void expander_t::check_assert(const char* rest, text_buf_t& out) {
  (void)expand(rest, out, {line_outcome::open, position::operands});
  if (work_.exhausted()) return;
  std::int32_t value = 0;
  const eval_status status = eval_expr(evaluator_, out.data(), value);
  if (eval_failed(status)) {
    report_.report(invalidAssertErr, cur_line_);
    return;
  }
  if (status == eval_overflow) report_.report(overflowErr, cur_line_);
  out_->assert_seen = true;
  if (value == 0) report_.report(assertionFailErr, cur_line_);
}

}  // namespace skirmond
