// The reading pass: the source, line by line, into the logical lines the
// expander takes (a trailing backslash joins two, comments are cut off), with
// the comment directives: the ;redcode marker, the warrior's descriptive
// texts and the ;assert lines kept for the expander.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string_view>

#include "assembler/lines.h"

namespace skirmond {

struct warrior_t;

// Where the source text comes from: an open stream, or text in memory read
// the same way.
struct source_input_t {
  std::FILE* file = nullptr;
  std::string_view text;
  std::size_t pos = 0;
};

// What the reader keeps of a source: a record of every line kept, which
// diagnostics quote, and the lines in order for the expander.
struct kept_source_t {
  std::deque<src_line_t> records;
  line_pool_t pool;
  line_list_t lines;

  // Keeps text as line line_no: its record and its entry in lines.
  void keep(std::string_view text, std::uint32_t line_no);
};

// The ;redcode state of a reading: before a ;redcode line, after the first,
// or ended by a second one (the warrior ends there).
enum class redcode_state : std::uint8_t { before, inside, ended };

// Reads logical lines into kept, filling the warrior's descriptive texts, from
// and into state. False on a read error.
[[nodiscard]] bool read_source(source_input_t& input, warrior_t& warrior, kept_source_t& kept, redcode_state& state);

// What a comment line was to the reader.
enum class comment_line : std::uint8_t { other, redcode };

// Handles one comment line. line is the whole line as read, position the index
// just after its opening semicolon. Fills name, author, date and version of the
// warrior, keeps an ;assert line (cut at its next semicolon) as line line_no,
// and returns redcode when the keyword REDCODE stands directly after the
// semicolon.
comment_line read_directive(const char* line, std::size_t position, std::uint32_t line_no, warrior_t& warrior,
                            kept_source_t& kept);

}  // namespace skirmond
