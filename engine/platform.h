// What the table engine's handlers ask of the compiler and the processor
// beyond portable C++, decided here and nowhere else. Each piece has a plain
// meaning that every compiler builds and that gives the same results; the
// loop and the handlers use only the names below. (The step's builtins have
// their fallbacks beside them, in step.h and buffer.h.)
//
// Three builds:
// - g++ for x86-64 (engine/CMakeLists.txt defines SKIRMOND_ENGINE_EVERY_REGISTER
//   for the engine's own files): the handler files are compiled with
//   -fcall-used-* for every register the calling convention would have them
//   save, so a handler saves none, and a chain is entered through sim_enter's
//   call, which tells the compiler it keeps nothing. The two-warrior handler
//   files keep both queue heads in r12 and r13 for the whole chain (the lone
//   warrior's its one head in r12), and every chain's handler files the next
//   turn's handler in r14.
// - clang, and g++ for other processors: plain calls, the heads in the
//   records; the register hint below stays, and on x86-64 the entry jump.
// - Other compilers, and a build configured with -DSKIRMOND_ENGINE_PORTABLE=ON
//   (which defines SKIRMOND_ENGINE_PORTABLE): portable C++ only.
//
// The definitions are private to the engine: only its own files may call
// into a chain (sim_duo_enter and sim_general_enter in dispatch.cpp), since
// only they know how its handlers were compiled.
#pragma once

#include <cstdint>

#include "core/isa.h"

#if defined(SKIRMOND_ENGINE_EVERY_REGISTER)
#if !defined(__GNUC__) || defined(__clang__) || !defined(__x86_64__)
#error "SKIRMOND_ENGINE_EVERY_REGISTER needs g++ for x86-64 (engine/CMakeLists.txt sets it with the -fcall-used flags)"
#endif
#if defined(SKIRMOND_ENGINE_PORTABLE)
#error "SKIRMOND_ENGINE_EVERY_REGISTER and SKIRMOND_ENGINE_PORTABLE exclude each other"
#endif
#define SIM_EVERY_REGISTER 1
#else
#define SIM_EVERY_REGISTER 0
#endif

// GNU inline assembly (g++ and clang), and the same for x86-64 only, unless
// the build asks for portable C++.
#if defined(__GNUC__) && !defined(SKIRMOND_ENGINE_PORTABLE)
#define SIM_GNU_ASM 1
#else
#define SIM_GNU_ASM 0
#endif
#if SIM_GNU_ASM && defined(__x86_64__)
#define SIM_X86_ASM 1
#else
#define SIM_X86_ASM 0
#endif

namespace skirmond {

// Whether every handler's call to the next one surely becomes a jump, so that
// a chain of thousands of cycles does not grow the stack. Builds without
// optimisation and under the address sanitizer may keep the calls.
#if defined(__SANITIZE_ADDRESS__)
#define SIM_CALLS_MAY_STAY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_CALLS_MAY_STAY 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(__NO_INLINE__) && !defined(SIM_CALLS_MAY_STAY)
inline constexpr bool sim_tail_calls_sure = true;
#else
inline constexpr bool sim_tail_calls_sure = false;
#endif
#undef SIM_CALLS_MAY_STAY

// SIM_ENTRY_JUMP() at a handler's entry: a jump to the very next instruction.
// It puts the handler into the processor's record of recent branches once
// more, which the predictor of the jump that ends the handler reads, so that
// the jump to the next warrior's handler is predicted from this handler's
// place and not only from the last few jumps. Elsewhere nothing.
#if SIM_X86_ASM
#define SIM_ENTRY_JUMP()                            \
  __asm__ goto("jmp %l0" : : : : sim_entry_jumped); \
  sim_entry_jumped:
#else
#define SIM_ENTRY_JUMP()
#endif

// Keeps v computed here, in a register, and orders it before every later
// access to memory: the compiler may not move its computation past the
// point, nor redo it later from memory. Elsewhere nothing (the value is the
// same, only its schedule may differ).
template <class T>
[[gnu::always_inline]] inline void sim_keep_here(T& v) {
#if SIM_GNU_ASM
  __asm__ volatile("" : "+r"(v) : : "memory");
#else
  (void)v;
#endif
}

// When changed, sets target to lookup(), by a branch: a conditional move
// would make target wait for the lookup's loads, and the chains' jumps take
// the handler looked up a turn ahead, whose register is ready long before.
// Elsewhere the same assignment, plainly.
template <class T, class Lookup>
[[gnu::always_inline]] inline void sim_correct_if(bool changed, T& target, Lookup lookup) {
#if SIM_GNU_ASM
  if (changed) [[unlikely]] {
    __asm__ volatile("");
    target = lookup();
  }
#else
  if (changed) target = lookup();
#endif
}

// Calls the handler h, the first of a chain, with its six arguments; head0
// and head1 go in the registers the two-warrior handlers keep the queue heads
// in (sim_duo_head), ahead in the one the chains keep the next turn's
// handler in (sim_chain_ahead). Where the handlers use every register without saving
// any, the call is written in assembly and declares every register but the
// frame pointer and the stack pointer clobbered; elsewhere it is a plain call
// and the heads and ahead are not passed (the records and the frame or the
// context hold them).
template <class Handler, class A0, class A1, class A2, class A3, class A4, class A5>
[[gnu::always_inline]] inline void sim_enter(Handler h, A0 a0, A1 a1, A2 a2, A3 a3, A4 a4, A5 a5,
                                             [[maybe_unused]] field_t* head0 = nullptr,
                                             [[maybe_unused]] field_t* head1 = nullptr,
                                             [[maybe_unused]] std::uintptr_t ahead = 0) {
#if SIM_EVERY_REGISTER
  register field_t* h0 __asm__("r12") = head0;
  register field_t* h1 __asm__("r13") = head1;
  register std::uintptr_t ah __asm__("r14") = ahead;
  register A0 r0 __asm__("rdi") = a0;
  register A1 r1 __asm__("rsi") = a1;
  register A2 r2 __asm__("rdx") = a2;
  register A3 r3 __asm__("rcx") = a3;
  register A4 r4 __asm__("r8") = a4;
  register A5 r5 __asm__("r9") = a5;
  register Handler target __asm__("rax") = h;
  // Past the red zone, on a stack aligned to 16 bytes as a call needs, with
  // the caller's stack pointer kept on it.
  __asm__ volatile(
      "mov %%rsp, %%r10\n\t"
      "sub $128, %%rsp\n\t"
      "and $-16, %%rsp\n\t"
      "push %%r10\n\t"
      "sub $8, %%rsp\n\t"
      "call *%%rax\n\t"
      "add $8, %%rsp\n\t"
      "pop %%rsp"
      : "+r"(r0), "+r"(r1), "+r"(r2), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(target), "+r"(h0), "+r"(h1), "+r"(ah)
      :
      : "rbx", "r10", "r11", "r15", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
        "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15",
#if defined(__AVX512F__)
        // Built for processors with more vector registers, the handlers may use those too.
        "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26",
        "xmm27", "xmm28", "xmm29", "xmm30", "xmm31", "k1", "k2", "k3", "k4", "k5", "k6", "k7",
#endif
        "memory", "cc");
#else
  h(a0, a1, a2, a3, a4, a5);
#endif
}

// The handler the next turn jumps to, which the turn before it looked up, in
// the files that build the handlers of the two-warrior, lone-warrior and
// general chains (they define SKIRMOND_ENGINE_DUO_CHAIN_FILE or
// SKIRMOND_ENGINE_GENERAL_CHAIN_FILE before any include). Where the handlers
// use every register it lives in r14 from handler to handler, set by
// sim_enter; nothing else in those files may use r14. Elsewhere it is the
// field kept.
#if defined(SKIRMOND_ENGINE_DUO_CHAIN_FILE) || defined(SKIRMOND_ENGINE_GENERAL_CHAIN_FILE)
#if SIM_EVERY_REGISTER
register std::uintptr_t sim_ahead_register __asm__("r14");
#endif

[[gnu::always_inline]] inline std::uintptr_t sim_chain_ahead([[maybe_unused]] std::uintptr_t kept) {
#if SIM_EVERY_REGISTER
  return sim_ahead_register;
#else
  return kept;
#endif
}
[[gnu::always_inline]] inline void sim_chain_set_ahead([[maybe_unused]] std::uintptr_t& kept, std::uintptr_t v) {
#if SIM_EVERY_REGISTER
  sim_ahead_register = v;
#else
  kept = v;
#endif
}
#endif

// The two-warrior chain's queue heads, in the files that build its handlers
// (they define SKIRMOND_ENGINE_DUO_CHAIN_FILE before any include). Where the
// handlers use every register, both heads live in registers of their own for
// the whole chain, set by sim_enter and written to the records when it ends,
// so that no handler stores or loads a head to hand it to the next; nothing
// else in those files may use r12 and r13. Elsewhere a head is the field of
// the record that holds it.
#if defined(SKIRMOND_ENGINE_DUO_CHAIN_FILE)
#if SIM_EVERY_REGISTER
register field_t* sim_duo_head0 __asm__("r12");
register field_t* sim_duo_head1 __asm__("r13");
#endif

// Warrior k's queue head; kept is the record's field that holds it.
template <int k>
[[gnu::always_inline]] inline field_t* sim_duo_head([[maybe_unused]] field_t* kept) {
#if SIM_EVERY_REGISTER
  if constexpr (k == 0) {
    return sim_duo_head0;
  } else {
    return sim_duo_head1;
  }
#else
  return kept;
#endif
}

template <int k>
[[gnu::always_inline]] inline void sim_duo_set_head([[maybe_unused]] field_t*& kept, field_t* head) {
#if SIM_EVERY_REGISTER
  if constexpr (k == 0) {
    sim_duo_head0 = head;
  } else {
    sim_duo_head1 = head;
  }
#else
  kept = head;
#endif
}

// When the chain ends: both heads into the record fields that hold them.
[[gnu::always_inline]] inline void sim_duo_store_heads([[maybe_unused]] field_t*& kept0,
                                                       [[maybe_unused]] field_t*& kept1) {
#if SIM_EVERY_REGISTER
  kept1 = sim_duo_head1;
  kept0 = sim_duo_head0;
#endif
}
#endif

}  // namespace skirmond
