/*
 * Turns one core cell into load-file text by unpacking its operation word, looking each part up in
 * the name tables and giving both fields a sign.
 */
#include "core/isa.h"

namespace skirmond {

namespace {

std::string field_text(field_t value, std::uint32_t coresize) {
  // In a core of 8000, 7999 shows as -1, while 4000, exactly half, stays positive.
  if (coresize != 0 && value > coresize / 2) return std::to_string(static_cast<std::int64_t>(value) - coresize);
  return std::to_string(value);
}

}  // namespace

std::string insn_text(const insn_t& cell, std::uint32_t coresize) {
  const unsigned op = insn_opcode(cell.packed);
  const unsigned mod = insn_modifier(cell.packed);
  std::string text(opcode_info[op < opcode_count ? op : static_cast<unsigned>(opcode::nop)].name);
  text += '.';
  text += modifier_names[mod < modifier_count ? mod : 0];
  text += ' ';
  text += mode_chars[insn_amode(cell.packed)];
  text += field_text(cell.a, coresize);
  text += ", ";
  text += mode_chars[insn_bmode(cell.packed)];
  text += field_text(cell.b, coresize);
  return text;
}

}  // namespace skirmond
