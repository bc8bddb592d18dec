// The shared warrior corpus lives outside the repository. A user's clone
// without it skips the tests that read it; continuous integration must not,
// so there (CI=true, or SKIRMOND_REQUIRE_WARRIORS=1) a missing corpus fails.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

inline bool warriors_required() {
  const char* ci = std::getenv("CI");
  const char* require = std::getenv("SKIRMOND_REQUIRE_WARRIORS");
  return (ci != nullptr && (std::string_view(ci) == "true" || std::string_view(ci) == "1")) ||
         (require != nullptr && std::string_view(require) == "1");
}

// The corpus folder: SKIRMOND_WARRIORS_DIR when it is set (the Python tests
// read the same variable), else the given default, ../shared/warriors beside
// the source tree.
inline std::filesystem::path warriors_dir(const std::filesystem::path& fallback) {
  const char* dir = std::getenv("SKIRMOND_WARRIORS_DIR");
  return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : fallback;
}

// Why a test that reads the corpus did not run, as its skip message says it.
inline std::string warriors_missing(const std::filesystem::path& dir) {
  return "no shared warriors at " + dir.string() + " (the folder of hills.tsv; SKIRMOND_WARRIORS_DIR names another)";
}
