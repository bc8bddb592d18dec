// The interleaving experiment's program: the benchmark mix (or a sample of
// hill battles, --sample N --warriors K, as skirmond_bench_mix takes them),
// each battle played as two arenas with placements of their own, round t of
// one beside round t of the other. With --plain every round plays on its own
// through play_round; by default the two rounds of each t play interleaved
// (handlers.h) while both last, the one left then going on alone in a copy
// of the engine's two-warrior loop. Battles of other sizes play through
// play_round either way. --in-memory is the control: each round alone on a
// chain whose records stay in memory as the interleaved chain keeps them.
// Prints what skirmond_bench_mix prints, so that bench/side_by_side.sh times
// two ways (through scripts that add the flags); with --check it plays all
// three and fails on any round whose cycles, survivors or deaths differ, and
// prints the share of cycles played interleaved.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/interleave/handlers.h"
#include "bench/mix.h"
#include "engine/handlers.h"
#include "engine/platform.h"
#include "engine/round.h"

namespace interleave {

il_table_t il_tables[2][2];
il_table_t il_alone_tables[2];
const il_handler_t* il_next[2][2];

namespace {

// Every packed word's handler's place in a set (as the engine works it out).
std::array<std::uint16_t, 0x4000> handler_places() {
  std::array<std::int16_t, 0x4000> hot_index;
  hot_index.fill(-1);
  for (std::size_t i = 0; i < sim_hot_count; ++i) hot_index[sim_hot_words[i]] = static_cast<std::int16_t>(i);
  std::array<std::uint16_t, 256> generic_index{};
  for (std::size_t i = 0; i < sim_generic_count; ++i) {
    generic_index[sim_generic_operations[i]] = static_cast<std::uint16_t>(sim_hot_count + i);
  }
  std::array<std::uint16_t, 0x4000> p;
  for (std::uint32_t word = 0; word < 0x4000; ++word) {
    const std::uint16_t rep = sim_dispatch_word(static_cast<std::uint16_t>(word));
    const int hot = hot_index[rep];
    p[word] = hot >= 0 ? static_cast<std::uint16_t>(hot) : generic_index[insn_operation(rep)];
  }
  return p;
}

void gather(const sim_handler_set_t<il_handler_t>& set, il_table_t& table) {
  static const std::array<std::uint16_t, 0x4000> places = handler_places();
  for (std::size_t i = 0; i < sim_past_end_cells; ++i) table[0x4000 + i] = set.past_end[i];
  for (std::uint32_t word = 0; word < 0x4000; ++word) {
    const std::uint16_t place = places[word];
    table[word] = place < sim_hot_count ? set.hot[place] : set.generic[place - sim_hot_count];
  }
}

}  // namespace

void il_fill_tables() {
  gather(il_set00, il_tables[0][0]);
  gather(il_set01, il_tables[0][1]);
  gather(il_set10, il_tables[1][0]);
  gather(il_set11, il_tables[1][1]);
  gather(il_alone0, il_alone_tables[0]);
  gather(il_alone1, il_alone_tables[1]);
}

namespace {

// One two-warrior round in play.
struct round_t {
  engine_t* engine = nullptr;
  sim_round_t r;
  sim_core_t core;
  sim_frame_t* frame = nullptr;
  std::uint64_t budget = 0;
  int turn = 0;
  bool over = false;
  round_result_t result;

  void begin(engine_t& e, const round_rules_t& rules, std::span<const field_t> starts,
             std::span<pspace_t* const> pspaces) {
    engine = &e;
    r = sim_round_begin(e, rules, starts, pspaces);
    core = sim_core_of(e);
    frame = &sim_frame_of(core.cells);
    const sim_queue_t queue{r.queue_begin, r.queue_end, r.maxprocs};
    engine_warrior_t* const ew = e.slots.data();
    for (int k = 0; k < 2; ++k) {
      frame->d[k] = {ew[k].tail, ew[1 - k].head, ew[k].nprocs, queue, ew[k].pspace, core.magic, core.two,
                     sim_event_t::chunk_done};
    }
    budget = r.initial;
    turn = 0;
    over = false;
  }
  void store() {
    engine_warrior_t* const ew = engine->slots.data();
    for (int k = 0; k < 2; ++k) {
      ew[k].tail = frame->d[k].tail;
      ew[k].head = frame->d[1 - k].other_head;
      ew[k].nprocs = frame->d[k].nprocs;
    }
  }
  void finish() {
    store();
    result = sim_round_end(r, budget, std::span<std::int32_t>(engine->deaths));
    over = true;
  }
  // After a chain that ended with warrior k's event: as the engine's loop.
  void settle(int k) {
    sim_duo_t& me = frame->d[k];
    engine_warrior_t* const ew = engine->slots.data();
    const std::span<std::int32_t> deaths(engine->deaths);
    if (me.event == sim_event_t::died) {
      store();
      sim_round_die(r, ew[k], budget, deaths);
      result = sim_round_end(r, budget, deaths);
      over = true;
      return;
    }
    if (me.event == sim_event_t::split) {
      ew[0].nprocs = frame->d[0].nprocs;
      ew[1].nprocs = frame->d[1].nprocs;
      if (sim_round_early_end(r, ew[k], budget)) {
        finish();
        return;
      }
      --budget;
    }
    turn = 1 - k;
  }
  // The rest of the round alone, as the engine's two-warrior loop plays it.
  void play_alone() {
    sim_duo_t (&d)[2] = frame->d;
    while (!over && budget != 0) {
      const auto [chunk, split_test] = sim_next_chain(r, budget);
      sim_duo_t& first = d[turn];
      sim_duo_t& second = d[1 - turn];
      frame->duo_split_test = split_test;
      // As the engine's loop: each warrior's next entry is read once more,
      // ahead of its turn, and the other warrior's first handler is found here.
      sim_spare_prepare(r, second.other_head, first.tail, 2 + chunk / 2);
      sim_spare_prepare(r, first.other_head, second.tail, 1 + (chunk + 1) / 2);
      const field_t pc = *second.other_head++;
      const std::uint16_t word = core.cells[pc].packed;
      const sim_duo_handler_t h =
          turn == 0 ? sim_duo_handler<0>(core.cells, word) : sim_duo_handler<1>(core.cells, word);
      const std::uint16_t second_word = core.cells[*first.other_head].packed;
      const sim_duo_handler_t ahead =
          turn == 0 ? sim_duo_handler<1>(core.cells, second_word) : sim_duo_handler<0>(core.cells, second_word);
      d[0].event = d[1].event = sim_event_t::running;
      sim_duo_enter(h, core.cells, core.size, pc, d[0].tail, d[1].tail, chunk, ahead);
      const int k = d[0].event != sim_event_t::running ? 0 : 1;
      budget -= chunk - frame->duo_left;
      sim_spare_fold(r, second.other_head, first.tail);
      sim_spare_fold(r, first.other_head, second.tail);
      settle(k);
    }
    if (!over) finish();
  }
  // The whole round alone on the control's chain: records in memory, as the
  // interleaved chain keeps them, one round.
  [[gnu::noinline]] void play_alone_in_memory() {
    sim_duo_t (&d)[2] = frame->d;
    while (!over && budget != 0) {
      const auto [chunk, split_test] = sim_next_chain(r, budget);
      sim_duo_t& first = d[turn];
      sim_duo_t& second = d[1 - turn];
      frame->duo_split_test = split_test;
      sim_spare_prepare(r, second.other_head, first.tail, 1 + chunk / 2);
      sim_spare_prepare(r, first.other_head, second.tail, (chunk + 1) / 2);
      const field_t pc = *second.other_head++;
      const il_handler_t h = il_alone_tables[turn][core.cells[pc].packed];
      d[0].event = d[1].event = sim_event_t::running;
      sim_enter(h, core.cells, core.size, std::size_t{pc}, core.cells, std::size_t{0}, chunk);
      const int k = d[0].event != sim_event_t::running ? 0 : 1;
      budget -= chunk - frame->duo_left;
      sim_spare_fold(r, second.other_head, first.tail);
      sim_spare_fold(r, first.other_head, second.tail);
      settle(k);
    }
    if (!over) finish();
  }
};

// Two rounds of the same settings, interleaved while both last. Returns the
// cycles played interleaved.
[[gnu::noinline]] std::uint64_t play_pair(round_t& a, round_t& b) {
  std::uint64_t together = 0;
  while (!a.over && !b.over) {
    if (a.budget == 0) a.finish();
    if (b.budget == 0) b.finish();
    if (a.over || b.over) break;
    const sim_chain_t ca = sim_next_chain(a.r, a.budget);
    const sim_chain_t cb = sim_next_chain(b.r, b.budget);
    // Round a plays the chain's first, third, ... cycle, b the others.
    const std::uint64_t length = std::min(2 * ca.length, 2 * cb.length + 1);
    const std::uint64_t a_most = (length + 1) / 2;
    const std::uint64_t b_most = length / 2;
    round_t* const rounds[2] = {&a, &b};
    const std::uint64_t most[2] = {a_most, b_most};
    a.frame->duo_split_test = ca.split_test;
    b.frame->duo_split_test = cb.split_test;
    field_t pcs[2];
    for (int i = 0; i < 2; ++i) {
      round_t& x = *rounds[i];
      sim_duo_t& first = x.frame->d[x.turn];
      sim_duo_t& second = x.frame->d[1 - x.turn];
      sim_spare_prepare(x.r, second.other_head, first.tail, 1 + most[i] / 2);
      sim_spare_prepare(x.r, first.other_head, second.tail, (most[i] + 1) / 2);
      pcs[i] = *second.other_head++;
      x.frame->d[0].event = x.frame->d[1].event = sim_event_t::running;
    }
    // After a's i-th turn (warrior a.turn ^ (i & 1)) comes b's i-th, after
    // b's i-th comes a's (i + 1)-th.
    const int delta = a.turn ^ b.turn;
    for (int k = 0; k < 2; ++k) {
      il_next[0][k] = il_tables[1][k ^ delta].data();
      il_next[1][k] = il_tables[0][k ^ delta ^ 1].data();
    }
    const il_handler_t h = il_tables[0][a.turn][a.core.cells[pcs[0]].packed];
    sim_enter(h, a.core.cells, a.core.size, std::size_t{pcs[0]}, b.core.cells, std::size_t{pcs[1]}, length);
    // Which round's record ended the chain, and the cycles each completed.
    int ender = -1;
    int ender_k = 0;
    for (int i = 0; i < 2 && ender < 0; ++i) {
      for (int k = 0; k < 2; ++k) {
        if (rounds[i]->frame->d[k].event != sim_event_t::running) {
          ender = i;
          ender_k = k;
          break;
        }
      }
    }
    const std::uint64_t completed = length - rounds[ender]->frame->duo_left;
    const std::uint64_t done[2] = {(completed + 1) / 2, completed / 2};
    together += completed;
    for (int i = 0; i < 2; ++i) {
      round_t& x = *rounds[i];
      x.budget -= done[i];
      if (i != ender) {
        // Its due process goes back to the queue it came from.
        const int due = x.turn ^ static_cast<int>(done[i] & 1);
        --x.frame->d[1 - due].other_head;
      }
      sim_spare_fold(x.r, x.frame->d[1 - x.turn].other_head, x.frame->d[x.turn].tail);
      sim_spare_fold(x.r, x.frame->d[x.turn].other_head, x.frame->d[1 - x.turn].tail);
      if (i != ender) x.turn ^= static_cast<int>(done[i] & 1);
    }
    rounds[ender]->settle(ender_k);
  }
  if (!a.over) a.play_alone();
  if (!b.over) b.play_alone();
  return together;
}

// One arena's round t, ready to play: as bench::mix_arena_t::play does it.
void prepare(bench::mix_arena_t& arena, std::uint32_t t) {
  battle_t& battle = arena.battle;
  const std::uint32_t n = battle.nwarriors;
  clear_core(battle.engine);
  arena.random = place_warriors(battle.settings, battle.positions, arena.random);
  load_warriors(battle.engine, battle.warriors, battle.positions);
  start_addresses(battle.settings, battle.warriors, battle.positions, t, battle.starts);
  for (std::uint32_t k = 0; k < n; ++k) battle.pspaces[k] = battle.saved_pspaces[slot_warrior(n, t, k)];
}
void keep_outcomes(bench::mix_arena_t& arena, const round_result_t& r) {
  for (std::uint32_t k = 0; k < arena.battle.nwarriors; ++k) pspace_set(*arena.battle.pspaces[k], 0, slot_outcome(r, k));
}

// What a round gave, for the check.
struct seen_t {
  std::uint64_t instructions;
  std::uint32_t survivors;
  std::vector<std::int32_t> deaths;
  bool operator==(const seen_t&) const = default;
};
seen_t seen(const round_result_t& r) { return {r.instructions, r.survivors, {r.deaths.begin(), r.deaths.end()}}; }

struct played_t {
  std::uint64_t cycles = 0;
  std::uint64_t together = 0;
  std::vector<seen_t> rounds;
};

// A battle's two arenas, their warriors assembled; false when they cannot be.
bool load(const bench::pair_t& p, bench::mix_arena_t (&arenas)[2]) {
  std::string why;
  for (bench::mix_arena_t& arena : arenas) {
    if (!arena.load(p, why)) return false;
  }
  arenas[1].random = 7654321;
  return true;
}

enum class way_t { plain, in_memory, interleaved };

played_t play_battle(bench::mix_arena_t (&arenas)[2], std::uint32_t rounds, way_t way, bool keep) {
  played_t out;
  const round_rules_t rules{arenas[0].battle.settings.cycles, true};
  for (std::uint32_t t = 0; t < rounds; ++t) {
    round_result_t results[2];
    if (way != way_t::plain && arenas[0].battle.nwarriors == 2) {
      round_t x[2];
      for (int i = 0; i < 2; ++i) {
        prepare(arenas[i], t);
        x[i].begin(arenas[i].battle.engine, rules, arenas[i].battle.starts, arenas[i].battle.pspaces);
        if (way == way_t::in_memory) x[i].play_alone_in_memory();
      }
      if (way == way_t::interleaved) out.together += play_pair(x[0], x[1]);
      results[0] = x[0].result;
      results[1] = x[1].result;
      for (int i = 0; i < 2; ++i) keep_outcomes(arenas[i], results[i]);
    } else {
      for (int i = 0; i < 2; ++i) {
        prepare(arenas[i], t);
        battle_t& b = arenas[i].battle;
        results[i] = play_round(b.engine, rules, b.starts, b.pspaces);
        keep_outcomes(arenas[i], results[i]);
      }
    }
    for (int i = 0; i < 2; ++i) {
      out.cycles += results[i].instructions;
      if (keep) out.rounds.push_back(seen(results[i]));
    }
  }
  return out;
}

}  // namespace
}  // namespace interleave

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  std::uint32_t sample = 0;
  std::uint32_t warriors = 2;
  interleave::way_t way = interleave::way_t::interleaved;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if ((a == "--sample" || a == "--warriors") && i + 1 < argc) {
      (a == "--sample" ? sample : warriors) = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--plain") {
      way = interleave::way_t::plain;
    } else if (a == "--in-memory") {
      way = interleave::way_t::in_memory;
    } else if (a == "--check") {
      check = true;
    } else {
      args.push_back(a);
    }
  }
  const std::uint32_t rounds = !args.empty() ? static_cast<std::uint32_t>(std::strtoul(args[0].data(), nullptr, 10)) : 20;
  interleave::il_fill_tables();
  const std::vector<bench::pair_t> pairs = sample != 0 ? bench::sample_pairs(SKIRMOND_SOURCE_DIR, sample, warriors)
                                                       : bench::mix_pairs(SKIRMOND_SOURCE_DIR);
  std::cout << std::fixed;
  if (check) {
    std::uint64_t cycles = 0;
    std::uint64_t together = 0;
    int differ = 0;
    for (const bench::pair_t& p : pairs) {
      bench::mix_arena_t first[2];
      bench::mix_arena_t second[2];
      if (!interleave::load(p, first) || !interleave::load(p, second)) continue;
      bench::mix_arena_t third[2];
      if (!interleave::load(p, third)) continue;
      const interleave::played_t plain = interleave::play_battle(first, rounds, interleave::way_t::plain, true);
      const interleave::played_t mixed = interleave::play_battle(second, rounds, interleave::way_t::interleaved, true);
      const interleave::played_t in_memory =
          interleave::play_battle(third, rounds, interleave::way_t::in_memory, true);
      if (plain.rounds != mixed.rounds || plain.rounds != in_memory.rounds) {
        std::cout << p.name << ": the rounds differ\n";
        ++differ;
      }
      cycles += mixed.cycles;
      together += mixed.together;
    }
    std::cout << (differ == 0 ? "every round alike" : "rounds differ") << ", " << std::setprecision(3)
              << static_cast<double>(together) / static_cast<double>(cycles) << " of the cycles interleaved\n";
    return differ == 0 ? 0 : 1;
  }
  std::uint64_t total = 0;
  double total_seconds = 0;
  for (const bench::pair_t& p : pairs) {
    bench::mix_arena_t arenas[2];
    if (!interleave::load(p, arenas)) continue;
    const auto begin = std::chrono::steady_clock::now();
    const interleave::played_t played = interleave::play_battle(arenas, rounds, way, false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (played.cycles == 0) continue;
    std::cout << p.name << ' ' << played.cycles << ' ' << std::setprecision(3) << seconds << ' ' << std::setprecision(1)
              << static_cast<double>(played.cycles) / seconds / 1e6 << " Mcycles/s\n";
    total += played.cycles;
    total_seconds += seconds;
  }
  std::cout << "mix " << total << ' ' << std::setprecision(3) << total_seconds << ' ' << std::setprecision(1)
            << static_cast<double>(total) / total_seconds / 1e6 << " Mcycles/s\n";
  return 0;
}
