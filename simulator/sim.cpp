#include "simulator/sim.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "assembler/token.h"
#include "assembler/warrior.h"
#include "driver/battle.h"
#include "simulator/pspace.h"
#include "simulator/round.h"

namespace {

// The largest core whose addresses and fields fit a field_t.
constexpr std::uint32_t max_core_cells = 65536;

// The assembler counts instructions in 16 bits, so no image is longer than
// this, whatever the maximum length says; a code array needs no more room.
constexpr std::size_t max_image_cells = 65535;

// Simulator opcode by the assembler's opcode index (position in opname).
constexpr std::array<std::int32_t, 19> opcode_map = {
    2,   // MOV
    4,   // ADD
    6,   // SUB
    13,  // MUL
    15,  // DIV
    14,  // MOD
    5,   // JMZ
    10,  // JMN
    3,   // DJN
    7,   // CMP
    9,   // SLT
    1,   // SPL
    0,   // DAT
    11,  // JMP
    7,   // SEQ
    8,   // SNE
    12,  // NOP
    16,  // LDP
    17,  // STP
};
static_assert(opcode_map.size() == insn_opcodes, "one entry per real opcode of opname");

// Simulator modifier by the assembler's modifier index (position in modname);
// the last entry is "no modifier".
constexpr std::array<std::int32_t, 8> modifier_map = {1, 2, 3, 4, 0, 5, 6, 0};
static_assert(modifier_map.size() == std::size(modname), "one entry per modname entry");

// Simulator mode by the position of the mode character in addr_sym.
constexpr std::array<std::int32_t, 8> mode_map = {1, 0, 2, 3, 4, 5, 6, 7};
static_assert(mode_map.size() == addr_sym.size(), "one entry per mode character");

static_assert(std::ranges::all_of(opcode_map, [](std::int32_t v) { return v >= 0 && v < opcode_count; }));
static_assert(std::ranges::all_of(modifier_map, [](std::int32_t v) { return v >= 0 && v < modifier_count; }));
static_assert(std::ranges::all_of(mode_map, [](std::int32_t v) { return v >= 0 && v < 8; }));

// The simulator's mode for an assembler mode byte; bit 7 marks the A-field
// modes * { }, stored three below their place in addr_sym.
std::uint32_t convert_mode(std::uint8_t m) {
  const std::size_t index = (m & 0x80u) != 0 ? (m & 0x7Fu) + 3u : m;
  return index < mode_map.size() ? static_cast<std::uint32_t>(mode_map[index]) : 0u;
}

// v reduced into 0 .. coresize - 1.
field_t convert_value(std::int32_t v, std::uint32_t coresize) {
  std::int64_t r = std::int64_t{v} % std::int64_t{coresize};
  if (r < 0) r += coresize;
  return static_cast<field_t>(r);
}

// Sizes a table the driver and the engine index freely. The memory is asked
// for without throwing first, so a request the system refuses fails here
// instead of ending the process.
template <class T>
[[nodiscard]] bool table_alloc(std::vector<T>& table, std::size_t n) {
  table = std::vector<T>();
  if (n > table.max_size()) return false;
  if (n == 0) return true;
  if (!std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[n * sizeof(T)])) return false;
  table.resize(n);
  return true;
}

// a * b + c in size_t, false on overflow.
[[nodiscard]] bool size_product(std::size_t a, std::size_t b, std::size_t c, std::size_t& result) {
  if (b != 0 && a > (SIZE_MAX - c) / b) return false;
  result = a * b + c;
  return true;
}

// Gives a table's memory back.
template <class T>
void release(T& table) {
  table = T();
}

}  // namespace

sim_core_t sim_core_of(const battle_t& battle) {
  const std::uint32_t size = battle.coresize;
  return {battle.core.data(), size, reduce_magic(size), static_cast<field_t>(2u % size)};
}

void convert_warrior(battle_t& battle, std::span<warrior_t* const> images) {
  const std::size_t count = std::min<std::size_t>({images.size(), battle.nwarriors, battle.warriors.size()});
  const std::uint32_t coresize = battle.coresize;
  for (std::size_t k = 0; k < count; ++k) {
    sim_warrior_t& e = battle.warriors[k];
    const warrior_t* w = images[k];
    e.length = w != nullptr ? w->length : 0;
    e.start = w != nullptr ? w->start : 0;
    if (e.length <= 0) continue;
    // The assembler never yields more cells than the room, but a length that
    // claimed more would make every later load read past the code array.
    const std::size_t n = std::min({static_cast<std::size_t>(e.length), w->code.size(), e.code.size()});
    e.length = static_cast<std::int32_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
      const asm_insn_t& s = w->code[i];
      const std::size_t op_index = s.op / 8u;
      const std::uint32_t op = op_index < opcode_map.size() ? static_cast<std::uint32_t>(opcode_map[op_index]) : 0u;
      const std::uint32_t mod = static_cast<std::uint32_t>(modifier_map[s.op % 8u]);
      const std::uint32_t amode = convert_mode(s.a_mode);
      const std::uint32_t bmode = convert_mode(s.b_mode);
      e.code[i] = insn_t{convert_value(s.a_value, coresize), convert_value(s.b_value, coresize),
                         static_cast<std::uint16_t>((op * 8u + mod) * 64u + bmode * 8u + amode)};
    }
  }
}

int sim_alloc_bufs(battle_t& battle) {
  const std::uint32_t n = battle.nwarriors;
  const std::uint32_t coresize = battle.coresize;
  // A core a field cannot address, or a queue that holds no process, cannot be built.
  if (coresize == 0 || coresize > max_core_cells || battle.maxprocs == 0) return 0;

  if (!buffer_alloc(battle.warriors, n)) return 0;
  const std::size_t code_cells = std::min<std::size_t>(static_cast<std::size_t>(std::max(battle.maxlen, 0)),
                                                       max_image_cells);
  for (sim_warrior_t& w : battle.warriors) {
    if (!buffer_alloc(w.code, code_cells)) return 0;
  }

  bool ok = table_alloc(battle.positions, n);
  ok = table_alloc(battle.starting_order, n) && ok;
  ok = table_alloc(battle.deaths, n) && ok;
  std::size_t result_cells = 0;
  ok = size_product(n, std::size_t{n} + 1, 0, result_cells) && table_alloc(battle.results, result_cells) && ok;

  battle.pspace_size = std::max<std::uint32_t>(coresize / 16, 1);

  ok = buffer_alloc(battle.core, coresize) && ok;
  std::size_t queue_entries = 0;
  // The queue's buffer has room past its end for the two-warrior chain.
  ok = size_product(n, battle.maxprocs, 1, queue_entries) &&
       buffer_alloc(battle.process_queue, queue_entries, sim_queue_spare) && ok;
  ok = table_alloc(battle.engine_warriors, n) && ok;
  ok = table_alloc(battle.saved_pspaces, n) && ok;

  if (!table_alloc(battle.pspaces, n) || !table_alloc(battle.pspace_store, n)) return 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    battle.pspace_store[k] = pspace_alloc(battle.pspace_size);
    if (!battle.pspace_store[k]) return 0;
    battle.pspaces[k] = battle.pspace_store[k].get();
  }
  for (pspace_t* p : battle.pspaces) {
    pspace_clear(*p);
    pspace_set(*p, 0, static_cast<std::uint16_t>(coresize - 1));
  }
  return ok ? 1 : 0;
}

void sim_free_bufs(battle_t& battle) {
  release(battle.pspaces);
  release(battle.saved_pspaces);
  release(battle.pspace_store);
  release(battle.warriors);
  release(battle.core);
  release(battle.process_queue);
  release(battle.engine_warriors);
  release(battle.deaths);
  release(battle.positions);
  release(battle.starting_order);
  release(battle.results);
}

void sim_clear_core(battle_t& battle) { std::fill_n(battle.core.data(), battle.core.size(), insn_t{}); }

int sim_load_warrior(battle_t& battle, std::uint32_t address, std::span<const insn_t> cells) {
  const std::uint32_t size = battle.coresize;
  insn_t* const core = battle.core.data();
  std::uint32_t d = address < size ? address : address % size;
  for (const insn_t& cell : cells) {
    // The step relies on every field of core lying below the core size.
    assert(cell.a < size && cell.b < size);
    core[d] = insn_t{cell.a, cell.b, static_cast<std::uint16_t>(cell.packed & 0x3FFFu)};
    d = core_wrap(d + 1, size);
  }
  return 0;
}

sim_step_t sim_step(battle_t& battle, std::uint32_t slot, field_t pc) {
  return sim_exec(sim_core_of(battle), pc, *battle.pspaces[slot]);
}

int sim_mw_reference(battle_t& battle, std::span<const field_t> starting_order, std::span<std::int32_t> deaths) {
  battle.round_insns = 0;
  if (battle.nwarriors == 0) return 0;
  const sim_core_t core = sim_core_of(battle);
  sim_round_t r = sim_round_begin(battle, starting_order);
  std::uint64_t budget = r.initial;
  engine_warrior_t* w = battle.engine_warriors.data();

  while (budget != 0) {
    const field_t pc = *w->head;
    if (++w->head == r.queue_end) w->head = r.queue_begin;
    const sim_step_t s = sim_exec(core, pc, *w->pspace);
    if (s.kind == outcome::die) [[unlikely]] {
      if (sim_round_die(r, *w, budget, deaths)) break;
    } else {
      sim_enqueue(r, *w, s.next);
      if (s.kind == outcome::split && sim_round_split(r, *w, s.spawn, budget)) break;
    }
    --budget;
    w = w->next;
  }
  return sim_round_end(battle, r, budget, deaths);
}
