#include "assembler/diag.h"

#include <ostream>
#include <string>

#include "assembler/asm_state.h"
#include "assembler/symbol.h"

namespace skirmond {

namespace {

// The first line of the logic message that asm_report raises for a line that has
// no source record to print.
constexpr int no_source_record_line = 1310;

constexpr std::string_view eight_blanks = "        ";

// Appends a message template with every "%s" replaced by argument. The
// argument is copied as it is, so a '%' in it is never read as a format.
void append_filled(std::string& out, std::string_view format, std::string_view argument) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      out.append(argument);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
}

// Appends a template with its "%d" replaced by number and its "%s" by text.
void append_line_part(std::string& out, std::string_view format, std::uint32_t number, std::string_view text) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
      out.append(std::to_string(number));
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      out.append(text);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
}

}  // namespace

void asm_report(asm_state_t& as, const message_t& msg, const line_t* line, std::string_view argument) {
  as.status = 3;
  as.msg_class = -1;

  std::string& buf = as.msg_buf;
  buf.clear();
  const std::string_view class_word = msg.is_error ? errorClassMsg : warningClassMsg;
  if (msg.is_error) {
    ++as.error_count;
  } else {
    as.msg_class = 0;
    ++as.warning_count;
  }

  if (line == nullptr) {
    buf.append(class_word);
    buf.append(":\n");
  } else {
    if (line->src == nullptr) asm_logic_error(as, no_source_record_line);
    const std::uint32_t line_no = line->src->line_no;
    const auto kind = static_cast<std::uint32_t>(msg.kind);
    for (std::int32_t i = 0; i < as.msg_log_count; ++i) {
      msg_rec_t& rec = as.msg_log[static_cast<std::size_t>(i)];
      if (rec.line_no == line_no && rec.kind == kind) {
        ++rec.count;
        return;
      }
    }
    buf.append(class_word);
    append_line_part(buf, inLine, line_no, line->src->text);
    as.msg_log[static_cast<std::size_t>(as.msg_log_count)] = {kind, line_no, 1};
    ++as.msg_log_count;
  }

  buf.append(eight_blanks);
  const std::size_t text_start = buf.size();
  // Kind 35 carries its whole text as the argument; the constant holds it too.
  if (msg.kind == CURLINEErr.kind) {
    buf.append(argument.empty() ? msg.text : argument);
  } else {
    append_filled(buf, msg.text, argument);
  }
  as.reports.push_back({msg.is_error, line == nullptr ? 0u : line->src->line_no, buf.substr(text_start)});
  buf.push_back('\n');
  asm_write(as, buf);

  if (as.msg_log_count >= msg_log_size) {
    asm_write(as, tooManyMsgErr);
    as.fatal = asm_fatal::too_many_reports;
    throw asm_abort_t{};
  }
}

void asm_out_of_memory(asm_state_t& as) {
  asm_release_lists(as);
  as.fatal = asm_fatal::out_of_memory;
  asm_write(as, notEnoughMemErr);
}

void asm_logic_error(asm_state_t& as, int number) {
  std::string text;
  append_line_part(text, logicErr, static_cast<std::uint32_t>(number), asm_module_name);
  as.internal_error = text;
  as.fatal = asm_fatal::internal_error;
  throw asm_abort_t{};
}

void asm_write(asm_state_t& as, std::string_view text) {
  if (as.diagnostics != nullptr) as.diagnostics->write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace skirmond
