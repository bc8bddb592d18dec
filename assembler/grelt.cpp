#include "assembler/grelt.h"

#include <cstring>
#include <string>
#include <utility>

#include "assembler/diag.h"
#include "assembler/directive.h"
#include "assembler/encode.h"
#include "assembler/expand.h"
#include "assembler/expr.h"
#include "assembler/symbol.h"
#include "assembler/token.h"
#include "assembler/warrior.h"
#include "driver/battle.h"

std::uint8_t stdinstart = 0;

namespace {

// Where the source text comes from: an open stream, or text in memory read
// the same way.
struct source_t {
  std::FILE* file = nullptr;
  std::string_view text;
  std::size_t pos = 0;
};

enum class read_result { data, end, failed };

// One line read into buf of room characters: it stops after a newline or when
// room - 1 characters are in, and always terminates the text.
read_result read_part(source_t& source, char* buf, std::size_t room) {
  if (source.file != nullptr) {
    if (std::fgets(buf, static_cast<int>(room), source.file) != nullptr) return read_result::data;
    return std::ferror(source.file) ? read_result::failed : read_result::end;
  }
  if (source.pos >= source.text.size()) return read_result::end;
  std::size_t n = 0;
  while (n + 1 < room && source.pos < source.text.size()) {
    const char c = source.text[source.pos++];
    buf[n++] = c;
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return read_result::data;
}

// Replaces each "%d" of format, in order, by the next number.
std::string fill_numbers(std::string_view format, std::uint32_t first, std::uint32_t second = 0) {
  std::string out;
  int used = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
      out += std::to_string(used++ == 0 ? first : second);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

void write_err(battle_t& battle, const std::string& text) {
  battle.err->write(text.data(), static_cast<std::streamsize>(text.size()));
}

void reset(battle_t& battle, warrior_t& warrior) {
  asm_state_t& as = battle.asm_state;
  as.msg_class = 0;
  as.status = 0;
  as.warning_count = 0;
  as.error_count = 0;
  asm_release_lists(battle);
  as.pending_label_count = 0;
  as.msg_log_count = 0;
  as.work_done = 0;
  as.expand_depth = 0;
  as.auto_depth = 0;
  as.work_exhausted = 0;
  warrior.name = "Unknown";
  warrior.author = "Anonymous";
  warrior.date.clear();
  warrior.version.clear();
  warrior.pin_status = pin_none;
  warrior.length = 0;
  std::vector<asm_insn_t>().swap(warrior.code);
  as.assert_missing = 1;
}

// The battle settings as text symbols, the last one first in the table.
void enter_predefined(battle_t& battle) {
  const std::pair<std::string_view, std::uint32_t> symbols[] = {
      {"CORESIZE", battle.coresize},
      {"MAXPROCESSES", battle.maxprocs},
      {"MAXCYCLES", static_cast<std::uint32_t>(battle.cycles)},
      {"MAXLENGTH", static_cast<std::uint32_t>(battle.maxlen)},
      {"MINDISTANCE", battle.minsep},
      {"VERSION", 92},
      {"WARRIORS", battle.nwarriors},
      {"ROUNDS", battle.rounds},
      {"PSPACESIZE", battle.pspace_size},
  };
  for (const auto& [name, value] : symbols) {
    symbol_t* sym = sym_add_text(battle, name);
    sym_add_text_line(battle, *sym, std::to_string(value), nullptr);
  }
}

// Reads logical lines, keeping instruction lines in lines[0] and handing
// comment lines to the directives. state is the ;redcode state: 0 before a
// ;redcode line, 1 after the first, 2 once a second one ended the warrior.
// False on a read error.
bool read_source(battle_t& battle, warrior_t& warrior, source_t& source, int& state) {
  asm_state_t& as = battle.asm_state;
  char* const text = as.a_text.data();
  std::uint32_t line_no = 0;
  for (bool more = true; more;) {
    std::size_t fill = 0;
    text[0] = '\0';
    for (;;) {
      const read_result r = read_part(source, text + fill, text_size - fill);
      if (r == read_result::failed) return false;
      if (r == read_result::end) {
        more = false;
        break;
      }
      while (text[fill] != '\0' && text[fill] != '\r' && text[fill] != '\n') ++fill;
      text[fill] = '\0';
      // A trailing backslash joins the next physical line directly.
      if (fill > 0 && text[fill - 1] == '\\') {
        text[--fill] = '\0';
        continue;
      }
      break;
    }

    ++line_no;
    std::size_t pos = 0;
    const std::uint8_t cls = get_token(text, pos, as.token.data());
    if (cls == tok_end) continue;
    if (cls == tok_comment) {
      if (globalswitch_warrior(battle, warrior, text, pos, line_no, 0) != redcode_line) continue;
      if (state == 0) {
        line_list_release(as.lines[0]);
        state = 1;
        continue;
      }
      state = 2;
      break;
    }
    if (char* comment = std::strchr(text, ';'); comment != nullptr) *comment = '\0';
    const src_line_t* src = src_push(battle, text, line_no);
    line_append(battle, as.lines[0], text, src);
  }
  return true;
}

// The expansion pass over every kept line.
void expand_lines(battle_t& battle) {
  asm_state_t& as = battle.asm_state;
  as.list_index = 1;
  as.insn_count = 0;
  line_list_release(as.lines[1]);
  as.keep_going = 1;
  as.for_skip_depth = 0;
  for (as.cur_line = as.lines[0].head; as.cur_line != nullptr; as.cur_line = as.cur_line->next) {
    as.b_text[0] = '\0';
    const std::int32_t result = trav2(battle, as.cur_line->text.c_str(), as.b_text, mode_start);
    if (result == expand_emit) {
      emit_line(battle, text_view(as.b_text), as.cur_line->src);
    } else if (result == expand_rof) {
      errprn(battle, unopenedFORErr, as.cur_line);
    }
    if (!as.keep_going) break;
  }
}

// Labels that never met their definition, newest first, in at most 255 characters.
void discard_pending_labels(battle_t& battle) {
  asm_state_t& as = battle.asm_state;
  if (as.pending_labels == nullptr) return;
  std::string joined;
  for (const name_t* n = as.pending_labels; n != nullptr; n = n->next) {
    const std::size_t extra = n->text.size() + (joined.empty() ? 0 : 1);
    if (joined.size() + extra >= text_size) break;
    if (!joined.empty()) joined.push_back(' ');
    joined += n->text;
  }
  errprn(battle, discardLabelErr, nullptr, joined);
  sym_release_pending(battle);
}

std::int32_t summarize(battle_t& battle, warrior_t& warrior) {
  asm_state_t& as = battle.asm_state;
  if (as.error_count > 0) {
    std::vector<asm_insn_t>().swap(warrior.code);
    warrior.length = 0;
    write_err(battle, fill_numbers(errNumMsg, as.error_count));
  }
  if (as.warning_count > 0) write_err(battle, fill_numbers(warNumMsg, as.warning_count));
  for (std::int32_t i = as.msg_log_count - 1; i >= 0; --i) {
    const msg_rec_t& rec = as.msg_log[static_cast<std::size_t>(i)];
    if (rec.count > 1) write_err(battle, fill_numbers(duplicateMsg, rec.line_no, rec.count));
  }
  as.msg_log_count = 0;
  if (as.error_count + as.warning_count > 0) write_err(battle, "\n");
  as.status = as.error_count > 0 ? 3 : 0;
  return as.status;
}

std::int32_t assemble(battle_t& battle, source_t& source, std::string_view name, bool standard_input,
                      warrior_t& warrior) {
  asm_state_t& as = battle.asm_state;
  int state = standard_input ? stdinstart : 0;
  if (!read_source(battle, warrior, source, state)) {
    errprn(battle, fileReadErr, nullptr, name);
    asm_release_lists(battle);
    return 3;
  }
  if (standard_input) stdinstart = static_cast<std::uint8_t>(state > 0 ? state - 1 : 0);

  expand_lines(battle);
  discard_pending_labels(battle);
  if (as.assert_missing) errprn(battle, missingAssertErr, nullptr);
  encode_warrior(battle, warrior, 1);
  asm_release_lists(battle);
  const std::int32_t status = summarize(battle, warrior);
  reset_regs(battle);
  return status;
}

// The steps before the source is read; an open failure ends the assembly here.
std::int32_t assemble_from(battle_t& battle, std::FILE* input, std::string_view text, std::string_view name,
                           bool standard_input, warrior_t& warrior) {
  reset(battle, warrior);
  enter_predefined(battle);
  source_t source{input, text, 0};
  return assemble(battle, source, name, standard_input, warrior);
}

}  // namespace

std::int32_t assemble_warrior_stream(battle_t& battle, std::FILE* input, std::string_view name, bool standard_input,
                                     warrior_t& warrior) {
  const asm_memory_guard_t guard(battle);
  return assemble_from(battle, input, {}, name, standard_input, warrior);
}

std::int32_t assemble_warrior_text(battle_t& battle, std::string_view text, warrior_t& warrior) {
  const asm_memory_guard_t guard(battle);
  return assemble_from(battle, nullptr, text, "", false, warrior);
}

std::int32_t assemble_warrior(battle_t& battle, std::string_view file_name, warrior_t& warrior) {
  const asm_memory_guard_t guard(battle);
  // Standard input stays open even after a read error, so that a later
  // assembly from it never touches a closed stream.
  if (file_name.empty()) return assemble_from(battle, stdin, {}, file_name, true, warrior);

  const std::string path(file_name);
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    reset(battle, warrior);
    enter_predefined(battle);
    errprn(battle, fileOpenErr, nullptr, file_name);
    asm_release_lists(battle);
    reset_regs(battle);
    return 3;
  }
  const std::int32_t status = assemble_from(battle, file, {}, file_name, false, warrior);
  std::fclose(file);
  return status;
}
