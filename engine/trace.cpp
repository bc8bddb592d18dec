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

round_result_t sim_mw_traced(engine_t& engine, const round_rules_t& rules, std::span<const field_t> starting_order,
                             std::span<pspace_t* const> pspaces, trace_log_t& log) {
  log.steps.clear();
  log.writes.clear();
  log.pspace_writes.clear();
  log.capped = false;
  if (engine.nwarriors == 0) return {};
  const std::span<std::int32_t> deaths(engine.deaths);
  const sim_core_t core = sim_core_of(engine);
  sim_round_t r = sim_round_begin(engine, rules, starting_order, pspaces);
  std::uint64_t budget = r.initial;
  engine_warrior_t* w = engine.slots.data();

  // The loop is sim_mw_reference's, with the step taken apart into its
  // evaluation and its operation so that the operands' targets are known.
  while (budget != 0) {
    const field_t pc = *w->head;
    if (++w->head == r.queue_end) w->head = r.queue_begin;
    const bool record = log.steps.size() < log.max_cycles;
    if (!record) log.capped = true;

    const sim_cell_t ir = core.cells[pc];
    const unsigned amode = insn_amode(ir.packed);
    const unsigned bmode = insn_bmode(ir.packed);
    const std::uint32_t a_pointer = core_wrap(pc + ir.a, core.size);
    const std::uint32_t b_pointer = core_wrap(pc + ir.b, core.size);
    operand_t ao;
    operand_t bo;
    sim_evaluate(core, pc, ir, ao, bo);
    const sim_step_t s = sim_operate(core, pc, ir, ao, bo, *w->pspace);

    trace_step_t step;
    if (record) {
      const auto first = static_cast<std::uint32_t>(log.writes.size());
      if (pointer_changes(amode)) add_write(log, first, core, a_pointer);
      if (pointer_changes(bmode)) add_write(log, first, core, b_pointer);
      if (writes_b_target(ir.packed)) add_write(log, first, core, bo.target);
      if (insn_opcode(ir.packed) == static_cast<unsigned>(opcode::stp) && insn_modifier(ir.packed) != 7) {
        const unsigned mod = insn_modifier(ir.packed);
        const bool from_a = mod == static_cast<unsigned>(modifier::a) || mod == static_cast<unsigned>(modifier::ab);
        const bool into_a = mod == static_cast<unsigned>(modifier::a) || mod == static_cast<unsigned>(modifier::ba);
        const field_t value = from_a ? ao.a : ao.b;
        const field_t index = into_a ? bo.a : bo.b;
        log.pspace_writes.push_back({pspace_index(*w->pspace, index), value});
      }
      step.slot = static_cast<std::uint32_t>(w->slot);
      step.pc = pc;
      step.next = s.next;
      step.spawn = s.spawn;
      step.writes_end = static_cast<std::uint32_t>(log.writes.size());
      step.pspace_end = static_cast<std::uint32_t>(log.pspace_writes.size());
    }

    bool over = false;
    if (s.kind == outcome::die) {
      step.kind = trace_kind::die;
      over = sim_round_die(r, *w, budget, deaths);
    } else {
      sim_enqueue(r, *w, s.next);
      if (s.kind == outcome::split) {
        const std::uint32_t before = w->nprocs;
        over = sim_round_split(r, *w, s.spawn, budget);
        step.kind = w->nprocs > before ? trace_kind::split : trace_kind::split_full;
      }
    }
    if (record) log.steps.push_back(step);
    if (over) break;
    --budget;
    w = w->next;
  }
  return sim_round_end(engine, r, budget, deaths);
}

}  // namespace skirmond
