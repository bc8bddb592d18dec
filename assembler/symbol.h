// The symbol table: predefined symbols, labels, EQU texts and FOR counters.
#pragma once

#include <cstdint>
#include <string_view>

#include "assembler/asm_state.h"

namespace skirmond {

struct asm_state_t;

// The newest group holding a name equal to name (case-sensitive), or null.
[[nodiscard]] symbol_t* sym_lookup(asm_state_t& as, std::string_view name);

// A new text symbol with one name and no text lines yet, at the front of the table.
symbol_t* sym_add_text(asm_state_t& as, std::string_view name);

// Appends a text line (with its source record, possibly null) to a text symbol.
void sym_add_text_line(asm_state_t& as, symbol_t& sym, std::string_view text, const src_line_t* src);

// A text symbol named by all pending labels (which are then emptied).
symbol_t* sym_define_text_from_pending(asm_state_t& as);

// Pushes a copy of name onto the pending labels.
void sym_push_pending(asm_state_t& as, std::string_view name);

// Binds every pending label as one label group with the given value and
// empties the pending list. Does nothing when no label is pending.
void sym_bind_pending(asm_state_t& as, std::uint16_t value);

// Takes the newest pending label off the list and returns it (for a FOR counter).
[[nodiscard]] name_t* sym_pop_pending(asm_state_t& as);

// A new counter (value 1, in use) named by name (may be null), at the front.
symbol_t* sym_add_counter(asm_state_t& as, name_t* name);

// Unlinks the first counter group counted from the front.
void sym_remove_innermost_counter(asm_state_t& as);

// Releases the pending labels and sets their count to 0.
void sym_release_pending(asm_state_t& as);

// Releases every group and the pending labels. Every group enters the table
// through the creators above, which keep the name index in step with the list;
// a group's names are not changed after it is created.
void sym_release_all(asm_state_t& as);

}  // namespace skirmond
