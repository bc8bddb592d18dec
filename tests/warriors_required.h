// The shared warrior corpus lives outside the repository. A user's clone
// without it skips the tests that read it; continuous integration must not,
// so there (CI=true, or SKIRMOND_REQUIRE_WARRIORS=1) a missing corpus fails.
#pragma once

#include <cstdlib>
#include <string_view>

inline bool warriors_required() {
  const char* ci = std::getenv("CI");
  const char* require = std::getenv("SKIRMOND_REQUIRE_WARRIORS");
  return (ci != nullptr && (std::string_view(ci) == "true" || std::string_view(ci) == "1")) ||
         (require != nullptr && std::string_view(require) == "1");
}
