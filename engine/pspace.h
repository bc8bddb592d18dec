// P-space: one warrior's private memory that outlives the rounds. Index 0 is
// the result cell, where the battle leaves the outcome of the last round.
#pragma once

#include <cstdint>
#include <memory>

#include "core/isa.h"
#include "engine/buffer.h"

namespace skirmond {

struct pspace_t {
  std::unique_ptr<std::uint16_t[]> cells;  // serves indices 1 .. size - 1
  std::uint32_t size = 0;
  std::uint16_t result_cell = 0;
  std::uint64_t reduce_magic = 0;  // lets index % size be formed without a division
};

// A new p-space of `size` cells (at least 1), contents undefined until
// pspace_clear; null when memory cannot be had.
[[nodiscard]] std::unique_ptr<pspace_t> pspace_alloc(std::uint32_t size);

// index reduced modulo p.size, without a division.
inline std::uint32_t pspace_index(const pspace_t& p, std::uint32_t index) {
  return reduce_by(index, p.reduce_magic, p.size);
}

// The value at index mod size; index 0 (after reduction) is the result cell.
inline std::uint16_t pspace_get(const pspace_t& p, std::uint32_t index) {
  const std::uint32_t r = pspace_index(p, index);
  return r == 0 ? p.result_cell : p.cells[r];
}

// Stores value at index mod size; index 0 (after reduction) is the result cell.
inline void pspace_set(pspace_t& p, std::uint32_t index, std::uint16_t value) {
  const std::uint32_t r = pspace_index(p, index);
  if (r == 0) {
    p.result_cell = value;
  } else {
    p.cells[r] = value;
  }
}

// Sets the result cell and every cell to 0.
void pspace_clear(pspace_t& p);

}  // namespace skirmond
