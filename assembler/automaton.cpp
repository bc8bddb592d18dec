/*
 * Parses one expanded line into opcode, modifier, addressing modes and operand texts, then fills
 * in what the line left out. automaton limits the nesting and hands over to run, a loop that reads
 * a token and moves between states. For a name in the symbol table, run calls automaton on the
 * replacement text and resumes in the state where that text ended. Nested runs share the token
 * buffer, operand texts, auto_state and line_complete through the context. complete_line has to
 * follow the parse, since it reads those results.
 */
#include "assembler/automaton.h"

#include <string>

#include "assembler/diag.h"
#include "assembler/expand.h"
#include "assembler/symbol.h"
#include "assembler/token.h"
#include "core/warrior.h"

namespace skirmond {

namespace {


// Opcode and modifier numbers the completion rules name.
enum : std::uint32_t {
  // The values are positions in opname, as found by str_in_set, so the order here has to follow
  // that table.
  op_mov = 0, op_add, op_sub, op_mul, op_div, op_mod, op_jmz, op_jmn, op_djn, op_cmp, op_slt,
  op_spl, op_dat, op_jmp, op_seq, op_sne, op_nop, op_ldp, op_stp,
};
enum : std::uint32_t { mod_a = 0, mod_b, mod_ab, mod_ba, mod_f, mod_x, mod_i };
// Pins the count only: op_stp is 18, which makes 19 instructions, and a changed order would still
// compile.
static_assert(op_stp + 1 == insn_opcodes);

// The logic-error numbers for a text group without text, by state.
int empty_text_error(std::int32_t state) {
  // run handles the opcode and modifier states before it looks up a symbol, so the default stands
  // for state_b_expr.
  switch (state) {
    case state_after_opcode: return 1407;
    case state_a_term: return 1472;
    case state_a_expr: return 1531;
    case state_b_term: return 1583;
    default: return 1639;
  }
}

// Appends the token to an operand text, a number with a trailing blank so that
// two numbers never run together. False after a buffer overflow.
bool append_operand(asm_state_t& as, text_buf_t& operand, bool number) {
  as.line_complete = 1;
  std::string piece(text_view(as.token));
  if (number) piece.push_back(' ');
  if (piece.size() >= text_size || !text_append(operand, piece)) {
    asm_report(as, bufferOverflowErr, as.cur_line);
    return false;
  }
  return true;
}

void run(asm_state_t& as, const char* text, std::int32_t state, asm_insn_t& slot) {
  char* const token = as.token.data();
  std::size_t pos = 0;
  for (;;) {
    if (!charge_work(as)) return;
    as.auto_state = state;
    // Cleared while a term is still awaited and set by append_operand: "mov 1," ends in
    // state_b_term with 0, which complete_line turns into a syntax error.
    if (state != state_a_expr && state != state_b_expr) as.line_complete = 0;
    const std::size_t token_at = pos;
    const std::uint8_t cls = get_token(text, pos, token);

    if (state == state_opcode) {
      if (cls != tok_symbol) {
        asm_report(as, missingErr, as.cur_line, "opcode");
        return;
      }
      to_upper(token);
      as.cur_opcode = static_cast<std::uint32_t>(str_in_set(text_view(as.token), opname));
      if (as.cur_opcode < insn_opcodes) {
        state = state_after_opcode;
      } else if (as.cur_opcode < op_none) {
        // ORG, END and PIN take neither modifier nor mode: one argument in b_text.
        state = state_b_expr;
      } else {
        asm_logic_error(as, 1373);
      }
      continue;
    }
    if (cls == tok_end) return;

    if (state == state_modifier) {
      if (cls == tok_symbol) {
        to_upper(token);
        as.cur_modifier = static_cast<std::uint32_t>(str_in_set(text_view(as.token), modname));
        if (as.cur_modifier < mod_none) {
          state = state_a_term;
          continue;
        }
      }
      asm_report(as, missingErr, as.cur_line, "modifier");
      return;
    }

    const bool a_side = state <= state_a_expr;
    if (cls == tok_symbol) {
      symbol_t* sym = sym_lookup(as, text_view(as.token));
      if (sym != nullptr) {
        // With a EQU b and b EQU a, the text of b names a while a is still marked, which ends the
        // cycle here.
        if (sym->in_use) {
          asm_report(as, recursiveErr, as.cur_line, text_view(as.token));
          return;
        }
        std::string offset;
        const char* sub;
        if (sym->kind == sym_text) {
          if (sym->text.head == nullptr) asm_logic_error(as, empty_text_error(state));
          sub = sym->text.head->text.c_str();
        } else {
          // A label stands for its offset from this instruction, except as the
          // argument of ORG, END and PIN, where it is an absolute index.
          const bool absolute = state == state_b_expr && as.cur_opcode >= op_org;
          // Signed arithmetic lets a backward label come out negative: value 3 at insn_count 5
          // gives "-2".
          offset = std::to_string(absolute ? static_cast<std::int64_t>(sym->value)
                                           : static_cast<std::int64_t>(sym->value) - as.insn_count);
          sub = offset.c_str();
        }
        sym->in_use = 1;
        // The nested run overwrites as.token, so the current token must not be used after this
        // call.
        automaton(as, sub, state, slot);
        sym->in_use = 0;
        if (as.work_exhausted) return;
        // A replacement text may span operands: "1, 2" entered in state_a_term ends in
        // state_b_expr, so the tokens after it go to b_text.
        state = state == state_b_expr ? state_b_expr : as.auto_state;
        continue;
      }
      // The symbol lookup came first, so a defined one-letter name takes precedence over a
      // register.
      if (text_view(as.token).size() != 1) {
        asm_report(as, undefinedSymErr, as.cur_line, text_view(as.token));
        return;
      }
      // A single letter: a register of the evaluator.
      if (state == state_after_opcode || state == state_a_term) {
        state = state_a_expr;
        pos = token_at;
      } else if (state == state_b_term) {
        state = state_b_expr;
        pos = token_at;
      } else if (!append_operand(as, a_side ? as.a_text : as.b_text, false)) {
        return;
      }
      continue;
    }

    if (state == state_after_opcode || state == state_a_term || state == state_b_term) {
      if (cls == tok_mode) {
        (state == state_b_term ? slot.b_mode : slot.a_mode) = mode_code(token[0]);
        state = state == state_b_term ? state_b_expr : state_a_expr;
        continue;
      }
      // An operand without a mode character keeps the mode the caller prepared; the token is read
      // again as part of the expression.
      if (cls == tok_operator || cls == tok_number) {
        state = state == state_b_term ? state_b_expr : state_a_expr;
        pos = token_at;
        continue;
      }
      if (state == state_after_opcode) {
        if (cls == tok_dot) {
          state = state_modifier;
          continue;
        }
        asm_report(as, improperPlaceErr, as.cur_line, text_view(as.token));
      } else {
        asm_report(as, missingErr, as.cur_line, state == state_a_term ? "A-term" : "B-term");
      }
      return;
    }

    // States 4 and 6: the expression itself.
    if (cls == tok_comma && state == state_a_expr) {
      state = state_b_term;
      continue;
    }
    // These characters are classed as modes but act as operators inside an expression: the star in
    // "2*3" is appended, while one that starts a term sets the mode.
    const bool operator_mode = cls == tok_mode && (token[0] == '<' || token[0] == '>' || token[0] == '*');
    if (cls == tok_operator || cls == tok_number || operator_mode) {
      (void)append_operand(as, a_side ? as.a_text : as.b_text, cls == tok_number);
      continue;
    }
    asm_report(as, improperPlaceErr, as.cur_line, text_view(as.token));
    return;
  }
}

// An immediate A operand is tested first and wins when both are immediate. For MOV, "#1, 2" gives
// mod_ab, "1, #2" gives mod_b and "1, 2" gives mod_i.
std::uint32_t default_modifier(std::uint32_t op, bool a_immediate, bool b_immediate) {
  switch (op) {
    case op_mov: case op_cmp: case op_seq: case op_sne:
      return a_immediate ? mod_ab : b_immediate ? mod_b : mod_i;
    case op_add: case op_sub: case op_mul: case op_div: case op_mod:
      return a_immediate ? mod_ab : b_immediate ? mod_b : mod_f;
    case op_slt: case op_ldp: case op_stp:
      return a_immediate ? mod_ab : mod_b;
    case op_dat: case op_nop:
      return mod_f;
    default:
      return mod_b;
  }
}

}  // namespace

mode mode_code(char c) {
  const std::size_t p = ch_in_set(c, addr_sym);
  return p < std::size(addr_sym_code) ? addr_sym_code[p] : mode::direct;
}

void automaton(asm_state_t& as, const char* text, std::int32_t state, asm_insn_t& slot) {
  // in_use already stops cycles, so this limit catches long chains of different names. auto_state
  // is left alone, and the calling run resumes in its own state.
  if (as.auto_depth >= max_substitution_depth) {
    asm_report(as, bufferOverflowErr, as.cur_line);
    return;
  }
  ++as.auto_depth;
  run(as, text, state, slot);
  --as.auto_depth;
}

void complete_line(asm_state_t& as, asm_insn_t& slot) {
  const std::uint32_t op = as.cur_opcode;
  if (as.line_complete == 0 && as.status == 0) {
    asm_report(as, syntaxErr, as.cur_line);
  } else if (as.b_text[0] == '\0') {
    // A single DAT operand belongs to B: "dat <5" becomes "dat #0, <5". Mode and text are copied
    // to B before A is overwritten.
    if (op == op_dat) {
      slot.b_mode = slot.a_mode;
      as.b_text = as.a_text;
      slot.a_mode = mode::immediate;
      (void)text_assign(as.a_text, "0");
    } else if (op == op_spl || op == op_jmp || op == op_nop) {
      slot.b_mode = mode::direct;
      (void)text_assign(as.b_text, "0");
    } else {
      asm_report(as, incompleteOpErr, as.cur_line, opname[op]);
    }
  }
  // mod_none only marks an absent modifier and has to be replaced before it indexes modname_code.
  if (as.cur_modifier == mod_none) {
    as.cur_modifier = default_modifier(op, slot.a_mode == mode::immediate, slot.b_mode == mode::immediate);
  }
  slot.op = opname_code[op];
  slot.mod = modname_code[as.cur_modifier];
}

}  // namespace skirmond
