// The public hills' settings, and the score a hill gives.
#include "driver/messages.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

namespace {

// Both lookups read one constant table: find_hill goes from a name to its row, settings_place from
// a set of settings back to a row's name. The hill_score overloads turn wins and ties into points
// per hundred rounds. content_hash and pair_position depend on their arguments alone, so equal
// inputs give equal results in every run. Nothing here changes shared state, and calls may come in
// any order.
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

// Rounds and the number of warriors are not compared. The p-space flag must be, as it alone tells
// 94nop from 94.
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

// A win counts three points and a tie one: 10 wins and 5 ties in 100 rounds give 35, and winning
// every round gives 300.
double hill_score(std::int64_t wins, std::int64_t ties, std::uint64_t rounds) {
  return rounds == 0 ? 0.0 : static_cast<double>(3 * wins + ties) * 100.0 / static_cast<double>(rounds);
}

double hill_score(const battle_result_t& result, std::uint32_t warrior) {
  return hill_score(result.wins(warrior), result.ties(warrior), result.rounds);
}

std::uint64_t content_hash(std::string_view source) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : source) {
    // Without the cast, bytes from 0x80 up would sign-extend where char is signed, and the hash
    // would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

namespace {

// The splitmix64 finaliser.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::int32_t pair_position(std::uint32_t seed, std::uint64_t first_hash, std::uint64_t second_hash,
                           const settings_t& settings) {
  // Mixing between the two hashes makes their order count; a plain xor of both would place a pair
  // and its reverse alike.
  const std::uint64_t h = mix(mix(mix(seed) ^ first_hash) ^ second_hash);
  // Needs coresize >= 2 * minsep, or the unsigned difference wraps. With 8000 and 100 the span is
  // 7800 and positions run from 101 to 7900.
  const std::uint32_t span = settings.coresize - 2 * settings.minsep;
  // Only minsep itself leaves room on both sides here, and the modulo below would divide by zero.
  if (span == 0) return static_cast<std::int32_t>(settings.minsep);
  return static_cast<std::int32_t>(settings.minsep + 1 + h % span);
}

}  // namespace skirmond
