// The battle context: the one record every routine of the three subsystems
// receives first. Configuration, the driver's tables, the simulator's buffers
// and the assembler's working state.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "assembler/asm_state.h"
#include "simulator/cell.h"
#include "simulator/pspace.h"

struct battle_t {
  // Configuration, written only by init and readargs.
  std::uint32_t nwarriors = 0;
  buffer_t<sim_warrior_t> warriors;         // by warrior, command-line order
  std::vector<std::string> warrior_files;   // command-line order
  // Driver tables.
  std::vector<field_t> positions;           // load address per warrior; [0] is 0
  std::vector<field_t> starting_order;      // start address per slot
  std::vector<std::int32_t> deaths;         // slots in order of death
  std::vector<std::int32_t> results;        // nwarriors rows of nwarriors + 1
  std::int32_t cycles = 0;
  std::uint32_t rounds = 0;
  std::uint32_t coresize = 0;
  std::uint32_t minsep = 0;
  std::uint32_t maxprocs = 0;
  std::int32_t fixed_pos = 0;
  std::int32_t matrix = 0;
  std::int32_t maxlen = 0;
  // Simulator buffers.
  std::vector<engine_warrior_t> engine_warriors;
  buffer_t<insn_t> core;                     // coresize cells
  buffer_t<field_t> process_queue;           // nwarriors * maxprocs + 1 core addresses
  std::uint64_t round_insns = 0;             // instructions the last round executed
  std::uint32_t pspace_size = 0;
  std::vector<pspace_t*> saved_pspaces;      // by warrior
  std::vector<pspace_t*> pspaces;            // by slot, rotated every round
  std::vector<std::unique_ptr<pspace_t>> pspace_store;  // owns the p-spaces
  std::int32_t cycle_logging = 0;
  asm_state_t asm_state;
  std::int32_t seed = 0;
  // Where results and diagnostics go; tests point them at string streams.
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};
