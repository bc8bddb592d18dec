#include "assembler/assemble.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "assembler/asm_state.h"
#include "assembler/bounds.h"
#include "assembler/diag.h"
#include "assembler/encode.h"
#include "assembler/expand.h"
#include "assembler/expr.h"
#include "assembler/reader.h"
#include "assembler/symbol.h"
#include "core/warrior.h"

namespace skirmond {

namespace {

void reset(const asm_state_t& as, warrior_t& warrior) {
  warrior.name = "Unknown";
  warrior.author = "Anonymous";
  warrior.date.clear();
  warrior.version.clear();
  warrior.pin.reset();
  warrior.coresize = as.settings.coresize;
  std::vector<insn_t>().swap(warrior.code);
}

// The battle settings as text symbols, the last one first in the table.
void enter_predefined(const settings_t& settings, symbol_table_t& symbols) {
  const std::pair<std::string_view, std::uint32_t> predefined[] = {
      {"CORESIZE", settings.coresize},
      {"MAXPROCESSES", settings.maxprocs},
      {"MAXCYCLES", static_cast<std::uint32_t>(settings.cycles)},
      {"MAXLENGTH", static_cast<std::uint32_t>(settings.maxlen)},
      {"MINDISTANCE", settings.minsep},
      {"VERSION", 92},
      {"WARRIORS", settings.warriors},
      {"ROUNDS", settings.rounds},
      {"PSPACESIZE", pspace_size_of(settings)},
  };
  for (const auto& [name, value] : predefined) {
    symbols.add_text_line(*symbols.add_text(name), std::to_string(value), nullptr);
  }
}

// Labels that never met their definition, newest first, in at most 255 characters.
void discard_pending_labels(reporter_t& report, symbol_table_t& symbols) {
  if (symbols.pending() == nullptr) return;
  std::string joined;
  for (const name_t* n = symbols.pending(); n != nullptr; n = n->next) {
    const std::size_t extra = n->text.size() + (joined.empty() ? 0 : 1);
    if (joined.size() + extra >= text_size) break;
    if (!joined.empty()) joined.push_back(' ');
    joined += n->text;
  }
  report.report(discardLabelErr, nullptr, joined);
  symbols.drop_pending();
}

// The passes of one assembly, each owning what it makes: the reader the kept
// source, the expander the symbol table's definitions and the instruction
// lines, the encoder the image. The reports, the evaluator's registers and
// the work bound belong to the assembly and go with it.
failure_kind assemble(asm_state_t& as, source_input_t& input, std::string_view name, bool standard_input,
                      warrior_t& warrior) {
  reset(as, warrior);
  reporter_t report(as);
  symbol_table_t symbols;
  enter_predefined(as.settings, symbols);

  kept_source_t kept;
  redcode_state state = standard_input && as.stdin_state != 0 ? redcode_state::inside : redcode_state::before;
  if (!read_source(input, warrior, kept, state)) {
    report.report(fileReadErr, nullptr, name);
    return failure_kind::assembly_failed;
  }
  if (standard_input) as.stdin_state = state == redcode_state::ended ? 1 : 0;

  evaluator_t evaluator;
  work_budget_t work(as.settings);
  expansion_t expanded;
  expander_t(report, symbols, evaluator, work, as.settings).run(kept.lines, expanded);
  discard_pending_labels(report, symbols);
  if (!expanded.assert_seen) report.report(missingAssertErr, nullptr);
  encode_warrior(report, symbols, evaluator, work, as.settings, as.settings_place, expanded, warrior);

  if (report.errors() > 0) {
    std::vector<insn_t>().swap(warrior.code);
  }
  report.write_summary();
  return report.errors() > 0 ? failure_kind::assembly_failed : failure_kind::none;
}

// Runs one assembly and turns an abandoned one into why it was abandoned
// (the limit of reports, an internal failure, memory). The image is then
// empty.
template <class Assembly>
failure_kind guarded(asm_state_t& as, warrior_t& warrior, Assembly assembly) {
  as.abandoned = failure_kind::none;
  as.internal_error.clear();
  try {
    return assembly();
  } catch (const asm_abort_t&) {
  } catch (const std::bad_alloc&) {
    report_out_of_memory(as);
  }
  std::vector<insn_t>().swap(warrior.code);
  return as.abandoned;
}

}  // namespace

failure_kind assemble_warrior_stream(asm_state_t& as, std::FILE* input, std::string_view name, bool standard_input,
                                     warrior_t& warrior) {
  return guarded(as, warrior, [&] {
    source_input_t source{input, {}, 0};
    return assemble(as, source, name, standard_input, warrior);
  });
}

failure_kind assemble_warrior_text(asm_state_t& as, std::string_view text, warrior_t& warrior) {
  return guarded(as, warrior, [&] {
    source_input_t source{nullptr, text, 0};
    return assemble(as, source, "", false, warrior);
  });
}

failure_kind assemble_warrior(asm_state_t& as, std::string_view file_name, warrior_t& warrior) {
  return guarded(as, warrior, [&]() -> failure_kind {
    // Standard input stays open even after a read error, so that a later
    // assembly from it never touches a closed stream.
    if (file_name.empty()) {
      source_input_t source{stdin, {}, 0};
      return assemble(as, source, file_name, true, warrior);
    }
    const std::string path(file_name);
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
      reset(as, warrior);
      reporter_t(as).report(fileOpenErr, nullptr, file_name);
      return failure_kind::assembly_failed;
    }
    // The file is closed however the assembly ends.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    source_input_t source{file, {}, 0};
    return assemble(as, source, file_name, false, warrior);
  });
}

}  // namespace skirmond
