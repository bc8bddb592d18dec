// The progress bar (progress.h).
#include "progress.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>

namespace skirmond_programs {

bool stderr_is_terminal() {
#if defined(__unix__) || defined(__APPLE__)
  return isatty(STDERR_FILENO) != 0;
#else
  return false;
#endif
}

progress_bar_t::progress_bar_t(std::string unit) : unit_(std::move(unit)), start_(std::chrono::steady_clock::now()) {}

void progress_bar_t::draw(std::size_t done, std::size_t total) const {
  constexpr int width = 30;
  const int filled = total == 0 ? width : static_cast<int>(done * width / total);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  std::string left = "--:--";
  if (done > 0) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double seconds = elapsed * static_cast<double>(total - done) / static_cast<double>(done);
    const auto s = static_cast<long>(std::lround(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    left = text;
  }
  std::fprintf(stderr, "\r[%s] %zu/%zu %s%s, %s left ", bar.c_str(), done, total, unit_.c_str(),
               total == 1 ? "" : "s", left.c_str());
  std::fflush(stderr);
}

void progress_bar_t::clear() const {
  std::fprintf(stderr, "\r%*s\r", 70, "");
  std::fflush(stderr);
}

}  // namespace skirmond_programs
