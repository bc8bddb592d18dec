/*
 * Keeps symbol groups in a linked list, newest first, with an index from each name to the groups
 * that hold it. Labels wait on the pending list until a label, text or counter group takes them,
 * and only then can lookup find them. The deques own every node, so raw pointers stay valid as the
 * table grows. List and index must change together, in push_group and remove_innermost_counter.
 */
#include "assembler/symbol.h"

#include <algorithm>

namespace skirmond {

name_t* symbol_table_t::new_name(std::string_view text) {
  name_t& node = names_.emplace_back();
  node.text.assign(text);
  return &node;
}

symbol_t* symbol_table_t::push_group(symbol_kind kind, name_t* names) {
  symbol_t& sym = groups_.emplace_back();
  sym.kind = kind;
  sym.names = names;
  sym.next = symbols_;
  symbols_ = &sym;
  for (const name_t* n = names; n != nullptr; n = n->next) {
    auto it = index_.find(std::string_view(n->text));
    // The find takes a view, so a key string is built only when the name has no entry yet.
    if (it == index_.end()) it = index_.emplace(n->text, std::vector<symbol_t*>{}).first;
    it->second.push_back(&sym);
  }
  return &sym;
}

name_t* symbol_table_t::take_pending() {
  name_t* names = pending_;
  pending_ = nullptr;
  pending_count_ = 0;
  return names;
}

symbol_t* symbol_table_t::lookup(std::string_view name) const {
  const auto it = index_.find(name);
  return it == index_.end() || it->second.empty() ? nullptr : it->second.back();
}

symbol_t* symbol_table_t::add_text(std::string_view name) { return push_group(symbol_kind::text, new_name(name)); }

void symbol_table_t::add_text_line(symbol_t& sym, std::string_view text, const src_line_t* src) {
  line_append(text_lines_, sym.text, text, src);
}

symbol_t* symbol_table_t::define_text_from_pending() { return push_group(symbol_kind::text, take_pending()); }

void symbol_table_t::push_pending(std::string_view name) {
  name_t* n = new_name(name);
  n->next = pending_;
  pending_ = n;
  ++pending_count_;
}

void symbol_table_t::bind_pending(std::uint16_t value) {
  if (pending_ == nullptr) return;
  push_group(symbol_kind::label, take_pending())->value = value;
}

name_t* symbol_table_t::pop_pending() {
  name_t* n = pending_;
  if (n == nullptr) return nullptr;
  pending_ = n->next;
  --pending_count_;
  n->next = nullptr;
  return n;
}

symbol_t* symbol_table_t::add_counter(name_t* name) {
  // Cuts the name off from any chain, or the names behind it would be bound to the counter too.
  if (name != nullptr) name->next = nullptr;
  symbol_t* sym = push_group(symbol_kind::counter, name);
  sym->value = 1;
  sym->in_use = true;
  return sym;
}

void symbol_table_t::remove_innermost_counter() {
  // Pointing at the link lets the front group be unlinked like any other. Newer labels are stepped
  // over: of label, counter, label the middle one goes.
  symbol_t** link = &symbols_;
  while (*link != nullptr && (*link)->kind != symbol_kind::counter) link = &(*link)->next;
  symbol_t* sym = *link;
  if (sym == nullptr) return;
  *link = sym->next;
  for (const name_t* n = sym->names; n != nullptr; n = n->next) {
    const auto it = index_.find(std::string_view(n->text));
    if (it == index_.end()) continue;
    std::vector<symbol_t*>& groups = it->second;
    // The counter is normally the newest group of its name, so search from the back.
    const auto pos = std::find(groups.rbegin(), groups.rend(), sym);
    // A reverse iterator's base lies one past its element: in {label, counter} pos.base() is the
    // end and std::next(pos).base() the counter.
    if (pos != groups.rend()) groups.erase(std::next(pos).base());
    if (groups.empty()) index_.erase(it);
  }
  *sym = symbol_t{};
}

void symbol_table_t::drop_pending() {
  pending_ = nullptr;
  pending_count_ = 0;
}

}  // namespace skirmond
