#include "driver/init.h"

#include <ctime>

#include "assembler/end_process.h"
#include "driver/args.h"
#include "driver/battle.h"
#include "simulator/sim.h"

std::int32_t rng(std::int32_t x) {
  // 0 is the step's fixed point: a sequence that reached it (-F equal to the
  // minimum separation starts there) would place every round alike. It steps
  // as 1 does instead; no other input changes.
  if (x == 0) x = 1;
  // Schrage's decomposition of the modulus 2147483647 = 127773 * 16807 + 2836.
  const std::int32_t hi = x / 127773;
  const std::int32_t lo = x - 127773 * hi;
  std::int32_t t = 16807 * lo - 2836 * hi;
  if (t < 0) t += 2147483647;
  return t;
}

std::int32_t seed_from_clock(std::uint32_t seconds) {
  const std::uint32_t product = seconds * 495397697u;
  return rng(static_cast<std::int32_t>(product));
}

void panic(battle_t& battle, std::string_view message) {
  battle.out->flush();
  *battle.err << message;
  battle.err->flush();
  end_process(1);
}

void set_defaults(battle_t& battle) {
  battle.rounds = 1;
  battle.cycles = 80000;
  battle.cycle_logging = 0;
  battle.coresize = 8000;
  battle.maxprocs = 8000;
  battle.maxlen = 100;
  battle.minsep = 100;
  battle.fixed_pos = 0;
  battle.matrix = 0;
}

void init(battle_t& battle, int argc, const char* const* argv) {
  set_defaults(battle);
  battle.seed = seed_from_clock(static_cast<std::uint32_t>(std::time(nullptr)));
  readargs(battle, argc, argv);
  if (sim_alloc_bufs(battle) == 0) {
    *battle.out << allocFailedMsg;
    battle.out->flush();
    end_process(1);
  }
}
