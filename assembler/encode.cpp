/*
 * Turns the expanded lines of one list into the warrior's packed code. The instruction count left
 * by the expansion pass fixes the number of slots; the automaton then parses each line into a slot
 * and two operand texts, which are evaluated and reduced to core addresses. ORG, END and PIN
 * change the warrior's fields and take no slot.
 */
#include "assembler/encode.h"

#include <algorithm>
#include <string>
#include <vector>

#include "assembler/automaton.h"
#include "assembler/diag.h"
#include "assembler/expr.h"
#include "assembler/token.h"
#include "core/warrior.h"

namespace skirmond {

namespace {

constexpr std::uint32_t max_label_value = 65535;

// The non-negative remainder of value modulo the core size.
std::int32_t reduce(const asm_state_t& as, std::int32_t value) {
  // The signed 64-bit size keeps the remainder signed: -3 in a core of 8000 stays -3, then becomes
  // 7997. A core size of 0 counts as 1, so nothing divides by zero.
  const std::int64_t size = std::max<std::uint32_t>(as.settings.coresize, 1);
  std::int64_t r = value % size;
  if (r < 0) r += size;
  return static_cast<std::int32_t>(r);
}

// Evaluates one operand text; false (after the diagnostic) when it is bad.
bool evaluate(asm_state_t& as, const text_buf_t& text, std::int32_t& value, bool& overflowed) {
  const std::int32_t status = eval_expr(as, text.data(), value);
  if (status < 0) {
    asm_report(as, status == eval_div_zero ? divZeroErr : badExprErr, as.cur_line);
    return false;
  }
  if (status == eval_overflow) overflowed = true;
  return true;
}

void pseudo_instruction(asm_state_t& as, warrior_t& warrior) {
  std::int32_t value = 0;
  bool overflowed = false;
  if (!evaluate(as, as.b_text, value, overflowed)) return;
  if (overflowed) asm_report(as, overflowErr, as.cur_line);
  if (as.cur_opcode == op_org) {
    warrior.start = reduce(as, value);
  } else if (as.cur_opcode == op_pin) {
    warrior.pin_status = pin_given;
    warrior.pin = value;
  } else if (value != 0) {
    // A start of 0 reads as not set, so END's argument counts only while no other start stands; a
    // bare END arrives here as 0 and changes nothing.
    if (warrior.start != 0) {
      asm_report(as, ignoreENDErr, as.cur_line);
    } else {
      warrior.start = reduce(as, value);
    }
  }
}

}  // namespace

std::uint32_t insn_limit(const asm_state_t& as) {
  return std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(as.settings.maxlen, 0)), max_label_value);
}

void encode_warrior(asm_state_t& as, warrior_t& warrior, int list) {
  const std::uint32_t limit = insn_limit(as);
  if (as.insn_count > limit) {
    asm_report(as, tooManyInstrErr, nullptr, std::to_string(as.insn_count - limit));
  }
  const std::uint32_t length = as.insn_count;
  warrior.length = static_cast<std::int32_t>(length);
  if (length == 0) {
    asm_report(as, noInstErr, nullptr);
    return;
  }
  // One slot more than the instructions: lines past the count parse into it.
  std::vector<asm_insn_t> slots(std::size_t{length} + 1);
  // From here the counter is the index of the slot being filled; the expected total lives on in
  // length.
  as.insn_count = 0;

  for (line_t* line = as.lines[static_cast<std::size_t>(list)].head; line != nullptr; line = line->next) {
    if (as.work_exhausted) break;
    as.cur_line = line;
    asm_insn_t& slot = slots[std::min(as.insn_count, length)];
    // A pseudo-instruction does not advance the counter, so the next line reuses its slot and must
    // not inherit its modes.
    slot.a_mode = mode::direct;
    slot.b_mode = mode::direct;
    as.status = 0;
    as.cur_modifier = mod_none;
    as.a_text[0] = '\0';
    as.b_text[0] = '\0';
    automaton(as, line->text.c_str(), 0, slot);
    if (as.work_exhausted) break;
    if (as.cur_opcode < insn_opcodes) complete_line(as, slot);
    // After the first counted error, lines are still parsed for their own diagnostics, but nothing
    // more is evaluated and the slot index stands still.
    if (as.error_count != 0) continue;
    if (as.a_text[0] == '\0') (void)text_assign(as.a_text, "0");
    if (as.b_text[0] == '\0') (void)text_assign(as.b_text, "0");

    if (as.cur_opcode >= insn_opcodes) {
      pseudo_instruction(as, warrior);
      continue;
    }
    std::int32_t a_value = 0;
    std::int32_t b_value = 0;
    bool overflowed = false;
    // The order matters: a register assigned in the A operand, as in a=5, already holds its value
    // when B is evaluated.
    if (!evaluate(as, as.a_text, a_value, overflowed)) continue;
    if (!evaluate(as, as.b_text, b_value, overflowed)) continue;
    if (overflowed) asm_report(as, overflowErr, as.cur_line);
    slot.a_value = reduce(as, a_value);
    slot.b_value = reduce(as, b_value);
    if (as.insn_count < length) ++as.insn_count;
  }

  // A source can count an opcode it never emits (an EQU text ending in one,
  // say); the image then holds only what was encoded, never blank cells.
  if (as.error_count == 0 && as.insn_count < length) warrior.length = static_cast<std::int32_t>(as.insn_count);
  warrior.code.resize(static_cast<std::size_t>(warrior.length));
  for (std::size_t i = 0; i < warrior.code.size(); ++i) {
    const asm_insn_t& slot = slots[i];
    warrior.code[i] = insn_t{static_cast<field_t>(slot.a_value), static_cast<field_t>(slot.b_value),
                             pack_insn(slot.op, slot.mod, slot.a_mode, slot.b_mode)};
  }
  // Checked against the final length, since reduce only bounds start by the core size: ORG -1 in a
  // core of 8000 gives 7999, far outside a warrior of 5 instructions.
  if (warrior.start < 0 || warrior.start >= warrior.length) asm_report(as, badOffsetErr, nullptr);
}

}  // namespace skirmond
