// The handlers of the chain of three warriors or more (sim_handle), which
// runs while two or more of them live: the warriors' records form a ring, and
// the handler that ends the chain leaves its warrior and the reason in the
// context. Only the files of its sets, handlers_general0.cpp to
// handlers_general6.cpp, include this.
#pragma once

#if !defined(SKIRMOND_ENGINE_GENERAL_CHAIN_FILE)
#error "only the general chain's handler files include handlers_general.h, and they define SKIRMOND_ENGINE_GENERAL_CHAIN_FILE first"
#endif

#include <cstddef>
#include <cstdint>

#include "core/isa.h"
#include "engine/handlers.h"
#include "engine/platform.h"

namespace skirmond {

// One cycle for warrior w at pc, then the rest of the chain. The warrior whose
// cycle ended the chain and the reason are left in x.
template <int Op, int AM, int BM, int set>
void sim_handle(sim_cell_t* cells, std::size_t size, std::size_t pc, engine_warrior_t* w, sim_context_t* x,
                std::uint64_t left) {
  SIM_ENTRY_JUMP();
  // The next warrior's next process is read before the step: the step
  // appends to w's own queue only, so this holds while two warriors or more
  // live (a lone warrior has a chain of its own). Its handler was looked up
  // by the turn before, so the jump waits for no load.
  engine_warrior_t* const nw = w->next;
  field_t* const entry = nw->head;
  std::size_t next = *entry;
  sim_keep_here(next);
  std::size_t written = 0;
  const outcome o = sim_turn<Op, AM, BM, true>(cells, size, pc, *w, w->tail, x->queue, x->magic, x->two, &written);
  // Each way out writes the context itself rather than going through one
  // exit, which would hold the reason in a register through the chain.
  if (o == outcome::die) {
    x->event = sim_event_t::died;
    x->ended = w;
    x->left = left;
    return;
  }
  if (o == outcome::split && x->split_test) {
    x->event = sim_event_t::split;
    x->ended = w;
    x->left = left;
    return;
  }
  if (--left == 0) {
    x->event = sim_event_t::chunk_done;
    x->ended = w;
    x->left = 0;
    return;
  }
  nw->head = entry + 1 == x->queue.end ? x->queue.begin : entry + 1;
  // The next warrior's handler, looked up by the turn before (read from its
  // register here, so that no other register holds it through the step). A
  // MOV.I that wrote that cell since changed it: its handler is looked up
  // again.
  auto target = reinterpret_cast<sim_handler_t>(sim_chain_ahead(x->ahead));
  if constexpr (Op == sim_mov_i) {
    sim_correct_if(written == next, target, [&] { return sim_handler(nw, cells[next].packed); });
  }
  // The handler of the warrior after the next, for the turn after the next.
  engine_warrior_t* const nnw = nw->next;
  sim_chain_set_ahead(x->ahead, reinterpret_cast<std::uintptr_t>(sim_handler(nnw, cells[*nnw->head].packed)));
  target(cells, size, next, nw, x, left);
}

// The handlers of the cells past the end of core: the process goes on at
// cell `to` with no cycle spent.
template <std::size_t to, int set>
void sim_handle_past_end(sim_cell_t* cells, std::size_t size, std::size_t, engine_warrior_t* w, sim_context_t* x,
                         std::uint64_t left) {
  sim_handler(w, cells[to].packed)(cells, size, to, w, x, left);
}

// The general chain's handlers of one set, for sim_make_set. The sets differ
// only in their place in the program, which is what the processor predicts
// a jump by; each is built in a file of its own, so that none is folded into
// another.
template <int set>
struct sim_general_chain_t {
  using handler_t = sim_handler_t;
  template <int Op, int AM, int BM>
  static constexpr handler_t handler() {
    return &sim_handle<Op, AM, BM, set>;
  }
  template <std::size_t to>
  static constexpr handler_t past_end() {
    return &sim_handle_past_end<to, set>;
  }
};

}  // namespace skirmond
