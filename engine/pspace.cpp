/*
 * Allocates p-space storage without throwing and zeroes it on request.
 */
#include "engine/pspace.h"

#include <algorithm>
#include <new>

namespace skirmond {

std::unique_ptr<pspace_t> pspace_alloc(std::uint32_t size) {
  // Indices are reduced modulo size, so it must not be zero.
  if (size == 0) size = 1;
  std::unique_ptr<pspace_t> p(new (std::nothrow) pspace_t);
  if (!p) return nullptr;
  p->size = size;
  p->cells.reset(new (std::nothrow) std::uint16_t[size]);
  if (!p->cells) return nullptr;
  p->reduce_magic = reduce_magic(size);
  return p;
}

void pspace_clear(pspace_t& p) {
  // Index 0 is served from here, never from cells[0].
  p.result_cell = 0;
  std::fill_n(p.cells.get(), p.size, std::uint16_t{0});
}

}  // namespace skirmond
