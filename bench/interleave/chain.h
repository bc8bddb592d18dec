// The interleaved chain's handlers (see handlers.h); only the set files
// include this.
#pragma once

#include "bench/interleave/handlers.h"
#include "engine/platform.h"

namespace interleave {

// One cycle of round r's warrior k; then the other round's due process.
// The round's queue heads and tails stay in its records (a register for
// each of four heads and four tails would leave the step none), and the
// chain's cycles not completed count both rounds' cycles.
template <int Op, int AM, int BM, int r, int k>
void il_handle(sim_cell_t* cells, std::size_t size, std::size_t pc, sim_cell_t* other, std::size_t other_pc,
               std::uint64_t left) {
  sim_frame_t& frame = sim_frame_of(cells);
  sim_duo_t* const me = frame.d + k;
  SIM_ENTRY_JUMP();
  // The next handler is the other round's: its cell and table are known
  // before this step, which touches only this round's core.
  il_handler_t next_handler = il_next[r][k][other[other_pc].packed];
  sim_keep_here(next_handler);
  field_t* const head = me->other_head;
  std::size_t next = *head;
  me->other_head = head + 1;
  sim_keep_here(next);
  field_t* tail = me->tail;
  const outcome o = sim_turn<Op, AM, BM, false>(cells, size, pc, *me, tail, me->queue, me->magic, me->two);
  me->tail = tail;
  // The chain ends: this round's next process goes back to its queue; the
  // loop gives the other round's back.
  const auto end = [&](sim_event_t event) {
    me->event = event;
    frame.duo_left = left;
    me->other_head = head;
  };
  if (o == outcome::die) {
    end(sim_event_t::died);
  } else if (o == outcome::split && frame.duo_split_test) {
    end(sim_event_t::split);
  } else if (--left != 0) {
    next_handler(other, size, other_pc, cells, next, left);
  } else {
    end(sim_event_t::chunk_done);
  }
}

// A cell past the end of core: the process goes on at cell `to`, no cycle spent.
template <std::size_t to, int r, int k>
void il_handle_past_end(sim_cell_t* cells, std::size_t size, std::size_t, sim_cell_t* other, std::size_t other_pc,
                        std::uint64_t left) {
  il_tables[r][k][cells[to].packed](cells, size, to, other, other_pc, left);
}

// The control: the same handler with its records in memory, but one round
// only, its next handler found after the step as the engine's chain finds it.
template <int Op, int AM, int BM, int k>
void il_handle_alone(sim_cell_t* cells, std::size_t size, std::size_t pc, sim_cell_t* other, std::size_t other_pc,
                     std::uint64_t left) {
  sim_frame_t& frame = sim_frame_of(cells);
  sim_duo_t* const me = frame.d + k;
  SIM_ENTRY_JUMP();
  field_t* const head = me->other_head;
  std::size_t next = *head;
  me->other_head = head + 1;
  sim_keep_here(next);
  field_t* tail = me->tail;
  const outcome o = sim_turn<Op, AM, BM, false>(cells, size, pc, *me, tail, me->queue, me->magic, me->two);
  me->tail = tail;
  const auto end = [&](sim_event_t event) {
    me->event = event;
    frame.duo_left = left;
    me->other_head = head;
  };
  if (o == outcome::die) {
    end(sim_event_t::died);
  } else if (o == outcome::split && frame.duo_split_test) {
    end(sim_event_t::split);
  } else if (--left != 0) {
    il_alone_tables[1 - k][cells[next].packed](cells, size, next, other, other_pc, left);
  } else {
    end(sim_event_t::chunk_done);
  }
}

template <std::size_t to, int k>
void il_handle_alone_past_end(sim_cell_t* cells, std::size_t size, std::size_t, sim_cell_t* other,
                              std::size_t other_pc, std::uint64_t left) {
  il_alone_tables[k][cells[to].packed](cells, size, to, other, other_pc, left);
}

template <int k>
struct il_alone_chain_t {
  using handler_t = il_handler_t;
  template <int Op, int AM, int BM>
  static constexpr handler_t handler() {
    return &il_handle_alone<Op, AM, BM, k>;
  }
  template <std::size_t to>
  static constexpr handler_t past_end() {
    return &il_handle_alone_past_end<to, k>;
  }
};

template <int r, int k>
struct il_chain_t {
  using handler_t = il_handler_t;
  template <int Op, int AM, int BM>
  static constexpr handler_t handler() {
    return &il_handle<Op, AM, BM, r, k>;
  }
  template <std::size_t to>
  static constexpr handler_t past_end() {
    return &il_handle_past_end<to, r, k>;
  }
};

}  // namespace interleave
