// The assembler's context and working state, with the
// line records its lists hold and the symbol table's records.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/isa.h"
#include "core/settings.h"

namespace skirmond {

inline constexpr std::size_t text_size = 256;  // every assembler text buffer
using text_buf_t = std::array<char, text_size>;  // NUL-terminated, at most 255 characters

// One instruction as the automaton parses it, in the instruction set's
// numbering, with its operand values once they are evaluated.
struct asm_insn_t {
  std::int32_t a_value = 0;
  std::int32_t b_value = 0;
  opcode op = opcode::dat;
  modifier mod = modifier::f;
  mode a_mode = mode::direct;
  mode b_mode = mode::direct;
};

// One kept source line: its text (comment cut off) and its logical line number.
struct src_line_t {
  std::string text;
  std::uint32_t line_no = 0;
  src_line_t* next = nullptr;
};

// One entry of a line list: its own copy of the text and the source record it
// came from (null only for the text lines of predefined symbols).
struct line_t {
  std::string text;
  const src_line_t* src = nullptr;
  line_t* next = nullptr;
};

struct line_list_t {
  line_t* head = nullptr;
  line_t* tail = nullptr;
};

// One name of a symbol group, case kept.
struct name_t {
  std::string text;
  name_t* next = nullptr;
};

enum symbol_kind : std::int32_t { sym_text = 0, sym_counter = 1, sym_label = 2 };

// One definition shared by one or more names.
struct symbol_t {
  name_t* names = nullptr;
  line_list_t text;           // text symbols: their lines in source order
  std::uint16_t value = 0;    // label: instruction index; counter: iteration from 1
  std::uint16_t in_use = 0;   // set while the group's text is being expanded
  std::int32_t kind = sym_text;
  symbol_t* next = nullptr;
};

// One (kind, line) pair already reported, with its repeat count.
struct msg_rec_t {
  std::uint32_t kind = 0;
  std::uint32_t line_no = 0;
  std::uint32_t count = 0;
};

inline constexpr int msg_log_size = 9;

// Nodes of one assembly. Deques keep addresses stable while they grow and are
// released in one linear sweep when the assembly ends.
struct asm_pool_t {
  std::deque<src_line_t> src_lines;
  std::deque<line_t> lines;
  std::deque<name_t> names;
  std::deque<symbol_t> symbols;
};

// Hashes names for the symbol index; transparent so lookups take a view.
struct name_hash_t {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// The symbol index: for every name in the table, the groups holding it, oldest
// first. The last entry is the group a lookup finds, the same one a walk of the
// table from its front finds first; it keeps lookups constant time when a
// source defines tens of thousands of names.
using symbol_index_t =
    std::unordered_map<std::string, std::vector<symbol_t*>, name_hash_t, std::equal_to<>>;

// Why an assembly was abandoned before its end: the limit of distinct
// reports, memory, or an internal consistency failure.
enum class asm_fatal : std::uint8_t { none, too_many_reports, out_of_memory, internal_error };

// One printed report as data: its class, the source line it names (0 when it
// names none) and its message, without the line end.
struct asm_report_rec_t {
  bool is_error = false;
  std::uint32_t line_no = 0;
  std::string text;
};

// The assembler's context: the settings it publishes, where its diagnostics
// go, and its working state for one assembly at a time.
struct asm_state_t {
  settings_t settings;
  std::ostream* diagnostics = nullptr;  // where reports go; null discards them
  // The ;redcode state standard input carries from one assembly to the next:
  // 0 before the first ;redcode line of the stream, 1 once a ;redcode line
  // ended the previous warrior (the next warrior has begun). Several warriors
  // can so be read from standard input one after another.
  std::uint8_t stdin_state = 0;
  asm_fatal fatal = asm_fatal::none;
  std::string internal_error;  // the consistency message, when fatal is internal_error
  std::uint8_t assert_missing = 0;
  // Counters are 32 bits wide so that no number of reports can wrap them.
  std::uint32_t error_count = 0;
  std::uint32_t warning_count = 0;
  std::uint32_t pending_label_count = 0;
  symbol_t* symbols = nullptr;
  name_t* pending_labels = nullptr;
  src_line_t* source_lines = nullptr;
  std::array<line_list_t, 2> lines{};
  std::array<msg_rec_t, msg_log_size> msg_log{};
  std::int32_t msg_log_count = 0;
  std::vector<asm_report_rec_t> reports;  // every printed report of this assembly, in order
  text_buf_t a_text{};
  text_buf_t b_text{};
  text_buf_t token{};
  std::string msg_buf;
  std::int32_t status = 0;
  std::int32_t msg_class = 0;
  // Expression evaluator.
  std::int32_t eval_status = 0;
  std::array<std::int32_t, 26> registers{};
  std::int32_t pending_op = 0;
  // Instruction automaton.
  std::uint32_t cur_opcode = 0;
  std::uint32_t cur_modifier = 0;
  std::int32_t auto_state = 0;
  std::uint8_t line_complete = 0;
  // Expansion pass.
  std::uint32_t for_skip_depth = 0;
  std::uint32_t insn_count = 0;
  std::uint8_t keep_going = 0;
  std::uint16_t list_index = 1;
  line_t* cur_line = nullptr;
  // Bounds that keep any source within fixed time and stack: tokens read by
  // the expansion pass and the automaton, their nesting depths, and whether the
  // work bound was reached (both passes then stop).
  std::uint64_t work_done = 0;
  std::uint32_t expand_depth = 0;
  std::uint32_t auto_depth = 0;
  std::uint8_t work_exhausted = 0;
  asm_pool_t pool;
  symbol_index_t symbol_index;
};


// A new line node holding its own copy of text, linked after the list's tail.
line_t* line_append(asm_state_t& as, line_list_t& list, std::string_view text, const src_line_t* src);

// A new source record holding a copy of text, put at the front of source_lines.
src_line_t* src_push(asm_state_t& as, std::string_view text, std::uint32_t line_no);

// Empties a line list, releasing the text of every node in one walk.
void line_list_release(line_list_t& list);

// Releases both line lists, the symbol table, the pending labels and the source
// records, and returns every node to the pools.
void asm_release_lists(asm_state_t& as);

}  // namespace skirmond
