#include "assembler/symbol.h"

#include <algorithm>

namespace skirmond {


namespace {

name_t* new_name(asm_state_t& as, std::string_view text) {
  name_t& node = as.pool.names.emplace_back();
  node.text.assign(text);
  return &node;
}

// Puts a new group at the front of the table and indexes its names.
symbol_t* push_group(asm_state_t& as, std::int32_t kind, name_t* names) {
  symbol_t& sym = as.pool.symbols.emplace_back();
  sym.kind = kind;
  sym.names = names;
  sym.next = as.symbols;
  as.symbols = &sym;
  for (const name_t* n = names; n != nullptr; n = n->next) {
    auto it = as.symbol_index.find(std::string_view(n->text));
    if (it == as.symbol_index.end()) it = as.symbol_index.emplace(n->text, std::vector<symbol_t*>{}).first;
    it->second.push_back(&sym);
  }
  return &sym;
}

// Takes the whole pending list as the names of a new group.
name_t* take_pending(asm_state_t& as) {
  name_t* names = as.pending_labels;
  as.pending_labels = nullptr;
  as.pending_label_count = 0;
  return names;
}

void release_names(name_t* names) {
  for (name_t* n = names; n != nullptr; n = n->next) std::string().swap(n->text);
}

}  // namespace

symbol_t* sym_lookup(asm_state_t& as, std::string_view name) {
  const symbol_index_t& index = as.symbol_index;
  const auto it = index.find(name);
  return it == index.end() || it->second.empty() ? nullptr : it->second.back();
}

symbol_t* sym_add_text(asm_state_t& as, std::string_view name) {
  return push_group(as, sym_text, new_name(as, name));
}

void sym_add_text_line(asm_state_t& as, symbol_t& sym, std::string_view text, const src_line_t* src) {
  line_append(as, sym.text, text, src);
}

symbol_t* sym_define_text_from_pending(asm_state_t& as) {
  return push_group(as, sym_text, take_pending(as));
}

void sym_push_pending(asm_state_t& as, std::string_view name) {
  name_t* n = new_name(as, name);
  n->next = as.pending_labels;
  as.pending_labels = n;
  ++as.pending_label_count;
}

void sym_bind_pending(asm_state_t& as, std::uint16_t value) {
  if (as.pending_labels == nullptr) return;
  push_group(as, sym_label, take_pending(as))->value = value;
}

name_t* sym_pop_pending(asm_state_t& as) {
  name_t* n = as.pending_labels;
  if (n == nullptr) return nullptr;
  as.pending_labels = n->next;
  --as.pending_label_count;
  n->next = nullptr;
  return n;
}

symbol_t* sym_add_counter(asm_state_t& as, name_t* name) {
  if (name != nullptr) name->next = nullptr;
  symbol_t* sym = push_group(as, sym_counter, name);
  sym->value = 1;
  sym->in_use = 1;
  return sym;
}

void sym_remove_innermost_counter(asm_state_t& as) {
  symbol_t** link = &as.symbols;
  while (*link != nullptr && (*link)->kind != sym_counter) link = &(*link)->next;
  symbol_t* sym = *link;
  if (sym == nullptr) return;
  *link = sym->next;
  for (const name_t* n = sym->names; n != nullptr; n = n->next) {
    const auto it = as.symbol_index.find(std::string_view(n->text));
    if (it == as.symbol_index.end()) continue;
    std::vector<symbol_t*>& groups = it->second;
    // The counter is normally the newest group of its name, so search from the back.
    const auto pos = std::find(groups.rbegin(), groups.rend(), sym);
    if (pos != groups.rend()) groups.erase(std::next(pos).base());
    if (groups.empty()) as.symbol_index.erase(it);
  }
  release_names(sym->names);
  line_list_release(sym->text);
  *sym = symbol_t{};
}

void sym_release_pending(asm_state_t& as) {
  release_names(as.pending_labels);
  as.pending_labels = nullptr;
  as.pending_label_count = 0;
}

void sym_release_all(asm_state_t& as) {
  for (symbol_t* sym = as.symbols; sym != nullptr; sym = sym->next) {
    release_names(sym->names);
    line_list_release(sym->text);
  }
  as.symbols = nullptr;
  as.symbol_index.clear();
  sym_release_pending(as);
  // Names are used only by groups and pending labels, so their pools can go
  // now; text line nodes share the line pool and go with the line lists.
  as.pool.names.clear();
  as.pool.symbols.clear();
}

}  // namespace skirmond
