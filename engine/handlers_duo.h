// The two-warrior chain's handlers (sim_duo_handle) and the lone warrior's
// (sim_lone_handle). Only the files that instantiate them include this, as
// they alone may keep queue heads in registers of their own for the whole
// chain (platform.h).
#pragma once

#if !defined(SKIRMOND_ENGINE_DUO_CHAIN_FILE)
#error "only the two-warrior handler files include handlers_duo.h, and they define SKIRMOND_ENGINE_DUO_CHAIN_FILE first"
#endif

#include <cstddef>
#include <cstdint>

#include "core/isa.h"
#include "engine/handlers.h"
#include "engine/platform.h"

namespace skirmond {

// The two-warrior chain: the warriors alternate strictly until one dies, so
// warrior k's record holds what its handlers need and the other warrior's
// queue head, whose next process it takes at the start of its turn. Each
// warrior has a handler set of its own, so the jump that ends a handler
// predicts one warrior's next instruction, not the next of either.
template <int Op, int AM, int BM, int k>
void sim_duo_handle(sim_cell_t* cells, std::size_t size, std::size_t pc, field_t* tail0, field_t* tail1,
                    std::uint64_t left) {
  sim_frame_t& frame = sim_frame_of(cells);
  sim_duo_t* const d = frame.d;
  sim_duo_t* const me = d + k;
  field_t*& tail = k == 0 ? tail0 : tail1;
  SIM_ENTRY_JUMP();
  // The other warrior's next process is taken before the step (no store of
  // the step goes to the other warrior's entries). Its handler was looked up
  // by that warrior's own last turn, so the jump waits for no load: after a
  // mispredicted jump, the next one is resolved as soon as it is seen.
  field_t* const head = sim_duo_head<1 - k>(me->other_head);
  std::size_t next = *head;
  sim_duo_set_head<1 - k>(me->other_head, head + 1);
  sim_keep_here(next);
  std::size_t written = 0;
  const outcome o =
      sim_turn<Op, AM, BM, false>(cells, size, pc, *me, tail, me->queue, me->magic, me->two, &written);
  // The chain ends here: the record tells why and the frame what is left, and
  // the other warrior did not take its process after all. Each way out writes
  // its own reason, so that no register holds one through the chain.
  const auto end = [&](sim_event_t event) {
    me->event = event;
    frame.duo_left = left;
    sim_duo_set_head<1 - k>(me->other_head, sim_duo_head<1 - k>(me->other_head) - 1);
    sim_duo_store_heads(d[1].other_head, d[0].other_head);
    d[0].tail = tail0;
    d[1].tail = tail1;
  };
  if (o == outcome::die) {
    end(sim_event_t::died);
  } else if (o == outcome::split && frame.duo_split_test) {
    end(sim_event_t::split);
  } else if (--left != 0) {
    // The other warrior's next handler, looked up by its last turn (read from
    // its register here, so that no other register holds it through the
    // step). A MOV.I that wrote that cell since changed it: its handler is
    // looked up again.
    auto target = reinterpret_cast<sim_duo_handler_t>(sim_chain_ahead(frame.duo_ahead));
    if constexpr (Op == sim_mov_i) {
      sim_correct_if(written == next, target, [&] { return sim_duo_handler<1 - k>(cells, cells[next].packed); });
    }
    // This warrior's next process's handler, for the turn after the next
    // (the queue holds that process: the chain has spare entries for it).
    const field_t mine = *sim_duo_head<k>(d[1 - k].other_head);
    sim_chain_set_ahead(frame.duo_ahead, reinterpret_cast<std::uintptr_t>(sim_duo_handler<k>(cells, cells[mine].packed)));
    target(cells, size, next, tail0, tail1, left);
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

// Warrior k's handlers, for sim_make_set.
template <int k>
struct sim_duo_chain_t {
  using handler_t = sim_duo_handler_t;
  template <int Op, int AM, int BM>
  static constexpr handler_t handler() {
    return &sim_duo_handle<Op, AM, BM, k>;
  }
  template <std::size_t to>
  static constexpr handler_t past_end() {
    return &sim_duo_handle_past_end<to, k>;
  }
};

// A warrior alone: its record is d[0], its queue head the one register the
// two-warrior chain keeps warrior 0's in (d[1].other_head when the chain
// ends), its tail the first of the two the handlers pass on; the second is
// not used. Its queue wraps as the general chain's does.
//
// Its next process is read before the step, and its handler was looked up by
// the turn before, so that the jump waits for no load, unless its queue is
// empty: then the step appends the very entry it runs next, read after it,
// and its handler is looked up then. Each turn looks up the handler of the
// process after its next one, when the queue holds it.
template <int Op, int AM, int BM>
void sim_lone_handle(sim_cell_t* cells, std::size_t size, std::size_t pc, field_t* tail0, field_t* tail1,
                     std::uint64_t left) {
  sim_frame_t& frame = sim_frame_of(cells);
  sim_duo_t* const me = frame.d;
  SIM_ENTRY_JUMP();
  field_t* const head = sim_duo_head<0>(frame.d[1].other_head);
  const bool empty = head == tail0;
  std::size_t next = *head;
  sim_keep_here(next);
  std::size_t written = 0;
  const outcome o =
      sim_turn<Op, AM, BM, true>(cells, size, pc, *me, tail0, me->queue, me->magic, me->two, &written);
  const auto end = [&](sim_event_t event) {
    me->event = event;
    frame.duo_left = left;
    sim_duo_store_heads(frame.d[1].other_head, frame.d[0].other_head);
    me->tail = tail0;
  };
  if (o == outcome::die) {
    end(sim_event_t::died);
  } else if (o == outcome::split && frame.duo_split_test) {
    end(sim_event_t::split);
  } else if (--left != 0) {
    field_t* const after = head + 1 == me->queue.end ? me->queue.begin : head + 1;
    sim_duo_set_head<0>(frame.d[1].other_head, after);
    sim_duo_handler_t target;
    if (empty) {
      next = *head;
      target = sim_lone_handler(cells, cells[next].packed);
    } else {
      // Looked up by the turn before (read from its register here, so that
      // no other register holds it through the step). A MOV.I that wrote
      // that cell since changed it: its handler is looked up again.
      target = reinterpret_cast<sim_duo_handler_t>(sim_chain_ahead(frame.duo_ahead));
      if constexpr (Op == sim_mov_i) {
        sim_correct_if(written == next, target, [&] { return sim_lone_handler(cells, cells[next].packed); });
      }
    }
    // The handler of the process after the next, for the turn after the
    // next; with one process queued, that turn's step appends it.
    if (after != tail0) {
      sim_chain_set_ahead(frame.duo_ahead, reinterpret_cast<std::uintptr_t>(sim_lone_handler(cells, cells[*after].packed)));
    }
    target(cells, size, next, tail0, tail1, left);
  } else {
    end(sim_event_t::chunk_done);
  }
}

template <std::size_t to>
void sim_lone_handle_past_end(sim_cell_t* cells, std::size_t size, std::size_t, field_t* tail0, field_t* tail1,
                              std::uint64_t left) {
  sim_lone_handler(cells, cells[to].packed)(cells, size, to, tail0, tail1, left);
}

// The lone warrior's handlers, for sim_make_set.
struct sim_lone_chain_t {
  using handler_t = sim_duo_handler_t;
  template <int Op, int AM, int BM>
  static constexpr handler_t handler() {
    return &sim_lone_handle<Op, AM, BM>;
  }
  template <std::size_t to>
  static constexpr handler_t past_end() {
    return &sim_lone_handle_past_end<to>;
  }
};

}  // namespace skirmond
