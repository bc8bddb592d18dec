// Hand-built warrior images for measuring the engine, and the round loop the
// measurements share: clear the core, load two warriors, play one round.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/isa.h"
#include "engine/engine.h"
#include "engine/pspace.h"

namespace bench {

using namespace skirmond;

constexpr std::uint32_t coresize = 8000;

// A field value for a signed offset in the default core.
constexpr field_t off(int v) { return static_cast<field_t>(v < 0 ? v + static_cast<int>(coresize) : v); }

constexpr insn_t op(opcode o, modifier m, mode am, int a, mode bm, int b) {
  return insn_t{off(a), off(b), pack_insn(o, m, am, bm)};
}

struct image_t {
  std::string_view name;
  std::vector<insn_t> cells;
  std::uint32_t start = 0;
};

// A one-line imp.
inline image_t imp() {
  return {"imp", {op(opcode::mov, modifier::i, mode::direct, 0, mode::direct, 1)}};
}

// A bomber: drops a DAT every fourth cell, steps with ADD and loops.
inline image_t bomber() {
  using enum opcode;
  using enum modifier;
  return {"bomber",
          {op(add, ab, mode::immediate, 4, mode::direct, 3), op(mov, i, mode::direct, 2, mode::b_indirect, 2),
           op(jmp, b, mode::direct, -2, mode::direct, 0), op(dat, f, mode::immediate, 0, mode::immediate, 0)}};
}

// A replicator: resets its pointers, copies its eleven cells ahead, starts the
// copy with SPL, moves its destination on and goes round again, so the process
// count climbs to the limit and copies spread through the core.
inline image_t paper() {
  using enum opcode;
  using enum modifier;
  constexpr int step = 1234;
  return {"paper",
          {op(mov, ab, mode::immediate, step - 9, mode::direct, 9), op(mov, a, mode::immediate, -9, mode::direct, 8),
           op(mov, ab, mode::immediate, 11, mode::direct, 9), op(mov, i, mode::a_postinc, 6, mode::b_postinc, 6),
           op(djn, b, mode::direct, -1, mode::direct, 7), op(spl, b, mode::direct, step - 5, mode::direct, 0),
           op(add, a, mode::immediate, step, mode::direct, -6), op(add, a, mode::immediate, step, mode::direct, -2),
           op(jmp, b, mode::direct, -8, mode::direct, 0), op(dat, f, mode::direct, 0, mode::direct, 0),
           op(dat, f, mode::direct, 0, mode::direct, 0)}};
}

// A scanner: compares the cells on both sides of its pointer, walking outward
// with { and >, bombs the A side where they differ, and starts a new sweep
// before the pointers come back round to its own code.
inline image_t scanner() {
  using enum opcode;
  using enum modifier;
  return {"scanner",
          {op(seq, i, mode::a_predec, 6, mode::b_postinc, 6), op(jmp, b, mode::direct, 3, mode::direct, 0),
           op(djn, b, mode::direct, -2, mode::direct, 5), op(jmp, b, mode::direct, 6, mode::direct, 0),
           op(mov, i, mode::direct, 4, mode::a_indirect, 2), op(jmp, b, mode::direct, -3, mode::direct, 0),
           op(dat, f, mode::direct, -10, mode::direct, 10), op(dat, f, mode::direct, 0, mode::direct, 3990),
           op(dat, f, mode::immediate, 0, mode::immediate, 0), op(mov, i, mode::direct, 3, mode::direct, -3),
           op(mov, i, mode::direct, 3, mode::direct, -3), op(jmp, b, mode::direct, -11, mode::direct, 0),
           op(dat, f, mode::direct, -10, mode::direct, 10), op(dat, f, mode::direct, 0, mode::direct, 3990)}};
}

struct matchup_t {
  std::string_view name;
  image_t first;
  image_t second;
};

inline std::vector<matchup_t> matchups() {
  return {{"imp_vs_imp", imp(), imp()},
          {"bomber_vs_imp", bomber(), imp()},
          {"bomber_vs_paper", bomber(), paper()},
          {"paper_vs_paper", paper(), paper()},
          {"scanner_vs_bomber", scanner(), bomber()},
          {"scanner_vs_paper", scanner(), paper()}};
}

// An engine for two warriors with the default settings, and their p-spaces
// as a battle starts them.
struct arena_t {
  static constexpr std::int32_t cycles = 80000;
  engine_t engine;
  std::vector<std::unique_ptr<pspace_t>> store;
  std::vector<pspace_t*> pspaces;
  std::vector<field_t> starting_order = std::vector<field_t>(2);

  [[nodiscard]] bool init() {
    for (int k = 0; k < 2; ++k) {
      store.push_back(pspace_alloc(coresize / 16));
      if (!store.back()) return false;
      pspace_clear(*store.back());
      pspace_set(*store.back(), 0, static_cast<std::uint16_t>(coresize - 1));
      pspaces.push_back(store.back().get());
    }
    return engine_alloc(engine, coresize, 8000, 2);
  }

  // Plays round t with the second warrior at a position derived from t;
  // returns the instructions the round executed.
  std::uint64_t play(const matchup_t& m, std::uint32_t t) {
    const std::uint32_t second = 100 + static_cast<std::uint32_t>((std::uint64_t{t} * 2654435761u) % 7801u);
    clear_core(engine);
    load_warrior(engine, 0, m.first.cells);
    load_warrior(engine, second, m.second.cells);
    // The two warriors take turns at moving first.
    const field_t a = static_cast<field_t>(m.first.start);
    const field_t b = static_cast<field_t>((second + m.second.start) % coresize);
    starting_order[0] = t % 2 == 0 ? a : b;
    starting_order[1] = t % 2 == 0 ? b : a;
    return play_round(engine, round_rules_t{cycles, true}, starting_order, pspaces).instructions;
  }
};

}  // namespace bench
