/*
 * Builds and frees the linked lists of one assembly, whose nodes are owned by the deques in
 * as.pool, so a list can be emptied early while its nodes stay until the pools are cleared.
 */
#include "assembler/asm_state.h"

#include "assembler/symbol.h"

namespace skirmond {

line_t* line_append(asm_state_t& as, line_list_t& list, std::string_view text, const src_line_t* src) {
  line_t& node = as.pool.lines.emplace_back();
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

src_line_t* src_push(asm_state_t& as, std::string_view text, std::uint32_t line_no) {
  src_line_t& node = as.pool.src_lines.emplace_back();
  node.text.assign(text);
  node.line_no = line_no;
  node.next = as.source_lines;
  as.source_lines = &node;
  return &node;
}

void line_list_release(line_list_t& list) {
  // Swapping with an empty string frees the text buffer at once, which matters because the node
  // itself stays in the pool.
  for (line_t* node = list.head; node != nullptr; node = node->next) std::string().swap(node->text);
  list = {};
}

void asm_release_lists(asm_state_t& as) {
  line_list_release(as.lines[0]);
  line_list_release(as.lines[1]);
  sym_release_all(as);
  as.source_lines = nullptr;
  // Symbol text lines live in the same pool, so the pools go last.
  as.pool.src_lines.clear();
  as.pool.lines.clear();
  as.pool.names.clear();
  as.pool.symbols.clear();
}

}  // namespace skirmond
