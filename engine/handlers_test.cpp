// Every packed word against the plain step: one cycle of the handler the
// table engine dispatches the word to, in each of its ten handler sets,
// must leave the core, the p-space, the queue and the process count exactly
// as sim_exec's step on the same core does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/settings.h"
#include "engine/engine.h"
#include "engine/handlers.h"
#include "engine/pspace.h"
#include "engine/step.h"

namespace {

using namespace skirmond;

constexpr std::uint32_t coresize = 16;
constexpr std::uint32_t maxprocs = 3;

// What one cycle left behind.
struct after_t {
  std::vector<insn_t> core;
  std::vector<std::uint16_t> pspace;
  std::vector<field_t> queued;  // the entries appended to the executing warrior's queue
  std::uint32_t nprocs = 0;
  bool last_died = false;  // the warrior's last process ended (the engine's loop records that)
};

struct fixture_t {
  engine_t engine;
  std::unique_ptr<pspace_t> ps;
  std::uint32_t pspace_size = 0;

  fixture_t() {
    EXPECT_TRUE(engine_alloc(engine, coresize, maxprocs, 2));
    settings_t s;
    s.coresize = coresize;
    pspace_size = pspace_size_of(s);
    ps = pspace_alloc(pspace_size);
  }

  void set(const std::vector<insn_t>& core, const std::vector<std::uint16_t>& pspace) {
    for (std::uint32_t i = 0; i < coresize; ++i) engine.core[i] = core[i];
    for (std::uint32_t i = 0; i < pspace_size; ++i) pspace_set(*ps, i, pspace[i]);
  }

  after_t capture(const field_t* from, const field_t* to, std::uint32_t nprocs, bool last_died) const {
    after_t r;
    r.core.assign(engine.core.begin(), engine.core.end());
    for (std::uint32_t i = 0; i < pspace_size; ++i) r.pspace.push_back(pspace_get(*ps, i));
    // The handlers queue pc + 1 and pc + 2 unreduced; the cells past the end
    // of core send those to cells 0 and 1.
    for (const field_t* e = from; e != to; ++e) r.queued.push_back(static_cast<field_t>(*e % coresize));
    r.nprocs = nprocs;
    r.last_died = last_died;
    return r;
  }

  // The plain step and its outcome applied as the plain engine applies it.
  after_t plain(field_t pc, std::uint32_t nprocs) {
    const sim_step_t s = sim_exec(sim_core_of(engine), pc, *ps);
    std::vector<field_t> queued;
    if (s.kind == outcome::die) {
      if (nprocs == 1) return capture(nullptr, nullptr, 1, true);
      --nprocs;
    } else {
      queued.push_back(s.next);
      if (s.kind == outcome::split && nprocs < maxprocs) {
        queued.push_back(s.spawn);
        ++nprocs;
      }
    }
    after_t r = capture(nullptr, nullptr, nprocs, false);
    r.queued = queued;
    return r;
  }

  // One cycle of the handler of the general chain's set: a lone warrior, a
  // chain of one.
  after_t general(std::size_t set, field_t pc, std::uint32_t nprocs) {
    const sim_core_t core = sim_core_of(engine);
    field_t* const q = engine.process_queue.data();
    engine_warrior_t w;
    w.head = q;
    w.tail = q + 1;
    w.nprocs = nprocs;
    w.next = w.prev = &w;
    w.pspace = ps.get();
    w.handlers = sim_handler_tables()[set].data();
    sim_context_t x{core.magic, core.two, {q, q + engine.process_queue.size(), maxprocs}};
    const std::uint16_t word = core.cells[pc].packed;
    sim_general_enter(sim_handler(&w, word), core.cells, core.size, pc, &w, x, 1);  // a chain of one cycle
    return capture(q + 1, w.tail, w.nprocs, x.event == sim_event_t::died);
  }

  // One turn of warrior k's handler in the two-warrior chain.
  template <int k>
  after_t duo(field_t pc, std::uint32_t nprocs) {
    const sim_core_t core = sim_core_of(engine);
    field_t* const q = engine.process_queue.data();
    q[0] = 0;
    const sim_queue_t queue{q, q + engine.process_queue.size(), maxprocs};
    sim_frame_of(core.cells).duo_split_test = false;
    sim_duo_t (&d)[2] = sim_frame_of(core.cells).d;
    d[k] = {q + 1, q, nprocs, queue, ps.get(), core.magic, core.two, sim_event_t::chunk_done};
    d[1 - k] = d[k];
    const std::uint16_t word = core.cells[pc].packed;
    // A chain of this one cycle.
    sim_duo_enter(sim_duo_handler<k>(core.cells, word), core.cells, core.size, pc, d[0].tail, d[1].tail, 1);
    return capture(q + 1, d[k].tail, d[k].nprocs, d[k].event == sim_event_t::died);
  }

  // One cycle of the lone warrior's handler.
  after_t lone(field_t pc, std::uint32_t nprocs) {
    const sim_core_t core = sim_core_of(engine);
    field_t* const q = engine.process_queue.data();
    q[0] = 0;
    sim_frame_t& frame = sim_frame_of(core.cells);
    frame.duo_split_test = false;
    sim_duo_t& me = frame.d[0];
    me = {q + 1, nullptr, nprocs, {q, q + engine.process_queue.size(), maxprocs}, ps.get(), core.magic, core.two,
          sim_event_t::chunk_done};
    frame.d[1].other_head = q;
    const std::uint16_t word = core.cells[pc].packed;
    sim_lone_enter(sim_lone_handler(core.cells, word), core.cells, core.size, pc, me.tail, q, 1);
    return capture(q + 1, me.tail, me.nprocs, me.event == sim_event_t::died);
  }
};

void expect_same(const after_t& got, const after_t& want) {
  EXPECT_TRUE(got.core == want.core);
  EXPECT_EQ(got.pspace, want.pspace);
  EXPECT_EQ(got.queued, want.queued);
  EXPECT_EQ(got.nprocs, want.nprocs);
  EXPECT_EQ(got.last_died, want.last_died);
}

TEST(Handlers, EveryPackedWordStepsAsThePlainStep) {
  fixture_t f;
  std::mt19937 rng(19);
  for (std::uint32_t word = 0; word < 0x4000; ++word) {
    // Several random cores a word, so that skips, jumps, zero divisors and
    // full queues all come up.
    for (int trial = 0; trial < 4; ++trial) {
      std::vector<insn_t> core(coresize);
      for (insn_t& c : core) {
        c = insn_t{static_cast<field_t>(rng() % coresize), static_cast<field_t>(rng() % coresize),
                   static_cast<std::uint16_t>(rng() & packed_mask)};
      }
      const auto pc = static_cast<field_t>(rng() % coresize);
      core[pc].packed = static_cast<std::uint16_t>(word);
      std::vector<std::uint16_t> pspace(f.pspace_size);
      for (std::uint16_t& p : pspace) p = static_cast<std::uint16_t>(rng() % coresize);
      const std::uint32_t nprocs = 1 + static_cast<std::uint32_t>(trial % maxprocs);
      SCOPED_TRACE(testing::Message() << "packed word " << word << " trial " << trial);

      f.set(core, pspace);
      const after_t want = f.plain(pc, nprocs);
      for (std::size_t set = 0; set < sim_general_sets; ++set) {
        f.set(core, pspace);
        expect_same(f.general(set, pc, nprocs), want);
      }
      f.set(core, pspace);
      expect_same(f.duo<0>(pc, nprocs), want);
      f.set(core, pspace);
      expect_same(f.duo<1>(pc, nprocs), want);
      f.set(core, pspace);
      expect_same(f.lone(pc, nprocs), want);
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
