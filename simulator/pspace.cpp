#include "simulator/pspace.h"

#include <algorithm>
#include <new>

std::unique_ptr<pspace_t> pspace_alloc(std::uint32_t size) {
  if (size == 0) size = 1;
  std::unique_ptr<pspace_t> p(new (std::nothrow) pspace_t);
  if (!p) return nullptr;
  p->size = size;
  p->cells.reset(new (std::nothrow) std::uint16_t[size]);
  if (!p->cells) return nullptr;
  // Multiplying by ceil(2^64 / size) keeps the index's fraction of size in the
  // low 64 bits; the high word of that times size is the remainder. For size 1
  // the constant wraps to 0, which gives the remainder 0 as it should.
  p->reduce_magic = UINT64_C(0xFFFFFFFFFFFFFFFF) / size + 1;
  return p;
}

void pspace_free(std::unique_ptr<pspace_t> p) { p.reset(); }

void pspace_clear(pspace_t& p) {
  p.result_cell = 0;
  std::fill_n(p.cells.get(), p.size, std::uint16_t{0});
}
