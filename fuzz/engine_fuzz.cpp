// Fuzzing entry for the engine: the input gives valid battle settings (small
// cores, up to eight warriors, many processes), the contents of every core
// cell and of every p-space, warrior images in the assembler's numbering that
// are converted and loaded over the core, and the start address of every
// slot. After every round each core cell, each queued address and each result
// must be in range, and the round must not have asked for memory.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "assembler/warrior.h"
#include "driver/battle.h"
#include "fuzz/fuzz_support.h"
#include "simulator/pspace.h"
#include "simulator/sim.h"

namespace {

// Allocations seen since the counter was last cleared; counted by the
// sanitizer's allocation hook, which sees malloc and operator new alike.
volatile std::uint64_t allocations = 0;

void count_malloc(const volatile void*, std::size_t) { allocations = allocations + 1; }
void ignore_free(const volatile void*) {}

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(count_malloc, ignore_free);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_reader_t in{{data, size}};
  discard_stream_t out;
  battle_t battle;
  battle.out = &out.stream;
  battle.err = &out.stream;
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
    const std::uint64_t before = allocations;
    const int live = sim_mw(battle, battle.starting_order, battle.deaths);
    fuzz_check(allocations == before, "a round asks for no memory");
    check_round(battle, live, battle.maxprocs);
  }
  sim_free_bufs(battle);
  return 0;
}
