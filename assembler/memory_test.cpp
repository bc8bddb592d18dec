// Running out of memory in the middle of an assembly: the allocation that
// fails throws, the assembler's entry catches it, releases its lists and
// reports the memory message, and the caller learns it ran out of memory and gets no image.
// The test binary's own operator new fails on request for this.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>

#include "assembler/asm_test_util.h"

// gcc and clang tell an address-sanitized build in different ways; the
// sanitizer keeps its own operator new.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED_NEW 1
#endif
#endif

#if !defined(SANITIZED_NEW)
namespace {

// Allocations left before one fails; negative when none is to fail.
thread_local long allocations_left = -1;

}  // namespace

void* operator new(std::size_t size) {
  if (allocations_left == 0) {
    allocations_left = -1;  // one failure, as a real shortage that passes
    throw std::bad_alloc();
  }
  if (allocations_left > 0) --allocations_left;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace skirmond {

namespace {

TEST(Memory, FailedAllocationAbandonsTheAssembly) {
#if defined(SANITIZED_NEW)
  GTEST_SKIP() << "the sanitizer keeps its own operator new";
#else
  const std::string source = ";redcode\n;assert 1\nstep equ 4\nx for 20\nADD #step, 3\nrof\nJMP -2\n";
  const assembled_t whole = assemble_text(source);
  ASSERT_EQ(whole.status, failure_kind::none);
  // The allocations of the assembly alone.
  long used = 0;
  {
    asm_state_t as;
    std::ostringstream err;
    set_hill(as, {}, err);
    warrior_t warrior;
    constexpr long plenty = 1L << 40;
    allocations_left = plenty;
    const failure_kind status = assemble_warrior_text(as, source, warrior);
    used = plenty - allocations_left;
    allocations_left = -1;
    ASSERT_EQ(status, failure_kind::none);
    ASSERT_GT(used, 4);
  }
  // Fail the first, a middle and the last allocation of the assembly.
  for (const long after : {0L, used / 2, used - 1}) {
    SCOPED_TRACE(after);
    asm_state_t as;
    std::ostringstream err;
    set_hill(as, {}, err);
    warrior_t warrior;
    allocations_left = after;
    const failure_kind status = assemble_warrior_text(as, source, warrior);
    allocations_left = -1;
    EXPECT_EQ(status, failure_kind::out_of_memory);
    EXPECT_EQ(as.abandoned, failure_kind::out_of_memory);
    EXPECT_TRUE(err.str().ends_with("MALLOC() fails\nProgram aborted\n")) << err.str();
    EXPECT_TRUE(warrior.code.empty());
    EXPECT_TRUE(warrior.code.empty());
    // The same context assembles again once memory is back.
    std::ostringstream again;
    as.diagnostics = &again;
    warrior_t next;
    EXPECT_EQ(assemble_warrior_text(as, source, next), failure_kind::none);
    EXPECT_EQ(listing(next), whole.image);
  }
#endif
}

}  // namespace

}  // namespace skirmond
