#include "driver/threads.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "include/skirmond/skirmond.h"

namespace skirmond {

unsigned thread_setting() {
  const char* text = std::getenv("SKIRMOND_THREADS");
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && v > 0 ? static_cast<unsigned>(std::min<long>(v, 1024)) : 0;
}

unsigned default_threads() {
  if (const unsigned chosen = thread_setting(); chosen != 0) return chosen;
#if defined(__linux__)
  // The CPUs this process may run on, which taskset or a container may make
  // fewer than the machine has.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  return 1;
#else
  return std::max(std::thread::hardware_concurrency(), 1u);
#endif
}

}  // namespace skirmond
