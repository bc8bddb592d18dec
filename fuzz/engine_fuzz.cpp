// Fuzzing entry for the engine: the input gives valid battle settings (small
// cores, up to eight warriors, many processes), the contents of every core
// cell and of every p-space, warrior images (cells with stray top bits) that
// are loaded over the core, and the start address of every slot. After every
// round each core cell, each queued address and each result must be in range,
// the round must not have asked for memory, and everything it left (core,
// queues, p-spaces, deaths, budget left) must match a plain reference
// scheduler run over the same start.
#if !defined(SKIRMOND_FUZZ_REPLAY)
#include <sanitizer/allocator_interface.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "core/settings.h"
#include "core/warrior.h"
#include "engine/engine.h"
#include "engine/pspace.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace skirmond;

// An engine with one p-space per slot, sized as a battle of the settings
// sizes them.
struct arena_t {
  settings_t settings;
  bool early_end = true;
  engine_t engine;
  std::uint32_t pspace_size = 0;
  std::vector<std::unique_ptr<pspace_t>> store;
  std::vector<pspace_t*> pspaces;  // by slot

  bool alloc() {
    pspace_size = pspace_size_of(settings);
    for (std::uint32_t k = 0; k < settings.warriors; ++k) {
      store.push_back(pspace_alloc(pspace_size));
      if (!store.back()) return false;
      pspace_clear(*store.back());
      pspaces.push_back(store.back().get());
    }
    return engine_alloc(engine, settings.coresize, settings.maxprocs, settings.warriors);
  }
};

// Allocations seen since the counter was last cleared; counted by the
// sanitizer's allocation hook, which sees malloc and operator new alike.
// Replayed without the sanitizers' runtime (make test), there is no hook and
// the count stays 0.
volatile std::uint64_t allocations = 0;

#if !defined(SKIRMOND_FUZZ_REPLAY)
void count_malloc(const volatile void*, std::size_t) { allocations = allocations + 1; }
void ignore_free(const volatile void*) {}
#endif

std::uint32_t read_coresize(byte_reader_t& in) {
  const std::uint8_t kind = in.u8();
  switch (kind & 3) {
    case 0:
      return in.range(1, 16);
    case 1:
      return in.range(1, 256);
    case 2:
      return in.range(1, 8000);
    default:
      return in.range(1, 65536);
  }
}

// A cell with both fields in the core and a valid operation.
insn_t read_cell(byte_reader_t& in, std::uint32_t coresize) {
  const std::uint32_t a = in.u16() % coresize;
  const std::uint32_t b = in.u16() % coresize;
  const std::uint16_t word = in.u16();
  const auto op = static_cast<opcode>((word >> 6) % opcode_count);
  const auto mod = static_cast<modifier>((word >> 11) % modifier_count);
  return insn_t{static_cast<field_t>(a), static_cast<field_t>(b),
                pack_insn(op, mod, static_cast<mode>(word & 7), static_cast<mode>((word >> 3) & 7))};
}

void check_round(const arena_t& arena, const round_result_t& round) {
  const engine_t& engine = arena.engine;
  const std::uint32_t n = engine.nwarriors;
  const std::uint32_t size = engine.coresize;
  const std::uint32_t maxprocs = engine.maxprocs;
  const std::uint64_t initial = std::uint64_t{static_cast<std::uint32_t>(arena.settings.cycles)} * n;
  const auto live = round.survivors;
  fuzz_check(live <= n, "survivors in 0 .. n");
  fuzz_check(round.deaths.size() == n - live, "every slot but the survivors died");
  fuzz_check(round.instructions <= initial, "a round plays at most cycles * n instructions");
  fuzz_check(round.budget_left <= initial, "the budget left lies within the round's budget");
  for (const sim_cell_t& c : engine.core) {
    fuzz_check(c.a < size && c.b < size, "every field lies in the core");
    fuzz_check(c.packed < 0x4000 && insn_opcode(c.packed) < opcode_count && insn_modifier(c.packed) < modifier_count,
               "every cell holds a valid operation");
  }
  std::vector<bool> dead(n, false);
  for (std::uint32_t j = 0; j < n - live; ++j) {
    const std::int32_t slot = round.deaths[j];
    fuzz_check(slot >= 0 && static_cast<std::uint32_t>(slot) < n && !dead[static_cast<std::size_t>(slot)],
               "each death names a distinct slot");
    dead[static_cast<std::size_t>(slot)] = true;
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    fuzz_check(slot_outcome(round, k) == (dead[k] ? 0 : live), "the outcome follows the deaths");
    for (std::uint32_t i = 0; i < arena.pspace_size; ++i) {
      fuzz_check(pspace_get(*arena.pspaces[k], i) < size, "p-space values lie in the core");
    }
    if (dead[k]) continue;
    const engine_warrior_t& e = engine.slots[k];
    fuzz_check(e.nprocs >= 1 && e.nprocs <= maxprocs, "a live slot holds 1 .. maxprocs processes");
    const field_t* p = e.head;
    for (std::uint32_t m = 0; m < e.nprocs; ++m) {
      fuzz_check(*p < size + sim_past_end_cells, "every queued address lies in the core or past its end");
      if (++p == engine.process_queue.end()) p = engine.process_queue.begin();
    }
    fuzz_check(p == e.tail, "the queue holds nprocs entries");
  }
}

// What a round left behind, as the reference scheduler below sees it.
struct round_record_t {
  std::uint32_t live = 0;
  std::vector<std::int32_t> deaths;
  std::uint64_t insns = 0;
  std::uint64_t budget_left = 0;
  std::vector<std::vector<field_t>> queues;  // by slot, head first; empty when dead
  std::vector<insn_t> core;
  std::vector<std::vector<std::uint16_t>> pspaces;  // by slot, index 0 first
};

std::vector<std::vector<std::uint16_t>> read_pspaces(const arena_t& arena) {
  std::vector<std::vector<std::uint16_t>> all;
  for (std::uint32_t k = 0; k < arena.settings.warriors; ++k) {
    std::vector<std::uint16_t> cells;
    for (std::uint32_t i = 0; i < arena.pspace_size; ++i) cells.push_back(pspace_get(*arena.pspaces[k], i));
    all.push_back(std::move(cells));
  }
  return all;
}

void write_pspaces(arena_t& arena, const std::vector<std::vector<std::uint16_t>>& all) {
  for (std::uint32_t k = 0; k < arena.settings.warriors; ++k) {
    for (std::uint32_t i = 0; i < arena.pspace_size; ++i) pspace_set(*arena.pspaces[k], i, all[k][i]);
  }
}

// The round played the plain way: a queue per slot, a list of the live slots
// in order of play, and the engine's own instruction step. The scheduling
// (budget, shares taken by deaths, the process limit, the early end) is
// written out again here from the rules, so the engine's shared queue and
// ring can be compared with it step for step.
round_record_t play_reference(arena_t& arena, std::span<const field_t> starts) {
  const std::uint32_t n = arena.settings.warriors;
  std::vector<std::deque<field_t>> queue(n);
  std::vector<std::uint32_t> ring;
  for (std::uint32_t k = 0; k < n; ++k) {
    queue[k].push_back(starts[k]);
    ring.push_back(k);
  }
  round_record_t r;
  std::uint64_t budget = std::uint64_t{static_cast<std::uint32_t>(arena.settings.cycles)} * n;
  std::uint64_t live = n;
  std::size_t at = 0;
  while (budget != 0) {
    const std::uint32_t w = ring[at];
    const field_t pc = queue[w].front();
    queue[w].pop_front();
    const sim_step_t step = sim_step(arena.engine, *arena.pspaces[w], pc);
    ++r.insns;
    bool over = false;
    if (step.kind == outcome::die) {
      if (queue[w].empty()) {
        r.deaths.push_back(static_cast<std::int32_t>(w));
        budget -= budget / live;
        --live;
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(at));
        if (live <= 1) break;
        --budget;
        if (at == ring.size()) at = 0;
        continue;
      }
    } else {
      queue[w].push_back(step.next);
      if (step.kind == outcome::split) {
        if (queue[w].size() < arena.settings.maxprocs) queue[w].push_back(step.spawn);
        if (arena.early_end) {
          over = true;
          for (const std::uint32_t x : ring) over = over && live * queue[x].size() > budget;
        }
      }
    }
    if (over) break;
    --budget;
    at = at + 1 == ring.size() ? 0 : at + 1;
  }
  r.live = static_cast<std::uint32_t>(live);
  r.budget_left = budget;
  for (std::uint32_t k = 0; k < n; ++k) r.queues.emplace_back(queue[k].begin(), queue[k].end());
  r.core.assign(arena.engine.core.begin(), arena.engine.core.end());
  r.pspaces = read_pspaces(arena);
  return r;
}

void compare_with_reference(const arena_t& arena, const round_result_t& round, const round_record_t& ref) {
  const engine_t& engine = arena.engine;
  const std::uint32_t n = engine.nwarriors;
  fuzz_check(round.survivors == ref.live, "survivors as the reference counts them");
  fuzz_check(round.deaths.size() == ref.deaths.size(), "as many deaths as in the reference");
  for (std::size_t j = 0; j < ref.deaths.size(); ++j) {
    fuzz_check(round.deaths[j] == ref.deaths[j], "deaths in the reference's order");
  }
  fuzz_check(round.instructions == ref.insns, "instructions executed as in the reference");
  fuzz_check(round.budget_left == ref.budget_left, "the budget left as in the reference");
  for (std::uint32_t i = 0; i < engine.coresize; ++i) {
    fuzz_check(engine.core[i] == ref.core[i], "the core as the reference leaves it");
  }
  fuzz_check(read_pspaces(arena) == ref.pspaces, "p-spaces as the reference leaves them");
  for (std::uint32_t k = 0; k < n; ++k) {
    if (ref.queues[k].empty()) continue;
    const engine_warrior_t& e = engine.slots[k];
    fuzz_check(e.nprocs == ref.queues[k].size(), "process count as in the reference");
    const field_t* p = e.head;
    for (const field_t address : ref.queues[k]) {
      // The table engine may queue size and size + 1, which its cells past
      // the end of core send on to cells 0 and 1.
      fuzz_check((*p < engine.coresize ? *p : *p - engine.coresize) == address, "queued processes as in the reference");
      if (++p == engine.process_queue.end()) p = engine.process_queue.begin();
    }
  }
}

}  // namespace

#if !defined(SKIRMOND_FUZZ_REPLAY)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(count_malloc, ignore_free);
  return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_reader_t in{{data, size}};
  arena_t arena;
  settings_t& s = arena.settings;
  s.coresize = read_coresize(in);
  s.warriors = in.range(1, 8);
  s.maxprocs = (in.u8() & 1) != 0 ? in.range(1, 16) : in.range(1, 70000);
  s.cycles = static_cast<std::int32_t>((in.u8() & 1) != 0 ? in.range(1, 200) : in.range(1, 20000));
  s.maxlen = static_cast<std::int32_t>(in.range(1, 256));
  arena.early_end = (in.u8() & 1) == 0;
  const std::uint32_t rounds = in.range(1, 3);
  if (!arena.alloc()) return 0;
  engine_t& engine = arena.engine;
  const std::uint32_t n = s.warriors;
  const std::uint32_t coresize = s.coresize;

  // P-space contents, as earlier rounds' STP would have left them.
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t filled = std::min<std::uint32_t>(in.u8(), arena.pspace_size);
    for (std::uint32_t i = 1; i < filled; ++i) {
      pspace_set(*arena.pspaces[k], i, static_cast<std::uint16_t>(in.u16() % coresize));
    }
  }

  // Warrior images: cells as the assembler makes them for this core, with
  // stray bits 14-15 in their packed words that loading must clear.
  std::vector<warrior_t> images(n);
  for (warrior_t& w : images) {
    const std::uint32_t length = in.range(0, static_cast<std::uint32_t>(s.maxlen)) % 8;
    w.start = static_cast<std::int32_t>(in.u16());
    w.coresize = coresize;
    for (std::uint32_t i = 0; i < length; ++i) {
      insn_t cell = read_cell(in, coresize);
      cell.packed = static_cast<std::uint16_t>(cell.packed | (in.u8() & 3u) << 14);
      w.code.push_back(cell);
    }
  }

  // Every round's load addresses come before the core, which takes the rest.
  std::vector<field_t> loads(std::size_t{rounds} * n);
  for (field_t& at : loads) at = static_cast<field_t>(in.u16() % coresize);

  std::vector<insn_t> initial(coresize, insn_t{});
  const std::uint32_t given = std::min<std::uint32_t>(coresize, static_cast<std::uint32_t>(in.rest.size() / 6));
  for (std::uint32_t i = 0; i < given; ++i) initial[i] = read_cell(in, coresize);

  std::vector<field_t> starting_order(n);
  for (std::uint32_t t = 0; t < rounds; ++t) {
    std::copy(initial.begin(), initial.end(), engine.core.begin());
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t at = loads[std::size_t{t} * n + k];
      const warrior_t& w = images[k];
      load_warrior(engine, at, w.code);
      starting_order[k] = static_cast<field_t>((at + static_cast<std::uint32_t>(w.start)) % coresize);
    }
    const std::vector<insn_t> loaded(engine.core.begin(), engine.core.end());
    const auto pspaces = read_pspaces(arena);
    const round_record_t ref = play_reference(arena, starting_order);
    std::copy(loaded.begin(), loaded.end(), engine.core.begin());
    write_pspaces(arena, pspaces);

    const round_rules_t rules{s.cycles, arena.early_end};
    const std::uint64_t before = allocations;
    const round_result_t round = play_round(engine, rules, starting_order, arena.pspaces);
    fuzz_check(allocations == before, "a round asks for no memory");
    check_round(arena, round);
    compare_with_reference(arena, round, ref);
  }
  return 0;
}
