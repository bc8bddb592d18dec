/*
 * Computes each round's load positions around a circular core, then the start address for each
 * slot of play. With three or more warriors, bounded random draws come first, and a layout built
 * to fit takes over when they give up. The random value passes through every step, so equal
 * settings and an equal value give equal layouts.
 */
#include "driver/place.h"

#include <utility>

#include "driver/random.h"

namespace skirmond {

namespace {

// The draw of one position from the random value, taken as unsigned.
field_t draw_position(const settings_t& s, std::int32_t r) {
  // Results run from minsep to coresize - minsep, clear of warrior 0 on both sides, so coresize
  // must be at least 2 * minsep. With 8000 and 100, r = 3900 gives 4000.
  const std::uint32_t span = s.coresize - 2 * s.minsep + 1;
  return static_cast<field_t>(s.minsep + static_cast<std::uint32_t>(r) % span);
}

}  // namespace

std::int32_t place_warriors(const settings_t& settings, std::span<field_t> positions, std::int32_t r) {
  positions[0] = 0;
  if (positions.size() == 2) {
    positions[1] = draw_position(settings, r);
    r = next_random(r);
  } else if (positions.size() >= 3) {
    if (!place_at_random(settings, positions, r)) place_spread(settings, positions, r);
  }
  return r;
}

bool place_at_random(const settings_t& settings, std::span<field_t> positions, std::int32_t& r) {
  const auto n = static_cast<std::uint32_t>(positions.size());
  const auto minsep = static_cast<std::int32_t>(settings.minsep);
  std::uint32_t w = 1;
  int tries = placement_tries;
  int restarts = placement_restarts;
  while (w < n) {
    r = next_random(r);
    positions[w] = draw_position(settings, r);
    std::uint32_t m = 1;
    for (; m < w; ++m) {
      const std::int32_t d = static_cast<std::int32_t>(positions[w]) - static_cast<std::int32_t>(positions[m]);
      if (d < minsep && -d < minsep) break;
    }
    if (m == w) {
      ++w;
    } else if (restarts == 0) {
      // Four restarts each use up 20 tries and one more conflict, 84 in all; the next conflict
      // ends here. Tries are shared by all warriors between restarts.
      return false;
    } else if (tries > 0) {
      --tries;
    } else {
      --restarts;
      tries = placement_tries;
      // The earlier warrior that was hit is drawn again, and so are those after it.
      w = m;
    }
  }
  return true;
}

void place_spread(const settings_t& settings, std::span<field_t> positions, std::int32_t& r) {
  const auto n = static_cast<std::uint32_t>(positions.size());
  const std::uint32_t room = settings.coresize - n * settings.minsep + 1;
  field_t* pos = positions.data();
  for (std::uint32_t k = 1; k < n; ++k) {
    r = next_random(r);
    const auto v = static_cast<field_t>(static_cast<std::uint32_t>(r) % room);
    std::uint32_t j = k;
    while (j > 1 && pos[j - 1] >= v) {
      pos[j] = pos[j - 1];
      --j;
    }
    pos[j] = v;
  }
  // Sorted offsets never decrease, so adding k * minsep keeps neighbours minsep apart. The largest
  // possible result is coresize - minsep, which also clears warrior 0 across the wrap.
  for (std::uint32_t k = 1; k < n; ++k) pos[k] = static_cast<field_t>(pos[k] + k * settings.minsep);
  for (std::uint32_t k = 1; k < n; ++k) {
    r = next_random(r);
    // The last pass can only swap an entry with itself, yet it still advances r.
    const std::uint32_t j = k + static_cast<std::uint32_t>(r) % (n - k);
    std::swap(pos[k], pos[j]);
  }
}

void start_addresses(const settings_t& settings, std::span<const warrior_t* const> warriors,
                     std::span<const field_t> positions, std::uint32_t t, std::span<field_t> starts) {
  const auto n = static_cast<std::uint32_t>(warriors.size());
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t i = slot_warrior(n, t, k);
    const std::uint32_t address = (positions[i] + static_cast<std::uint32_t>(warriors[i]->start)) % settings.coresize;
    starts[k] = static_cast<field_t>(address);
  }
}

}  // namespace skirmond
