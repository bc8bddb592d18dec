// The progress bar (progress.h).
#include "progress.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>

namespace skirmond_programs {

// Draws a one-line progress bar on stderr that redraws in place, estimating the time left from the
// time since the bar was constructed. Both draw forms end in the longer one; clear blanks the
// line.
bool stderr_is_terminal() {
#if defined(__unix__) || defined(__APPLE__)
  return isatty(STDERR_FILENO) != 0;
#else
  return false;
#endif
}

progress_bar_t::progress_bar_t(std::string unit) : unit_(std::move(unit)), start_(std::chrono::steady_clock::now()) {}

// Items serve as steps too; the empty label keeps the second count out of the text.
void progress_bar_t::draw(std::size_t done, std::size_t total) const { draw(done, total, done, total, ""); }

void progress_bar_t::draw(std::size_t items_done, std::size_t items, std::uint64_t done, std::uint64_t total,
                          const std::string& steps) const {
  constexpr int width = 30;
  // A total of 0 gives a full bar instead of a division by zero; done must not exceed total.
  const int filled = total == 0 ? width : static_cast<int>(done * width / total);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  std::string left = "--:--";
  if (done > 0) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Assumes the average pace so far holds: 50 of 200 in 10 s gives 10 * 150 / 50 = 30, shown as
    // 0:30.
    const double seconds = elapsed * static_cast<double>(total - done) / static_cast<double>(done);
    const auto s = static_cast<long>(std::lround(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    left = text;
  }
  std::string counted = std::to_string(items_done) + "/" + std::to_string(items) + " " + unit_ + (items == 1 ? "" : "s");
  if (!steps.empty()) counted += ", " + std::to_string(done) + "/" + std::to_string(total) + " " + steps;
  std::fprintf(stderr, "\r[%s] %s, %s left ", bar.c_str(), counted.c_str(), left.c_str());
  std::fflush(stderr);
}

void progress_bar_t::clear() const {
  // Pads an empty string to 100 blanks, then returns to column one.
  std::fprintf(stderr, "\r%*s\r", 100, "");
  std::fflush(stderr);
}

}  // namespace skirmond_programs
