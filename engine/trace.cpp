#include "engine/trace.h"

#include <cstdint>

#include "engine/round.h"
#include "engine/step.h"

namespace skirmond {

namespace {

// True when the operation stores into its B-target (DJN by its decrement):
// opcode numbers outside the set and modifier 7 continue as NOP does, and
// change nothing.
bool writes_b_target(std::uint16_t packed) {
  const unsigned op = insn_opcode(packed);
  if (insn_modifier(packed) == 7) return false;
  switch (static_cast<opcode>(op)) {
    case opcode::mov:
    case opcode::djn:
    case opcode::add:
    case opcode::sub:
    case opcode::mul:
    case opcode::div:
    case opcode::mod:
    case opcode::ldp:
      return op < static_cast<unsigned>(opcode_count);
    default:
      return false;
  }
}

// The cell an operand's pointer sits in, when its mode changes that pointer.
bool pointer_changes(unsigned m) { return !sim_mode_is_pure(m); }

void add_write(trace_log_t& log, std::uint32_t first, const sim_core_t& c, std::uint32_t address) {
  for (std::size_t i = first; i < log.writes.size(); ++i) {
    if (log.writes[i].address == address) {
      log.writes[i].cell = c.cells[address];
      return;
    }
  }
  log.writes.push_back({static_cast<field_t>(address), c.cells[address]});
}

}  // namespace

round_result_t play_round_traced(engine_t& engine, const round_rules_t& rules, std::span<const field_t> starting_order,
                             std::span<pspace_t* const> pspaces, trace_log_t& log) {
  log.steps.clear();
  log.writes.clear();
  log.pspace_writes.clear();
  log.capped = false;
  const sim_core_t core = sim_core_of(engine);
  const auto record = [&log, &core](const engine_warrior_t& w, field_t pc, const sim_cell_t& ir, const operand_t& ao,
                                     const operand_t& bo, const sim_step_t& s, bool spawned) {
    if (log.steps.size() >= log.max_cycles) {
      log.capped = true;
      return;
    }
    // The cells the step may have written, as they are now: the pointers of
    // both operands when their modes change them, and the B-target.
    const auto first = static_cast<std::uint32_t>(log.writes.size());
    if (pointer_changes(insn_amode(ir.packed))) add_write(log, first, core, core_wrap(pc + ir.a, core.size));
    if (pointer_changes(insn_bmode(ir.packed))) add_write(log, first, core, core_wrap(pc + ir.b, core.size));
    if (writes_b_target(ir.packed)) add_write(log, first, core, bo.target);
    if (insn_opcode(ir.packed) == static_cast<unsigned>(opcode::stp) && insn_modifier(ir.packed) != 7) {
      const unsigned mod = insn_modifier(ir.packed);
      const bool from_a = mod == static_cast<unsigned>(modifier::a) || mod == static_cast<unsigned>(modifier::ab);
      const bool into_a = mod == static_cast<unsigned>(modifier::a) || mod == static_cast<unsigned>(modifier::ba);
      const field_t value = from_a ? ao.a : ao.b;
      const field_t index = into_a ? bo.a : bo.b;
      log.pspace_writes.push_back({pspace_index(*w.pspace, index), value});
    }
    trace_step_t step;
    step.slot = static_cast<std::uint32_t>(w.slot);
    step.pc = pc;
    step.next = s.next;
    step.spawn = s.spawn;
    step.writes_end = static_cast<std::uint32_t>(log.writes.size());
    step.pspace_end = static_cast<std::uint32_t>(log.pspace_writes.size());
    if (s.kind == outcome::die) {
      step.kind = trace_kind::die;
    } else if (s.kind == outcome::split) {
      step.kind = spawned ? trace_kind::split : trace_kind::split_full;
    }
    log.steps.push_back(step);
  };
  return sim_play_plain(engine, rules, starting_order, pspaces, record);
}

}  // namespace skirmond
