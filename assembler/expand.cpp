#include "assembler/expand.h"

#include <cstdio>
#include <string>

#include "assembler/diag.h"
#include "assembler/encode.h"
#include "assembler/expr.h"
#include "assembler/symbol.h"
#include "assembler/token.h"

namespace skirmond {

namespace {

std::int32_t overflow(asm_state_t& as) {
  asm_report(as, bufferOverflowErr, as.cur_line);
  return expand_dropped;
}

std::string counter_text(std::uint16_t value) {
  char num[16];
  std::snprintf(num, sizeof num, "%02u", static_cast<unsigned>(value));
  return num;
}

// The ;assert condition after the keyword: expanded as operands, evaluated,
// and checked against zero.
void check_assert(asm_state_t& as, const char* rest, text_buf_t& out) {
  (void)expand_text(as, rest, out, mode_operands);
  if (as.work_exhausted) return;
  std::int32_t value = 0;
  const std::int32_t status = eval_expr(as, out.data(), value);
  if (status < 0) {
    asm_report(as, invalidAssertErr, as.cur_line);
    return;
  }
  if (status == eval_overflow) asm_report(as, overflowErr, as.cur_line);
  as.assert_missing = 0;
  if (value == 0) asm_report(as, assertionFailErr, as.cur_line);
}

// A text symbol named by the pending labels: the rest of this line, then the
// rest of every following line that begins with EQU.
void define_text(asm_state_t& as, const char* rest) {
  if (as.pending_label_count == 0) {
    asm_report(as, illegalAppendErr, as.cur_line);
    return;
  }
  symbol_t* sym = sym_define_text_from_pending(as);
  sym_add_text_line(as, *sym, rest, as.cur_line->src);
  while (as.cur_line->next != nullptr && charge_work(as)) {
    line_t* next = as.cur_line->next;
    std::size_t pos = 0;
    if (get_token(next->text.c_str(), pos, as.token.data()) != tok_symbol) break;
    to_upper(as.token.data());
    if (text_view(as.token) != "EQU") break;
    as.cur_line = next;
    sym_add_text_line(as, *sym, next->text.c_str() + pos, next->src);
  }
}

// Substitutes a text symbol where its name stood: its first text line continues
// the line being built, every further line starts a line of its own. Returns
// the mode the last text line ended in.
std::int32_t expand_text(asm_state_t& as, symbol_t& sym, bool blank_after, text_buf_t& out, std::int32_t mode) {
  line_t* const outer = as.cur_line;
  sym.in_use = 1;
  std::int32_t result = mode;
  if (line_t* first = sym.text.head; first != nullptr) {
    // A predefined symbol's text has no source line of its own: what it raises
    // belongs to the line that used the symbol.
    if (first->src != nullptr) as.cur_line = first;
    result = expand_text(as, first->text.c_str(), out, mode);
    line_t* at = first->src != nullptr ? as.cur_line : first;
    while (at->next != nullptr && as.keep_going) {
      if (as.for_skip_depth == 0 && result == expand_emit) emit_line(as, text_view(out), at->src);
      at = at->next;
      as.cur_line = at;
      out[0] = '\0';
      result = expand_text(as, at->text.c_str(), out, mode_start);
      at = as.cur_line;
    }
  }
  as.cur_line = outer;
  if (blank_after) (void)text_append(out, " ");
  sym.in_use = 0;
  return result;
}

// A FOR line in the label position: the newest pending label names the
// counter, the block up to its ROF is repeated count times (or skipped when
// the count is not positive). Leaves cur_line on the block's ROF line.
std::int32_t for_block(asm_state_t& as, const char* rest, text_buf_t& out) {
  name_t* counter_name = sym_pop_pending(as);
  sym_bind_pending(as, static_cast<std::uint16_t>(as.insn_count));

  out[0] = '\0';
  (void)expand_text(as, rest, out, mode_operands);
  if (as.work_exhausted) return expand_for;
  std::int32_t count = 0;
  const std::int32_t status = eval_expr(as, out.data(), count);
  if (status < 0) {
    asm_report(as, status == eval_div_zero ? divZeroErr : badExprErr, as.cur_line);
    return expand_for;
  }
  if (status == eval_overflow) asm_report(as, overflowErr, as.cur_line);
  if (count > max_for_count) {
    asm_report(as, badExprErr, as.cur_line);
    return expand_for;
  }
  if (count <= 0) {
    ++as.for_skip_depth;
    return expand_for;
  }

  symbol_t* counter = sym_add_counter(as, counter_name);
  line_t* const for_line = as.cur_line;
  // The iteration runs in a wide variable: a 16-bit counter would never pass 65535.
  for (std::int32_t i = 1; i <= count && as.keep_going; ++i) {
    counter->value = static_cast<std::uint16_t>(i);
    for (line_t* line = for_line->next;; line = as.cur_line->next) {
      if (line == nullptr) {
        asm_report(as, unclosedROFErr, nullptr);
        as.keep_going = 0;
        break;
      }
      as.cur_line = line;
      out[0] = '\0';
      const std::int32_t result = expand_text(as, line->text.c_str(), out, mode_start);
      if (result == expand_emit) emit_line(as, text_view(out), line->src);
      if (result == expand_rof || !as.keep_going) break;
    }
  }
  sym_remove_innermost_counter(as);
  return expand_for;
}

// One line (or the rest of one) from mode on. Each token either ends the call
// or lets the scan go on over the rest of the text in a new mode; only EQU
// texts, FOR blocks and the operands of an opcode nest.
std::int32_t expand_rest(asm_state_t& as, const char* text, text_buf_t& out, std::int32_t mode) {
  char* const token = as.token.data();
  std::size_t pos = 0;
  for (;;) {
    if (!charge_work(as)) return expand_dropped;
    const std::uint8_t cls = get_token(text, pos, token);
    const bool label_position = mode <= mode_labels;

    if (cls == tok_end) return mode;
    if (cls == tok_comment) {
      if (mode == mode_start && as.for_skip_depth == 0 && get_token(text, pos, token) == tok_symbol) {
        to_upper(token);
        if (text_view(as.token) == swname[0]) check_assert(as, text + pos, out);
      }
      return mode;
    }
    if (cls != tok_symbol) {
      if (as.for_skip_depth > 0) return 0;
      if (label_position) {
        asm_report(as, tokenErr, as.cur_line, text_view(as.token));
        return expand_dropped;
      }
      if (!text_append(out, text_view(as.token))) return overflow(as);
      continue;
    }

    (void)text_assign(as.a_text, text_view(as.token));
    to_upper(as.a_text.data());
    const std::string_view upper = text_view(as.a_text);

    if (upper == "ROF") {
      if (as.for_skip_depth > 0) {
        --as.for_skip_depth;
        return expand_dropped;
      }
      if (label_position) return expand_rof;
      asm_report(as, improperPlaceErr, as.cur_line, text_view(as.token));
      return expand_dropped;
    }
    if (upper == "FOR") {
      if (as.for_skip_depth > 0) {
        ++as.for_skip_depth;
        return expand_dropped;
      }
      if (!label_position) {
        asm_report(as, improperPlaceErr, as.cur_line, text_view(as.token));
        return expand_dropped;
      }
      return for_block(as, text + pos, out);
    }
    if (text_view(as.token) == "CURLINE") {
      if (as.for_skip_depth > 0) return 0;
      if (label_position) {
        asm_report(as, CURLINEErr, as.cur_line, CURLINEErr.text);
        return expand_dropped;
      }
      std::string number = std::to_string(as.insn_count);
      if (is_space(text[pos])) number.push_back(' ');
      if (!text_append(out, number)) return overflow(as);
      continue;
    }
    if (upper == "EQU") {
      if (as.for_skip_depth > 0) return 0;
      if (!label_position) {
        asm_report(as, improperPlaceErr, as.cur_line, text_view(as.token));
        return expand_dropped;
      }
      define_text(as, text + pos);
      return expand_equ;
    }
    if (const std::size_t op = str_in_set(upper, opname); op < op_none) {
      as.cur_opcode = static_cast<std::uint32_t>(op);
      if (as.for_skip_depth > 0) return 0;
      if (!label_position) {
        asm_report(as, improperPlaceErr, as.cur_line, text_view(as.token));
        return expand_dropped;
      }
      // The opcode in upper case and whatever is glued to it (a modifier).
      std::string head(upper);
      while (text[pos] != '\0' && !is_space(text[pos])) head.push_back(text[pos++]);
      if (is_space(text[pos])) head.push_back(' ');
      if (!text_append(out, head)) return overflow(as);
      if (expand_text(as, text + pos, out, op < insn_opcodes ? mode_operands : mode_argument) == expand_dropped) {
        return expand_dropped;
      }
      sym_bind_pending(as, static_cast<std::uint16_t>(as.insn_count));
      if (op < insn_opcodes) {
        ++as.insn_count;
        // Far past the length limit the rest cannot matter: the warrior is refused.
        if (as.insn_count >= insn_limit(as) + insn_overrun_margin) as.keep_going = 0;
      }
      if (op == op_end) as.keep_going = 0;
      return expand_emit;
    }

    // Any other symbol. In a skipped block only FOR and ROF after labels count.
    if (as.for_skip_depth > 0) {
      mode = mode_start;
      continue;
    }
    std::string name(text_view(as.token));
    bool failed = false;
    while (text[pos] == '&' && is_letter(text[pos + 1])) {
      ++pos;
      (void)get_token(text, pos, token);
      if (failed) break;
      const symbol_t* part = sym_lookup(as, text_view(as.token));
      if (part != nullptr && part->kind == sym_counter) {
        const std::string number = counter_text(part->value);
        if (name.size() + number.size() >= text_size) {
          asm_report(as, bufferOverflowErr, as.cur_line);
        } else {
          name += number;
        }
      } else {
        asm_report(as, concatErr, as.cur_line, text_view(as.token));
        failed = true;
      }
    }

    symbol_t* sym = sym_lookup(as, name);
    if (sym != nullptr && sym->kind == sym_text) {
      if (sym->in_use) {
        asm_report(as, recursiveErr, as.cur_line, name);
        return expand_dropped;
      }
      mode = expand_text(as, *sym, is_space(text[pos]), out, mode);
      continue;
    }
    if (sym != nullptr) {
      if (label_position) {
        asm_report(as, redefinitionErr, as.cur_line, name);
        return expand_dropped;
      }
      std::string number;
      if (sym->kind == sym_counter) {
        number = counter_text(sym->value);
      } else if (mode == mode_argument) {
        number = std::to_string(sym->value);
      } else {
        number = std::to_string(static_cast<std::int64_t>(sym->value) - static_cast<std::int64_t>(as.insn_count));
      }
      if (!text_append(out, number)) return overflow(as);
      if (is_space(text[pos])) (void)text_append(out, " ");
      continue;
    }
    if (label_position) {
      if (as.pending_label_count >= max_pending_labels) {
        asm_report(as, tooManyLabelsErr, as.cur_line, name);
      } else {
        sym_push_pending(as, name);
      }
      if (text[pos] == ':') ++pos;
      mode = mode_labels;
      continue;
    }
    // Not defined yet: a forward reference or a register, left to the automaton.
    if (is_space(text[pos])) name.push_back(' ');
    if (!text_append(out, name)) return overflow(as);
  }
}

}  // namespace

std::int32_t expand_text(asm_state_t& as, const char* text, text_buf_t& out, std::int32_t mode) {
  if (as.expand_depth >= max_expansion_depth) return overflow(as);
  ++as.expand_depth;
  const std::int32_t result = expand_rest(as, text, out, mode);
  --as.expand_depth;
  return result;
}

void emit_line(asm_state_t& as, std::string_view text, const src_line_t* src) {
  line_append(as, as.lines[as.list_index], text, src);
}

bool charge_work(asm_state_t& as) {
  if (as.work_exhausted) return false;
  if (++as.work_done <= base_assembly_work + work_per_instruction * insn_limit(as)) return true;
  as.work_exhausted = 1;
  as.keep_going = 0;
  asm_report(as, bufferOverflowErr, as.cur_line);
  return false;
}

}  // namespace skirmond
