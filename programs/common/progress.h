// A progress bar on standard error, drawn only where standard error is a
// terminal: "[#####.....] 12/45 pairs, 5400/9000 rounds, 0:31 left".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace skirmond_programs {

// Whether standard error is a terminal, the only place a bar is drawn.
bool stderr_is_terminal();

class progress_bar_t {
 public:
  // `unit` names one of the things counted ("pair"; "pairs" for more).
  explicit progress_bar_t(std::string unit);
  // Redraws the bar for `done` of `total`, with the time left estimated from
  // the time since the bar was made.
  void draw(std::size_t done, std::size_t total) const;
  // Counts `items_done` of `items` and `done` of `total` steps (named
  // `steps`: "12/45 pairs, 5400/9000 rounds"); the bar and the time left
  // follow the steps, so that a few long items are seen to move.
  void draw(std::size_t items_done, std::size_t items, std::uint64_t done, std::uint64_t total,
            const std::string& steps) const;
  // Blanks the bar's line.
  void clear() const;

 private:
  std::string unit_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace skirmond_programs
