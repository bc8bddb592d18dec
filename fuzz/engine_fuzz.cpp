// Fuzzing entry for the engine: the input gives valid battle settings (small
// cores, up to eight warriors, many processes), the contents of every core
// cell and of every p-space, warrior images in the assembler's numbering that
// are converted and loaded over the core, and the start address of every
// slot. After every round each core cell, each queued address and each result
// must be in range, the round must not have asked for memory, and everything
// it left (core, queues, p-spaces, deaths, log) must match a plain reference
// scheduler run over the same start.
#if !defined(SKIRMOND_FUZZ_REPLAY)
#include <sanitizer/allocator_interface.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/warrior.h"
#include "driver/battle.h"
#include "fuzz/fuzz_support.h"
#include "simulator/pspace.h"
#include "simulator/sim.h"

namespace {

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

void check_round(const battle_t& battle, int live, std::uint32_t maxprocs) {
  const std::uint32_t n = battle.nwarriors;
  const std::uint32_t size = battle.coresize;
  fuzz_check(live >= 0 && static_cast<std::uint32_t>(live) <= n, "survivors in 0 .. n");
  fuzz_check(battle.round_insns <= std::uint64_t{static_cast<std::uint32_t>(battle.cycles)} * n,
             "a round plays at most cycles * n instructions");
  for (const insn_t& c : battle.core) {
    fuzz_check(c.a < size && c.b < size, "every field lies in the core");
    fuzz_check(c.packed < 0x4000 && insn_opcode(c.packed) < opcode_count && insn_modifier(c.packed) < modifier_count,
               "every cell holds a valid operation");
  }
  std::vector<bool> dead(n, false);
  for (std::uint32_t j = 0; j < n - static_cast<std::uint32_t>(live); ++j) {
    const std::int32_t slot = battle.deaths[j];
    fuzz_check(slot >= 0 && static_cast<std::uint32_t>(slot) < n && !dead[static_cast<std::size_t>(slot)],
               "each death names a distinct slot");
    dead[static_cast<std::size_t>(slot)] = true;
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint16_t result = pspace_get(*battle.pspaces[k], 0);
    fuzz_check(result == (dead[k] ? 0 : live), "cell 0 holds the outcome");
    for (std::uint32_t i = 1; i < battle.pspace_size; ++i) {
      fuzz_check(pspace_get(*battle.pspaces[k], i) < size, "p-space values lie in the core");
    }
    if (dead[k]) continue;
    const engine_warrior_t& e = battle.engine_warriors[k];
    fuzz_check(e.nprocs >= 1 && e.nprocs <= maxprocs, "a live slot holds 1 .. maxprocs processes");
    const field_t* p = e.head;
    for (std::uint32_t m = 0; m < e.nprocs; ++m) {
      fuzz_check(*p < size, "every queued address lies in the core");
      if (++p == battle.process_queue.end()) p = battle.process_queue.begin();
    }
    fuzz_check(p == e.tail, "the queue holds nprocs entries");
  }
}

// What a round left behind, as the reference scheduler below sees it.
struct round_record_t {
  int live = 0;
  std::vector<std::int32_t> deaths;
  std::uint64_t insns = 0;
  std::uint64_t budget_left = 0;
  std::vector<std::vector<field_t>> queues;  // by slot, head first; empty when dead
  std::vector<insn_t> core;
  std::vector<std::vector<std::uint16_t>> pspaces;  // by slot, index 0 first
};

std::vector<std::vector<std::uint16_t>> read_pspaces(const battle_t& battle) {
  std::vector<std::vector<std::uint16_t>> all;
  for (std::uint32_t k = 0; k < battle.nwarriors; ++k) {
    std::vector<std::uint16_t> cells;
    for (std::uint32_t i = 0; i < battle.pspace_size; ++i) cells.push_back(pspace_get(*battle.pspaces[k], i));
    all.push_back(std::move(cells));
  }
  return all;
}

void write_pspaces(battle_t& battle, const std::vector<std::vector<std::uint16_t>>& all) {
  for (std::uint32_t k = 0; k < battle.nwarriors; ++k) {
    for (std::uint32_t i = 0; i < battle.pspace_size; ++i) pspace_set(*battle.pspaces[k], i, all[k][i]);
  }
}

// The round played the plain way: a queue per slot, a list of the live slots
// in order of play, and the engine's own instruction step. The scheduling
// (budget, shares taken by deaths, the process limit, the early end) is
// written out again here from the rules, so the engine's shared queue and
// ring can be compared with it step for step.
round_record_t play_reference(battle_t& battle, std::span<const field_t> starts) {
  const std::uint32_t n = battle.nwarriors;
  std::vector<std::deque<field_t>> queue(n);
  std::vector<std::uint32_t> ring;
  for (std::uint32_t k = 0; k < n; ++k) {
    queue[k].push_back(starts[k]);
    ring.push_back(k);
  }
  round_record_t r;
  std::uint64_t budget = std::uint64_t{static_cast<std::uint32_t>(battle.cycles)} * n;
  std::uint64_t live = n;
  std::size_t at = 0;
  while (budget != 0) {
    const std::uint32_t w = ring[at];
    const field_t pc = queue[w].front();
    queue[w].pop_front();
    const sim_step_t step = sim_step(battle, w, pc);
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
        if (queue[w].size() < battle.maxprocs) queue[w].push_back(step.spawn);
        if (battle.cycle_logging == 0) {
          over = true;
          for (const std::uint32_t x : ring) over = over && live * queue[x].size() > budget;
        }
      }
    }
    if (over) break;
    --budget;
    at = at + 1 == ring.size() ? 0 : at + 1;
  }
  r.live = static_cast<int>(live);
  r.budget_left = budget;
  for (std::uint32_t k = 0; k < n; ++k) pspace_set(*battle.pspaces[k], 0, static_cast<std::uint16_t>(live));
  for (const std::int32_t d : r.deaths) pspace_set(*battle.pspaces[static_cast<std::size_t>(d)], 0, 0);
  for (std::uint32_t k = 0; k < n; ++k) r.queues.emplace_back(queue[k].begin(), queue[k].end());
  r.core.assign(battle.core.begin(), battle.core.end());
  r.pspaces = read_pspaces(battle);
  return r;
}

bool same_cell(const insn_t& x, const insn_t& y) { return x.a == y.a && x.b == y.b && x.packed == y.packed; }

void compare_with_reference(const battle_t& battle, int live, const round_record_t& ref, std::string_view log) {
  const std::uint32_t n = battle.nwarriors;
  fuzz_check(live == ref.live, "survivors as the reference counts them");
  for (std::size_t j = 0; j < ref.deaths.size(); ++j) {
    fuzz_check(battle.deaths[j] == ref.deaths[j], "deaths in the reference's order");
  }
  fuzz_check(battle.round_insns == ref.insns, "instructions executed as in the reference");
  for (std::uint32_t i = 0; i < battle.coresize; ++i) {
    fuzz_check(same_cell(battle.core[i], ref.core[i]), "the core as the reference leaves it");
  }
  fuzz_check(read_pspaces(battle) == ref.pspaces, "p-spaces as the reference leaves them");
  for (std::uint32_t k = 0; k < n; ++k) {
    if (ref.queues[k].empty()) continue;
    const engine_warrior_t& e = battle.engine_warriors[k];
    fuzz_check(e.nprocs == ref.queues[k].size(), "process count as in the reference");
    const field_t* p = e.head;
    for (const field_t address : ref.queues[k]) {
      fuzz_check(*p == address, "queued processes as in the reference");
      if (++p == battle.process_queue.end()) p = battle.process_queue.begin();
    }
  }
  if (battle.cycle_logging != 0) {
    const std::string expected = std::to_string(battle.cycles) + ":" + std::to_string(ref.budget_left) + ":";
    fuzz_check(log == expected, "round log fragment");
  } else {
    fuzz_check(log.empty(), "no round log when it is off");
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
  record_stream_t log;
  battle_t battle;
  battle.out = &log.stream;
  battle.err = &log.stream;
  battle.coresize = read_coresize(in);
  battle.nwarriors = in.range(1, 8);
  battle.maxprocs = (in.u8() & 1) != 0 ? in.range(1, 16) : in.range(1, 70000);
  battle.cycles = static_cast<std::int32_t>((in.u8() & 1) != 0 ? in.range(1, 200) : in.range(1, 20000));
  battle.maxlen = static_cast<std::int32_t>(in.range(1, 256));
  battle.cycle_logging = in.u8() & 1;
  const std::uint32_t rounds = in.range(1, 3);
  if (sim_alloc_bufs(battle) == 0) return 0;
  const std::uint32_t n = battle.nwarriors;
  const std::uint32_t coresize = battle.coresize;

  // P-space contents, as earlier rounds' STP would have left them.
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t filled = std::min<std::uint32_t>(in.u8(), battle.pspace_size);
    for (std::uint32_t i = 1; i < filled; ++i) {
      pspace_set(*battle.pspaces[k], i, static_cast<std::uint16_t>(in.u16() % coresize));
    }
  }

  // Warrior images in the assembler's numbering, with any values at all.
  std::vector<warrior_t> images(n);
  std::vector<warrior_t*> table;
  for (warrior_t& w : images) {
    w.length = static_cast<std::int32_t>(in.range(0, static_cast<std::uint32_t>(battle.maxlen)) % 8);
    w.start = static_cast<std::int32_t>(in.u16());
    for (std::int32_t i = 0; i < w.length; ++i) {
      asm_insn_t insn;
      insn.a_value = static_cast<std::int32_t>(in.u32());
      insn.b_value = static_cast<std::int32_t>(in.u32());
      insn.op = in.u8();
      insn.a_mode = in.u8();
      insn.b_mode = in.u8();
      w.code.push_back(insn);
    }
    table.push_back(&w);
  }
  convert_warrior(battle, table);

  // Every round's load addresses come before the core, which takes the rest.
  std::vector<field_t> loads(std::size_t{rounds} * n);
  for (field_t& at : loads) at = static_cast<field_t>(in.u16() % coresize);

  std::vector<insn_t> initial(coresize);
  const std::uint32_t given = std::min<std::uint32_t>(coresize, static_cast<std::uint32_t>(in.rest.size() / 6));
  for (std::uint32_t i = 0; i < given; ++i) initial[i] = read_cell(in, coresize);

  for (std::uint32_t t = 0; t < rounds; ++t) {
    std::copy(initial.begin(), initial.end(), battle.core.begin());
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t at = loads[std::size_t{t} * n + k];
      const sim_warrior_t& w = battle.warriors[k];
      (void)sim_load_warrior(battle, at, {w.code.data(), static_cast<std::size_t>(w.length)});
      battle.starting_order[k] = static_cast<field_t>((at + static_cast<std::uint32_t>(w.start)) % coresize);
    }
    const std::vector<insn_t> loaded(battle.core.begin(), battle.core.end());
    const auto pspaces = read_pspaces(battle);
    const round_record_t ref = play_reference(battle, battle.starting_order);
    std::copy(loaded.begin(), loaded.end(), battle.core.begin());
    write_pspaces(battle, pspaces);

    log.restart();
    const std::uint64_t before = allocations;
    const int live = sim_mw(battle, battle.starting_order, battle.deaths);
    fuzz_check(allocations == before, "a round asks for no memory");
    check_round(battle, live, battle.maxprocs);
    compare_with_reference(battle, live, ref, log.text());
  }
  sim_free_bufs(battle);
  return 0;
}
