// The public hills' settings, and the score a hill gives.
#include "driver/refusal.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

namespace {

constexpr settings_t hill(std::uint32_t coresize, std::int32_t cycles, std::uint32_t maxprocs, std::int32_t maxlen,
                        std::uint32_t minsep, bool pspace_allowed = true) {
  settings_t s;
  s.pspace_allowed = pspace_allowed;
  s.coresize = coresize;
  s.cycles = cycles;
  s.maxprocs = maxprocs;
  s.maxlen = maxlen;
  s.minsep = minsep;
  return s;
}

constexpr hill_settings_t hills[] = {
    {"94nop", "the '94 draft without p-space", hill(8000, 80000, 8000, 100, 100, false)},
    {"94", "the '94 draft with p-space", hill(8000, 80000, 8000, 100, 100)},
    {"tiny", "a tiny core", hill(800, 8000, 800, 20, 20)},
    {"lp", "limited processes", hill(8000, 80000, 8, 200, 200)},
    {"94x", "the large core", hill(55440, 500000, 10000, 200, 200)},
};

}  // namespace

std::span<const hill_settings_t> hill_table() { return hills; }

const hill_settings_t* find_hill(std::string_view name) {
  for (const hill_settings_t& h : hills) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

std::string settings_place(const settings_t& s) {
  for (const hill_settings_t& h : hills) {
    const settings_t& t = h.settings;
    if (t.coresize == s.coresize && t.cycles == s.cycles && t.maxprocs == s.maxprocs && t.maxlen == s.maxlen &&
        t.minsep == s.minsep && t.pspace_allowed == s.pspace_allowed) {
      return "on hill " + std::string(h.name);
    }
  }
  return "under these settings";
}

double hill_score(std::int64_t wins, std::int64_t ties, std::uint64_t rounds) {
  return rounds == 0 ? 0.0 : static_cast<double>(3 * wins + ties) * 100.0 / static_cast<double>(rounds);
}

double hill_score(const battle_result_t& result, std::uint32_t warrior) {
  return hill_score(result.wins(warrior), result.ties(warrior), result.rounds);
}

}  // namespace skirmond
