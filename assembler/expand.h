// The expansion pass: labels, EQU text macros, FOR/ROF repetition, CURLINE,
// concatenation and ;assert checks, turning the kept source lines into the
// instruction lines the encoder encodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assembler/lines.h"
#include "assembler/token.h"


namespace skirmond {

class reporter_t;
class symbol_table_t;
struct symbol_t;
class work_budget_t;
struct evaluator_t;
struct settings_t;

// Where the scan of a line stands: the label position (the start of a line,
// or after labels), or the operand position (instruction operands, FOR
// counts, ;assert conditions), of which the argument of ORG, END and PIN is
// the one where a label stands for its absolute index.
enum class position : std::uint8_t { start, labels, operands, argument };

// What a line, or a text substituted into one, came to: still open in its
// position, or ended one of the other ways.
enum class line_outcome : std::uint8_t {
  open,
  dropped,    // dropped after a diagnostic, or a FOR or ROF of a skipped block
  skipped,    // a word of a skipped block that ends the line
  equ,        // an EQU line was handled
  emit,       // the output holds a complete instruction line
  for_block,  // a FOR line was handled, with its block
  rof,        // a ROF in the label position, nothing skipped
};

struct scan_t {
  line_outcome outcome = line_outcome::open;
  position at = position::start;
};

// The line lists and counts the expansion leaves for the encoder.
struct expansion_t {
  line_pool_t pool;
  line_list_t lines;             // the instruction lines, in order
  std::uint32_t insn_count = 0;  // the instructions among them, counted on past the limit
  bool assert_seen = false;      // some ;assert line was checked
  // The opcode word read last, wherever it stood (skipped, misplaced or the
  // head of a line): a line whose opcode is missing is completed as if it
  // were that word's, so its operands are still checked against it.
  std::optional<op_word_t> last_op_word;
};

// The expansion of one assembly: it defines the source's labels, EQU texts
// and FOR counters in the symbol table and evaluates FOR counts and ;assert
// conditions as it goes.
class expander_t {
 public:
  expander_t(reporter_t& report, symbol_table_t& symbols, evaluator_t& evaluator, work_budget_t& work,
             const settings_t& settings);

  // Expands every line of source into out.
  void run(const line_list_t& source, expansion_t& out);

 private:
  // What the handler of one token leaves: the scan ends with this result,
  // or goes on over the rest of the text from it.
  struct step_t {
    bool stop;
    scan_t scan;
  };

  scan_t expand(const char* text, text_buf_t& out, scan_t scan);
  scan_t scan_line(const char* text, text_buf_t& out, scan_t scan);
  step_t on_symbol(const char* text, std::size_t& pos, text_buf_t& out, scan_t scan);
  step_t on_name(const char* text, std::size_t& pos, text_buf_t& out, scan_t scan);
  std::string concatenated_name(const char* text, std::size_t& pos);
  step_t on_opcode(bool instruction, bool end, const char* text, std::size_t& pos, text_buf_t& out);
  step_t on_other_token(text_buf_t& out, scan_t scan);
  void on_comment(const char* text, std::size_t pos, text_buf_t& out, scan_t scan);
  scan_t substitute(symbol_t& sym, bool blank_after, text_buf_t& out, scan_t scan);
  scan_t for_block(const char* rest, text_buf_t& out);
  void define_text(const char* rest);
  void check_assert(const char* rest, text_buf_t& out);
  void emit(std::string_view text, const src_line_t* src);
  [[nodiscard]] bool charge();
  step_t overflow();
  step_t improper_place();

  reporter_t& report_;
  symbol_table_t& symbols_;
  evaluator_t& evaluator_;
  work_budget_t& work_;
  const settings_t& settings_;
  expansion_t* out_ = nullptr;
  line_t* cur_line_ = nullptr;        // the line diagnostics name
  std::uint32_t for_skip_depth_ = 0;  // FOR blocks being skipped, nested
  std::uint32_t depth_ = 0;           // nested expansions
  bool keep_going_ = true;            // false once the source's end, END or a bound stops the pass
  char token_[text_size];             // the token last read, and its text
  std::string_view token_text_;
  text_buf_t word_;                   // the token in upper case
};

}  // namespace skirmond
