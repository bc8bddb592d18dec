// What the fuzzing entries share: a stream that swallows output, a reader of
// the input's bytes and the check that turns a broken invariant into a crash
// the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <streambuf>
#include <string_view>

// A stream buffer that throws its text away through a small fixed buffer, so
// writing to it never asks for memory.
struct discard_buf_t : std::streambuf {
  char room[256];
  discard_buf_t() { setp(room, room + sizeof room); }
  int_type overflow(int_type c) override {
    setp(room, room + sizeof room);
    return traits_type::not_eof(c);
  }
};

// The output and error streams of every fuzzed battle.
struct discard_stream_t {
  discard_buf_t buf;
  std::ostream stream{&buf};
};

// Takes values off the front of the input; past its end every value is 0.
struct byte_reader_t {
  std::span<const std::uint8_t> rest;

  std::uint8_t u8() {
    if (rest.empty()) return 0;
    const std::uint8_t v = rest.front();
    rest = rest.subspan(1);
    return v;
  }
  std::uint16_t u16() {
    const std::uint32_t lo = u8();
    return static_cast<std::uint16_t>(lo | std::uint32_t{u8()} << 8);
  }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | std::uint32_t{u16()} << 16;
  }
  // A value in lo .. hi.
  std::uint32_t range(std::uint32_t lo, std::uint32_t hi) {
    const std::uint64_t span = std::uint64_t{hi} - lo + 1;
    return static_cast<std::uint32_t>(lo + u32() % span);
  }
};

// Reports a broken invariant with what was expected and aborts, which the
// fuzzer records as a crash with this input.
[[noreturn]] void fuzz_fail(std::string_view what);

inline void fuzz_check(bool ok, std::string_view what) {
  if (!ok) fuzz_fail(what);
}
