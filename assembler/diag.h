// Assembler diagnostics: the one funnel every error and warning of an
// assembly goes through, and its internal consistency checks.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "assembler/messages.h"

namespace skirmond {

struct asm_state_t;
struct line_t;

// Thrown by the assembler's fatal paths once their text is out, and caught
// only at the assembler's entry, which turns it into its status: the limit of
// distinct reports can be reached deep inside a substitution, and unwinding to
// the entry is what guarantees that nothing more is read, printed or kept.
struct asm_abort_t {};

// The internal consistency checks, by the number their message prints
// ("Error in grelt. Line: N"). None of them is reached by any source: each
// stands where a pass relies on what the pass before it made.
enum class internal_check : std::uint16_t {
  line_without_source = 1310,  // a report names a line that has no source record
  line_without_opcode = 1373,  // an expanded instruction line starts with no opcode
  // A text symbol without text, met by the automaton in each of its states.
  empty_text_after_opcode = 1407,
  empty_text_a_term = 1472,
  empty_text_a_expr = 1531,
  empty_text_b_term = 1583,
  empty_text_b_expr = 1639,
};

// Replaces each "%d" and "%s" of format, in order, by the next argument; an
// argument is copied as it is, so a '%' in it is never read as a format.
std::string fill_message(std::string_view format, std::initializer_list<std::string_view> arguments);

// One (kind, line) pair already reported, with its repeat count.
struct msg_rec_t {
  std::uint32_t kind = 0;
  std::uint32_t line_no = 0;
  std::uint32_t count = 0;
};

inline constexpr int msg_log_size = 9;

// The reports of one assembly: it prints them to the context's sink, keeps
// them in its reports, counts them and abandons the assembly when there are
// too many.
class reporter_t {
 public:
  // Starts the context's reports afresh.
  explicit reporter_t(asm_state_t& context);

  // Reports msg (with "%s" replaced by argument) against line, or without a
  // line when line is null. Counts every report, prints a (kind, line) pair
  // only the first time, and abandons the assembly (fatal too_many_reports)
  // after the ninth distinct pair.
  void report(const message_t& msg, const line_t* line, std::string_view argument = {});

  // Keeps logicErr with the module name and check number in the context's
  // internal_error (the caller prints it on standard output) and abandons
  // the assembly.
  [[noreturn]] void internal_error(internal_check check);

  // The closing lines: the counts of errors and warnings and the repeats per line.
  void write_summary();

  [[nodiscard]] std::uint32_t errors() const { return error_count_; }
  [[nodiscard]] std::uint32_t warnings() const { return warning_count_; }
  // Every report so far, repeats included: a line that raised none leaves it unchanged.
  [[nodiscard]] std::uint32_t reports_made() const { return error_count_ + warning_count_; }
  [[nodiscard]] int distinct_logged() const { return log_count_; }
  [[nodiscard]] const msg_rec_t& logged(int i) const { return log_[static_cast<std::size_t>(i)]; }

  // Writes text to the diagnostics sink, if there is one.
  void write(std::string_view text);

 private:
  asm_state_t& context_;
  // Counters are 32 bits wide so that no number of reports can wrap them.
  std::uint32_t error_count_ = 0;
  std::uint32_t warning_count_ = 0;
  std::array<msg_rec_t, msg_log_size> log_{};
  int log_count_ = 0;
  std::string buf_;
};

// Out of memory: marks the context and prints notEnoughMemErr.
void report_out_of_memory(asm_state_t& context);

// Internal consistency failure outside an assembly's reporter.
[[noreturn]] void internal_error(asm_state_t& context, internal_check check);

}  // namespace skirmond
