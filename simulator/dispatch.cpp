// The table engine behind sim_mw: one handler for every operation and mode
// pair that behaves differently, chosen per cycle by one load from a table
// indexed by the cell's packed word. Each handler is the step of step.h with
// the operation and both modes fixed, so the compiler drops the switches of
// the plain engine; the scheduling is the plain engine's, from round.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "driver/battle.h"
#include "simulator/round.h"
#include "simulator/sim.h"
#include "simulator/step.h"

namespace {

// What the loop must do after a handler besides the next cycle.
enum class after_t : std::uint8_t { nothing, died, split };

// What a handler needs beyond the core, the executing warrior and pc.
struct context_t {
  sim_core_t core;
  field_t* queue_begin;
  field_t* queue_end;
  field_t spawn;  // a split's new process, for the loop
};

using handler_t = after_t (*)(insn_t*, std::uint32_t, field_t, engine_warrior_t&, context_t&);

// The step of the representative packed word `word` (see sim_dispatch_word),
// with its continuation already queued.
template <std::uint16_t word>
after_t handle(insn_t* cells, std::uint32_t size, field_t pc, engine_warrior_t& w, context_t& x) {
  // The core's address and size come in registers; the rest of sim_core_t
  // only for the few operations that use it.
  const sim_core_t core{cells, size, x.core.magic, x.core.two};
  const insn_t ir = cells[pc];
  operand_t ao;
  operand_t bo;
  sim_evaluate<insn_amode(word), insn_bmode(word)>(core, pc, ir, ao, bo);
  const sim_step_t s = sim_operate<insn_operation(word)>(core, pc, ir, ao, bo, *w.pspace);
  if (s.kind == outcome::die) return after_t::died;
  *w.tail = s.next;
  if (++w.tail == x.queue_end) w.tail = x.queue_begin;
  if (s.kind != outcome::split) return after_t::nothing;
  x.spawn = s.spawn;
  return after_t::split;
}

// The handler of every packed word (bits 14-15 are always 0 in core).
template <std::size_t... word>
constexpr std::array<handler_t, sizeof...(word)> make_handlers(std::index_sequence<word...>) {
  return {&handle<sim_dispatch_word(static_cast<std::uint16_t>(word))>...};
}
constexpr std::array<handler_t, 0x4000> handlers = make_handlers(std::make_index_sequence<0x4000>());

}  // namespace

int sim_mw(battle_t& battle, std::span<const field_t> starting_order, std::span<std::int32_t> deaths) {
  battle.round_insns = 0;
  if (battle.nwarriors == 0) return 0;
  sim_round_t r = sim_round_begin(battle, starting_order);
  context_t x{sim_core_of(battle), r.queue_begin, r.queue_end, 0};
  insn_t* const core = x.core.cells;
  const std::uint32_t size = x.core.size;
  field_t* const queue_begin = r.queue_begin;
  field_t* const queue_end = r.queue_end;
  std::uint64_t budget = r.initial;
  engine_warrior_t* w = battle.engine_warriors.data();

  while (budget != 0) {
    const field_t pc = *w->head;
    if (++w->head == queue_end) w->head = queue_begin;
    const after_t a = handlers[core[pc].packed & 0x3FFFu](core, size, pc, *w, x);
    if (a != after_t::nothing) [[unlikely]] {
      if (a == after_t::died ? sim_round_die(r, *w, budget, deaths) : sim_round_split(r, *w, x.spawn, budget)) break;
    }
    --budget;
    w = w->next;
  }
  return sim_round_end(battle, r, budget, deaths);
}
