#include "assembler/encode.h"

#include <algorithm>
#include <string>
#include <vector>

#include "assembler/automaton.h"
#include "assembler/bounds.h"
#include "assembler/diag.h"
#include "assembler/expand.h"
#include "assembler/expr.h"
#include "core/warrior.h"

namespace skirmond {

namespace {

// One encoding: what every line needs beside its own parse.
struct encoding_t {
  reporter_t& report;
  evaluator_t& evaluator;
  const settings_t& settings;
  const line_t* at = nullptr;  // the line diagnostics name

  // The non-negative remainder of value modulo the core size.
  [[nodiscard]] std::int32_t reduce(std::int32_t value) const {
    const std::int64_t size = std::max<std::uint32_t>(settings.coresize, 1);
    std::int64_t r = value % size;
    if (r < 0) r += size;
    return static_cast<std::int32_t>(r);
  }

  // Evaluates one operand text; false (after the diagnostic) when it is bad.
  bool evaluate(const text_buf_t& text, std::int32_t& value, bool& overflowed) {
    const eval_status status = eval_expr(evaluator, text.data(), value);
    if (eval_failed(status)) {
      report.report(status == eval_div_zero ? divZeroErr : badExprErr, at);
      return false;
    }
    if (status == eval_overflow) overflowed = true;
    return true;
  }

  void pseudo_instruction(pseudo_op pseudo, const text_buf_t& argument, warrior_t& warrior) {
    std::int32_t value = 0;
    bool overflowed = false;
    if (!evaluate(argument, value, overflowed)) return;
    if (overflowed) report.report(overflowErr, at);
    if (pseudo == pseudo_op::org) {
      warrior.start = reduce(value);
    } else if (pseudo == pseudo_op::pin) {
      warrior.pin = value;
    } else if (value != 0) {
      if (warrior.start != 0) {
        report.report(ignoreENDErr, at);
      } else {
        warrior.start = reduce(value);
      }
    }
  }
};

}  // namespace

void encode_warrior(reporter_t& report, symbol_table_t& symbols, evaluator_t& evaluator, work_budget_t& work,
                    const settings_t& settings, std::string_view settings_place, const expansion_t& expanded,
                    warrior_t& warrior) {
  const std::uint32_t limit = insn_limit(settings);
  if (expanded.insn_count > limit) {
    report.report(tooManyInstrErr, nullptr, std::to_string(expanded.insn_count - limit));
  }
  const std::uint32_t length = expanded.insn_count;
  if (length == 0) {
    report.report(noInstErr, nullptr);
    return;
  }
  warrior.code.assign(length, insn_t{});
  encoding_t enc{report, evaluator, settings};
  automaton_t automaton(report, symbols, work);
  parsed_line_t line;
  std::uint32_t encoded = 0;
  // A line without an opcode keeps the word of the line before it, or for
  // the first line the last one the expansion read, and is completed as
  // that instruction: "Incomplete operand" follows "Missing 'opcode'".
  line.word = expanded.last_op_word;

  for (const line_t* at = expanded.lines.head; at != nullptr; at = at->next) {
    if (work.exhausted()) break;
    enc.at = at;
    line.mod.reset();
    line.a_mode = mode::direct;
    line.b_mode = mode::direct;
    line.a_text[0] = '\0';
    line.b_text[0] = '\0';
    line.complete = false;
    const std::uint32_t reports_before = report.reports_made();
    automaton.parse(*at, encoded, line);
    if (work.exhausted()) break;
    if (line.word && line.word->is_instruction()) automaton.complete(line, report.reports_made() != reports_before);
    if (report.errors() != 0 || !line.word) continue;
    if (line.a_text[0] == '\0') (void)text_assign(line.a_text, "0");
    if (line.b_text[0] == '\0') (void)text_assign(line.b_text, "0");

    if (!line.word->is_instruction()) {
      enc.pseudo_instruction(line.word->pseudo, line.b_text, warrior);
      continue;
    }
    if (!settings.pspace_allowed && (line.word->op == opcode::ldp || line.word->op == opcode::stp)) {
      report.report(noPspaceErr, at, settings_place.empty() ? std::string_view("under these settings") : settings_place);
      continue;
    }
    std::int32_t a_value = 0;
    std::int32_t b_value = 0;
    bool overflowed = false;
    if (!enc.evaluate(line.a_text, a_value, overflowed)) continue;
    if (!enc.evaluate(line.b_text, b_value, overflowed)) continue;
    if (overflowed) report.report(overflowErr, at);
    // Lines past the count are parsed but kept nowhere.
    if (encoded < length) {
      warrior.code[encoded++] = insn_t{static_cast<field_t>(enc.reduce(a_value)),
                                       static_cast<field_t>(enc.reduce(b_value)),
                                       pack_insn(line.word->op, *line.mod, line.a_mode, line.b_mode)};
    }
  }

  // A source can count an opcode it never emits (an EQU text ending in one,
  // say); the image then holds only what was encoded, never blank cells.
  if (report.errors() == 0 && encoded < length) warrior.code.resize(encoded);
  if (warrior.start < 0 || static_cast<std::size_t>(warrior.start) >= warrior.code.size()) {
    report.report(badOffsetErr, nullptr);
  }
}

}  // namespace skirmond
