// The engine's fixed blocks of memory, and a remainder without a division.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace skirmond {

// A fixed-size block of elements owned by an engine, obtained once and never
// resized. Elements of a trivial type are left uninitialised, so a huge block
// that the operating system grants lazily costs nothing until it is used.
template <class T>
struct buffer_t {
  std::unique_ptr<T[]> cells;
  std::size_t front = 0;  // elements of the block before the first
  std::size_t count = 0;

  T* data() const { return cells.get() + front; }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T* begin() const { return data(); }
  T* end() const { return data() + count; }
  T& operator[](std::size_t i) const { return data()[i]; }
};

// Replaces the buffer's block with one of n elements, preceded by room for
// `front` and followed by room for `spare` more that belong to its user (the
// engine keeps its handler tables before the core, and runs a chain of cycles
// on past the end of the process queue instead of testing for it); false (and
// the buffer left empty) when the memory cannot be had. Never throws.
template <class T>
[[nodiscard]] bool buffer_alloc(buffer_t<T>& buffer, std::size_t n, std::size_t spare = 0, std::size_t front = 0) {
  buffer.cells.reset();
  buffer.front = 0;
  buffer.count = 0;
  if (n == 0) return true;
  if (front > SIZE_MAX / sizeof(T) || spare > SIZE_MAX / sizeof(T) - front ||
      n > SIZE_MAX / sizeof(T) - spare - front) {
    return false;
  }
  buffer.cells.reset(new (std::nothrow) T[front + n + spare]);
  if (!buffer.cells) return false;
  buffer.front = front;
  buffer.count = n;
  return true;
}

// Sizes a table that is indexed freely; false (and the table left empty)
// when the memory cannot be had. Never throws.
template <class T>
[[nodiscard]] bool table_alloc(std::vector<T>& table, std::size_t n) {
  table = std::vector<T>();
  if (n > table.max_size()) return false;
  try {
    table.resize(n);
  } catch (const std::bad_alloc&) {
    table = std::vector<T>();
    return false;
  }
  return true;
}

// Remainder by a fixed divisor without a division instruction: with
// magic = reduce_magic(d), reduce_by(x, magic, d) is x mod d for every 32-bit x
// and every divisor d from 1 to 2^32 - 1. The low 64 bits of magic * x hold the
// fraction x / d; multiplying that fraction by d gives the remainder in the
// high word. For d = 1 the magic wraps to 0, which yields 0 as it should.
constexpr std::uint64_t reduce_magic(std::uint32_t d) { return UINT64_MAX / d + 1; }

// The high 64 bits of f * d, which lie below 2^32, from the products of d
// with f's 32-bit halves: for compilers without a 128-bit integer.
constexpr std::uint32_t product_high_word(std::uint64_t f, std::uint32_t d) {
  const std::uint64_t high = (f >> 32) * d;
  const std::uint64_t low = (f & 0xFFFFFFFFu) * d;
  return static_cast<std::uint32_t>((high + (low >> 32)) >> 32);
}

constexpr std::uint32_t reduce_by(std::uint32_t x, std::uint64_t magic, std::uint32_t d) {
  const std::uint64_t fraction = magic * x;
#if defined(__SIZEOF_INT128__)
  // One multiplication whose high half is the remainder.
  return static_cast<std::uint32_t>((static_cast<unsigned __int128>(fraction) * d) >> 64);
#else
  return product_high_word(fraction, d);
#endif
}
static_assert(reduce_by(17, reduce_magic(5), 5) == 2);
static_assert(reduce_by(0xFFFFFFFFu, reduce_magic(65536), 65536) == 65535);
static_assert(reduce_by(0xFFFFFFFFu, reduce_magic(8000), 8000) == 0xFFFFFFFFu % 8000);
static_assert(reduce_by(12345, reduce_magic(1), 1) == 0);

}  // namespace skirmond
