// The symbol table: predefined symbols, labels, EQU texts and FOR counters,
// with the labels still waiting for their definition. The expander fills it;
// the automaton reads it for what was defined after its first use.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assembler/lines.h"

namespace skirmond {

// One name of a symbol group, case kept.
struct name_t {
  std::string text;
  name_t* next = nullptr;
};

enum class symbol_kind : std::uint8_t { text, counter, label };

// One definition shared by one or more names.
struct symbol_t {
  name_t* names = nullptr;
  line_list_t text;           // text symbols: their lines in source order
  std::uint16_t value = 0;    // label: instruction index; counter: iteration from 1
  bool in_use = false;        // set while the group's text is being expanded
  symbol_kind kind = symbol_kind::text;
  symbol_t* next = nullptr;
};

// Hashes names for the symbol index; transparent so lookups take a view.
struct name_hash_t {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

class symbol_table_t {
 public:
  // The newest group holding a name equal to name (case-sensitive), or null.
  [[nodiscard]] symbol_t* lookup(std::string_view name) const;

  // A new text symbol with one name and no text lines yet, at the front of the table.
  symbol_t* add_text(std::string_view name);

  // Appends a text line (with its source record, possibly null) to a text symbol.
  void add_text_line(symbol_t& sym, std::string_view text, const src_line_t* src);

  // A text symbol named by all pending labels (which are then emptied).
  symbol_t* define_text_from_pending();

  // Pushes a copy of name onto the pending labels.
  void push_pending(std::string_view name);

  // Binds every pending label as one label group with the given value and
  // empties the pending list. Does nothing when no label is pending.
  void bind_pending(std::uint16_t value);

  // Takes the newest pending label off the list and returns it (for a FOR counter).
  [[nodiscard]] name_t* pop_pending();

  // A new counter (value 1, in use) named by name (may be null), at the front.
  symbol_t* add_counter(name_t* name);

  // Unlinks the first counter group counted from the front.
  void remove_innermost_counter();

  // Forgets the pending labels.
  void drop_pending();

  [[nodiscard]] const symbol_t* front() const { return symbols_; }
  [[nodiscard]] const name_t* pending() const { return pending_; }
  [[nodiscard]] std::uint32_t pending_count() const { return pending_count_; }

 private:
  symbol_t* push_group(symbol_kind kind, name_t* names);
  name_t* new_name(std::string_view text);
  name_t* take_pending();

  // The table from its newest group; a lookup finds the first group of this
  // walk that holds the name.
  symbol_t* symbols_ = nullptr;
  name_t* pending_ = nullptr;
  std::uint32_t pending_count_ = 0;
  // For every name in the table, the groups holding it, oldest first. The
  // last entry is the group a lookup finds; it keeps lookups constant time
  // when a source defines tens of thousands of names.
  std::unordered_map<std::string, std::vector<symbol_t*>, name_hash_t, std::equal_to<>> index_;
  // Every node of the table; deques keep addresses stable while they grow.
  std::deque<name_t> names_;
  std::deque<symbol_t> groups_;
  line_pool_t text_lines_;
};

}  // namespace skirmond
