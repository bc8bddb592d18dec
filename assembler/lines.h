// The line records the passes hand on: the source records the reader keeps,
// the line lists built over them, and the bounded text buffers of one line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace skirmond {

inline constexpr std::size_t text_size = 256;  // every line and operand buffer
using text_buf_t = std::array<char, text_size>;  // NUL-terminated, at most 255 characters

// One kept source line: its text (comment cut off) and its logical line
// number. Diagnostics quote and number the line through it.
struct src_line_t {
  std::string text;
  std::uint32_t line_no = 0;
};

// One entry of a line list: its own copy of the text and the source record it
// came from (null only for the text lines of predefined symbols).
struct line_t {
  std::string text;
  const src_line_t* src = nullptr;
  line_t* next = nullptr;
};

// The nodes of line lists. A deque keeps addresses stable while it grows and
// releases its nodes in one sweep with its owner.
using line_pool_t = std::deque<line_t>;

struct line_list_t {
  line_t* head = nullptr;
  line_t* tail = nullptr;
};

// A new node of pool holding its own copy of text, linked after the list's tail.
line_t* line_append(line_pool_t& pool, line_list_t& list, std::string_view text, const src_line_t* src);

// The text of a NUL-terminated buffer, never read past its last character.
std::string_view text_view(const text_buf_t& buf);

// Replaces the buffer's text with text; false (and the buffer left unchanged)
// when text is longer than 255 characters.
[[nodiscard]] bool text_assign(text_buf_t& buf, std::string_view text);

// Appends more to the buffer's text; false (and the buffer left unchanged) when
// the result would be longer than 255 characters.
[[nodiscard]] bool text_append(text_buf_t& buf, std::string_view more);

}  // namespace skirmond
