/*
 * Links copies of line texts into lists and edits the bounded buffers. Both edits check the length
 * before writing a byte, and appending relies on text_view capping the current length at 255.
 */
#include "assembler/lines.h"

#include <cstring>

namespace skirmond {

namespace {

constexpr std::size_t text_max = text_size - 1;

}  // namespace

line_t* line_append(line_pool_t& pool, line_list_t& list, std::string_view text, const src_line_t* src) {
  line_t& node = pool.emplace_back();
  node.text.assign(text);
  node.src = src;
  if (list.tail == nullptr) {
    list.head = &node;
  } else {
    list.tail->next = &node;
  }
  list.tail = &node;
  return &node;
}

std::string_view text_view(const text_buf_t& buf) {
  const void* nul = std::memchr(buf.data(), '\0', buf.size());
  const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buf.data()) : buf.size() - 1;
  return {buf.data(), len};
}

bool text_assign(text_buf_t& buf, std::string_view text) {
  if (text.size() > text_max) return false;
  // memmove allows text to be a view into buf itself.
  std::memmove(buf.data(), text.data(), text.size());
  buf[text.size()] = '\0';
  return true;
}

bool text_append(text_buf_t& buf, std::string_view more) {
  const std::size_t len = text_view(buf).size();
  // Subtracting avoids a sum that could wrap: at length 250, five more characters fit and six are
  // refused.
  if (more.size() > text_max - len) return false;
  std::memmove(buf.data() + len, more.data(), more.size());
  buf[len + more.size()] = '\0';
  return true;
}

}  // namespace skirmond
