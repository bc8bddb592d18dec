#include "assembler/diag.h"

#include <string>

#include "assembler/asm_state.h"
#include "assembler/end_process.h"
#include "assembler/symbol.h"
#include "driver/battle.h"

namespace {

// The first line of the logic message that errprn raises for a line that has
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

// The battle whose assembly a memory guard covers: the one piece of state a
// new-handler can reach.
battle_t* guarded_battle = nullptr;

[[noreturn]] void out_of_memory_handler() {
  // A second failure while releasing and printing must not come back here.
  std::set_new_handler(nullptr);
  asm_out_of_memory(*guarded_battle);
}

[[noreturn]] void flush_and_end(battle_t& battle, int status) {
  battle.out->flush();
  battle.err->flush();
  end_process(status);
}

}  // namespace

void errprn(battle_t& battle, const message_t& msg, const line_t* line, std::string_view argument) {
  asm_state_t& as = battle.asm_state;
  as.status = 3;
  as.msg_class = -1;

  std::string& buf = as.msg_buf;
  buf.clear();
  const std::string_view class_word = msg.is_error ? error : warning;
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
    if (line->src == nullptr) asm_logic_error(battle, no_source_record_line);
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
  // Kind 35 carries its whole text as the argument; the constant holds it too.
  if (msg.kind == CURLINEErr.kind) {
    buf.append(argument.empty() ? msg.text : argument);
  } else {
    append_filled(buf, msg.text, argument);
  }
  buf.push_back('\n');
  battle.err->write(buf.data(), static_cast<std::streamsize>(buf.size()));

  if (as.msg_log_count >= msg_log_size) {
    battle.err->write(tooManyMsgErr.data(), static_cast<std::streamsize>(tooManyMsgErr.size()));
    flush_and_end(battle, 3);
  }
}

void asm_out_of_memory(battle_t& battle) {
  asm_release_lists(battle);
  battle.err->write(notEnoughMemErr.data(), static_cast<std::streamsize>(notEnoughMemErr.size()));
  flush_and_end(battle, -2);
}

void asm_logic_error(battle_t& battle, int number) {
  std::string text;
  append_line_part(text, logicErr, static_cast<std::uint32_t>(number), asm_module_name);
  battle.out->write(text.data(), static_cast<std::streamsize>(text.size()));
  flush_and_end(battle, 3);
}

asm_memory_guard_t::asm_memory_guard_t(battle_t& battle) {
  guarded_battle = &battle;
  previous = std::set_new_handler(out_of_memory_handler);
}

asm_memory_guard_t::~asm_memory_guard_t() {
  std::set_new_handler(previous);
  guarded_battle = nullptr;
}
