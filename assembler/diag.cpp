/*
 * Turns a message and an optional source line into printed text, a kept report and counts. A
 * report is counted first, then looked up in a small log by kind and line; only a new pair, or a
 * report without a line, goes on to be formatted, kept in the context and printed. Fatal paths
 * mark the context before they throw, since the exception itself carries nothing.
 */
#include "assembler/diag.h"

#include <ostream>

#include "assembler/asm_state.h"
#include "assembler/lines.h"

namespace skirmond {

namespace {

constexpr std::string_view eight_blanks = "        ";

// The sink is read from the context at each write, so it may be attached after the reporter is
// built.
void write_to(asm_state_t& context, std::string_view text) {
  if (context.diagnostics != nullptr) {
    context.diagnostics->write(text.data(), static_cast<std::streamsize>(text.size()));
  }
}

// A placeholder with no argument left is dropped, surplus arguments are ignored and any other '%'
// is copied: "%d of %s" with only "7" gives "7 of ".
void append_filled(std::string& out, std::string_view format, std::initializer_list<std::string_view> arguments) {
  const std::string_view* next = arguments.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == 's')) {
      if (next != arguments.end()) out.append(*next++);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
}

}  // namespace

std::string fill_message(std::string_view format, std::initializer_list<std::string_view> arguments) {
  std::string out;
  append_filled(out, format, arguments);
  return out;
}

reporter_t::reporter_t(asm_state_t& context) : context_(context) { context_.reports.clear(); }

void reporter_t::report(const message_t& msg, const line_t* line, std::string_view argument) {
  std::string& buf = buf_;
  buf.clear();
  const std::string_view class_word = msg.is_error ? errorClassMsg : warningClassMsg;
  if (msg.is_error) {
    ++error_count_;
  } else {
    ++warning_count_;
  }

  std::uint32_t line_no = 0;
  if (line == nullptr) {
    buf.append(class_word);
    buf.append(":\n");
  } else {
    if (line->src == nullptr) internal_error(internal_check::line_without_source);
    line_no = line->src->line_no;
    const auto kind = static_cast<std::uint32_t>(msg.kind);
    for (int i = 0; i < log_count_; ++i) {
      msg_rec_t& rec = log_[static_cast<std::size_t>(i)];
      if (rec.line_no == line_no && rec.kind == kind) {
        ++rec.count;
        // A repeat leaves here, so it reaches neither the sink nor the context's reports; only the
        // counts show it.
        return;
      }
    }
    buf.append(class_word);
    append_filled(buf, inLine, {std::to_string(line_no), line->src->text});
    // The index is at most 8 here, because the call that fills the ninth slot throws below and
    // ends the assembly.
    log_[static_cast<std::size_t>(log_count_)] = {kind, line_no, 1};
    ++log_count_;
  }

  buf.append(eight_blanks);
  const std::size_t text_start = buf.size();
  append_filled(buf, msg.text, {argument});
  // The kept text starts after the heading and indent and is taken before the newline is added.
  context_.reports.push_back({msg.is_error, line_no, buf.substr(text_start)});
  buf.push_back('\n');
  write(buf);

  if (log_count_ >= msg_log_size) {
    write(tooManyMsgErr);
    context_.abandoned = failure_kind::too_many_reports;
    throw asm_abort_t{};
  }
}

void reporter_t::internal_error(internal_check check) { skirmond::internal_error(context_, check); }

void reporter_t::write_summary() {
  if (error_count_ > 0) write(fill_message(errNumMsg, {std::to_string(error_count_)}));
  if (warning_count_ > 0) write(fill_message(warNumMsg, {std::to_string(warning_count_)}));
  for (int i = log_count_ - 1; i >= 0; --i) {
    const msg_rec_t& rec = log_[static_cast<std::size_t>(i)];
    if (rec.count > 1) write(fill_message(duplicateMsg, {std::to_string(rec.line_no), std::to_string(rec.count)}));
  }
  if (error_count_ + warning_count_ > 0) write("\n");
}

void reporter_t::write(std::string_view text) { write_to(context_, text); }

// Unlike internal_error, this returns to its caller, and it writes the message directly without
// building a report.
void report_out_of_memory(asm_state_t& context) {
  context.abandoned = failure_kind::out_of_memory;
  write_to(context, notEnoughMemErr);
}

void internal_error(asm_state_t& context, internal_check check) {
  context.internal_error =
      fill_message(logicErr, {asm_module_name, std::to_string(static_cast<unsigned>(check))});
  context.abandoned = failure_kind::internal_error;
  throw asm_abort_t{};
}

}  // namespace skirmond
