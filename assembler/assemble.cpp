#include "assembler/assemble.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "assembler/diag.h"
#include "assembler/directive.h"
#include "assembler/encode.h"
#include "assembler/expand.h"
#include "assembler/expr.h"
#include "assembler/symbol.h"
#include "assembler/token.h"
#include "core/warrior.h"

namespace skirmond {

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

void write_err(asm_state_t& as, const std::string& text) { asm_write(as, text); }

void reset(asm_state_t& as, warrior_t& warrior) {
  as.msg_class = 0;
  as.status = 0;
  as.warning_count = 0;
  as.error_count = 0;
  asm_release_lists(as);
  as.pending_label_count = 0;
  as.msg_log_count = 0;
  as.reports.clear();
  as.work_done = 0;
  as.expand_depth = 0;
  as.auto_depth = 0;
  as.work_exhausted = 0;
  warrior.name = "Unknown";
  warrior.author = "Anonymous";
  warrior.date.clear();
  warrior.version.clear();
  warrior.pin_status = pin_none;
  warrior.coresize = as.settings.coresize;
  warrior.length = 0;
  std::vector<insn_t>().swap(warrior.code);
  as.assert_missing = 1;
}

// The battle settings as text symbols, the last one first in the table.
void enter_predefined(asm_state_t& as) {
  const std::pair<std::string_view, std::uint32_t> symbols[] = {
      {"CORESIZE", as.settings.coresize},
      {"MAXPROCESSES", as.settings.maxprocs},
      {"MAXCYCLES", static_cast<std::uint32_t>(as.settings.cycles)},
      {"MAXLENGTH", static_cast<std::uint32_t>(as.settings.maxlen)},
      {"MINDISTANCE", as.settings.minsep},
      {"VERSION", 92},
      {"WARRIORS", as.settings.warriors},
      {"ROUNDS", as.settings.rounds},
      {"PSPACESIZE", pspace_size_of(as.settings)},
  };
  for (const auto& [name, value] : symbols) {
    symbol_t* sym = sym_add_text(as, name);
    sym_add_text_line(as, *sym, std::to_string(value), nullptr);
  }
}

// Reads logical lines, keeping instruction lines in lines[0] and handing
// comment lines to the directives. state is the ;redcode state: 0 before a
// ;redcode line, 1 after the first, 2 once a second one ended the warrior.
// False on a read error.
bool read_source(asm_state_t& as, warrior_t& warrior, source_t& source, int& state) {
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
      if (globalswitch_warrior(as, warrior, text, pos, line_no, 0) != redcode_line) continue;
      if (state == 0) {
        line_list_release(as.lines[0]);
        state = 1;
        continue;
      }
      state = 2;
      break;
    }
    if (char* comment = std::strchr(text, ';'); comment != nullptr) *comment = '\0';
    const src_line_t* src = src_push(as, text, line_no);
    line_append(as, as.lines[0], text, src);
  }
  return true;
}

// The expansion pass over every kept line.
void expand_lines(asm_state_t& as) {
  as.list_index = 1;
  as.insn_count = 0;
  line_list_release(as.lines[1]);
  as.keep_going = 1;
  as.for_skip_depth = 0;
  for (as.cur_line = as.lines[0].head; as.cur_line != nullptr; as.cur_line = as.cur_line->next) {
    as.b_text[0] = '\0';
    const std::int32_t result = expand_text(as, as.cur_line->text.c_str(), as.b_text, mode_start);
    if (result == expand_emit) {
      emit_line(as, text_view(as.b_text), as.cur_line->src);
    } else if (result == expand_rof) {
      asm_report(as, unopenedFORErr, as.cur_line);
    }
    if (!as.keep_going) break;
  }
}

// Labels that never met their definition, newest first, in at most 255 characters.
void discard_pending_labels(asm_state_t& as) {
  if (as.pending_labels == nullptr) return;
  std::string joined;
  for (const name_t* n = as.pending_labels; n != nullptr; n = n->next) {
    const std::size_t extra = n->text.size() + (joined.empty() ? 0 : 1);
    if (joined.size() + extra >= text_size) break;
    if (!joined.empty()) joined.push_back(' ');
    joined += n->text;
  }
  asm_report(as, discardLabelErr, nullptr, joined);
  sym_release_pending(as);
}

std::int32_t summarize(asm_state_t& as, warrior_t& warrior) {
  if (as.error_count > 0) {
    std::vector<insn_t>().swap(warrior.code);
    warrior.length = 0;
    write_err(as, fill_numbers(errNumMsg, as.error_count));
  }
  if (as.warning_count > 0) write_err(as, fill_numbers(warNumMsg, as.warning_count));
  for (std::int32_t i = as.msg_log_count - 1; i >= 0; --i) {
    const msg_rec_t& rec = as.msg_log[static_cast<std::size_t>(i)];
    if (rec.count > 1) write_err(as, fill_numbers(duplicateMsg, rec.line_no, rec.count));
  }
  as.msg_log_count = 0;
  if (as.error_count + as.warning_count > 0) write_err(as, "\n");
  as.status = as.error_count > 0 ? 3 : 0;
  return as.status;
}

std::int32_t assemble(asm_state_t& as, source_t& source, std::string_view name, bool standard_input,
                      warrior_t& warrior) {
  int state = standard_input ? as.stdin_state : 0;
  if (!read_source(as, warrior, source, state)) {
    asm_report(as, fileReadErr, nullptr, name);
    asm_release_lists(as);
    return 3;
  }
  if (standard_input) as.stdin_state = static_cast<std::uint8_t>(state > 0 ? state - 1 : 0);

  expand_lines(as);
  discard_pending_labels(as);
  if (as.assert_missing) asm_report(as, missingAssertErr, nullptr);
  encode_warrior(as, warrior, 1);
  asm_release_lists(as);
  const std::int32_t status = summarize(as, warrior);
  reset_regs(as);
  return status;
}

// The steps before the source is read; an open failure ends the assembly here.
std::int32_t assemble_from(asm_state_t& as, std::FILE* input, std::string_view text, std::string_view name,
                           bool standard_input, warrior_t& warrior) {
  reset(as, warrior);
  enter_predefined(as);
  source_t source{input, text, 0};
  return assemble(as, source, name, standard_input, warrior);
}

// Runs one assembly and turns an abandoned one into its status: 3 after the
// limit of reports or an internal failure, -2 when memory ran out. The image
// is then empty.
template <class Assembly>
std::int32_t guarded(asm_state_t& as, warrior_t& warrior, Assembly assembly) {
  as.fatal = asm_fatal::none;
  as.internal_error.clear();
  std::int32_t status = 3;
  try {
    return assembly();
  } catch (const asm_abort_t&) {
    asm_release_lists(as);
  } catch (const std::bad_alloc&) {
    asm_out_of_memory(as);
    status = -2;
  }
  std::vector<insn_t>().swap(warrior.code);
  warrior.length = 0;
  as.status = status;
  return status;
}

}  // namespace

std::int32_t assemble_warrior_stream(asm_state_t& as, std::FILE* input, std::string_view name, bool standard_input,
                                     warrior_t& warrior) {
  return guarded(as, warrior, [&] { return assemble_from(as, input, {}, name, standard_input, warrior); });
}

std::int32_t assemble_warrior_text(asm_state_t& as, std::string_view text, warrior_t& warrior) {
  return guarded(as, warrior, [&] { return assemble_from(as, nullptr, text, "", false, warrior); });
}

std::int32_t assemble_warrior(asm_state_t& as, std::string_view file_name, warrior_t& warrior) {
  return guarded(as, warrior, [&]() -> std::int32_t {
    // Standard input stays open even after a read error, so that a later
    // assembly from it never touches a closed stream.
    if (file_name.empty()) return assemble_from(as, stdin, {}, file_name, true, warrior);

    const std::string path(file_name);
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
      reset(as, warrior);
      enter_predefined(as);
      asm_report(as, fileOpenErr, nullptr, file_name);
      asm_release_lists(as);
      reset_regs(as);
      return 3;
    }
    // The file is closed however the assembly ends.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    return assemble_from(as, file, {}, file_name, false, warrior);
  });
}

}  // namespace skirmond
