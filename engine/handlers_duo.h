// The two-warrior chain's handlers (sim_duo_handle). Only the files that
// instantiate them include this, because where g++ builds for x86-64 those
// files keep both warriors' queue heads in registers of their own for the
// whole chain: nothing else in them may use those registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/isa.h"
#include "engine/handlers.h"

namespace skirmond {

#if defined(SKIRMOND_HANDLERS_USE_EVERY_REGISTER)
// The queue heads of warriors 0 and 1, set by sim_duo_enter and written to
// the records when the chain ends: no store and no load a cycle to hand a
// head from one handler to the next.
register field_t* sim_duo_head0 __asm__("r12");
register field_t* sim_duo_head1 __asm__("r13");
#endif

// The two-warrior chain: the warriors alternate strictly until one dies, so
// warrior k's record holds what its handlers need and the other warrior's
// queue head, whose next process it takes at the start of its turn. Each
// warrior has a handler set of its own, so the jump that ends a handler
// predicts one warrior's next instruction (125 to 160 M cycles/s over the mix
// at the same instruction count; docs/engine.md).
template <int Op, int AM, int BM, int k>
void sim_duo_handle(sim_cell_t* cells, std::size_t size, std::size_t pc, field_t* tail0, field_t* tail1,
                    std::uint64_t left) {
  sim_frame_t& frame = sim_frame_of(cells);
  sim_duo_t* const d = frame.d;
  sim_duo_t* const me = d + k;
  field_t*& tail = k == 0 ? tail0 : tail1;
#if defined(__x86_64__)
  // A jump to the very next instruction puts this handler into the
  // processor's record of recent branches once more, which the predictor of
  // the jump that ends the handler reads: 2 to 4 % more cycles per second
  // over the mix side by side while this machine runs at its faster speed (1
  // to 2 % fewer at its slower one), for one instruction more a cycle.
  __asm__ goto("jmp %l0" : : : : entered);
entered:
#endif
  // The other warrior's next process is taken before the step (no store of
  // the step goes to the other warrior's entries), so that the jump's target
  // waits only for the cell and the table after the step. The empty statement
  // keeps it here.
  std::size_t next = 0;
#if defined(SKIRMOND_HANDLERS_USE_EVERY_REGISTER)
  if constexpr (k == 0) {
    next = *sim_duo_head1;
    sim_duo_head1 += 1;
  } else {
    next = *sim_duo_head0;
    sim_duo_head0 += 1;
  }
#else
  field_t* const head = me->other_head;
  next = *head;
  me->other_head = head + 1;
#endif
  __asm__ volatile("" : "+r"(next) : : "memory");
  const outcome o = sim_turn<Op, AM, BM, false>(cells, size, pc, *me, tail, me->queue, me->magic, me->two);
  // The chain ends here: the record tells why and the frame what is left, and
  // the other warrior did not take its process after all. Each way out writes
  // its own reason, so that no register holds one through the chain.
  const auto end = [&](sim_event_t event) {
    me->event = event;
    frame.duo_left = left;
#if defined(SKIRMOND_HANDLERS_USE_EVERY_REGISTER)
    if constexpr (k == 0) {
      sim_duo_head1 -= 1;
    } else {
      sim_duo_head0 -= 1;
    }
    d[0].other_head = sim_duo_head1;
    d[1].other_head = sim_duo_head0;
#else
    --me->other_head;
#endif
    d[0].tail = tail0;
    d[1].tail = tail1;
  };
  if (o == outcome::die) {
    end(sim_event_t::died);
  } else if (o == outcome::split && frame.duo_split_test) {
    end(sim_event_t::split);
  } else if (--left != 0) {
    sim_duo_handler<1 - k>(cells, cells[next].packed)(cells, size, next, tail0, tail1, left);
  } else {
    end(sim_event_t::chunk_done);
  }
}

// The handlers of the cells past the end of core: the process goes on at
// cell `to` with no cycle spent.
template <std::size_t to, int k>
void sim_duo_handle_past_end(sim_cell_t* cells, std::size_t size, std::size_t, field_t* tail0, field_t* tail1,
                             std::uint64_t left) {
  sim_duo_handler<k>(cells, cells[to].packed)(cells, size, to, tail0, tail1, left);
}

}  // namespace skirmond
