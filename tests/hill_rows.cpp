// Prints the library's hill table, one hill a line: name, core size, cycles,
// processes, length, distance and p-space (yes or no). The manual pages' tables are checked
// against it, so that a hill changed in the library cannot leave them behind.
#include <skirmond/skirmond.h>

#include <iostream>

int main() {
  for (const skirmond::hill_settings_t& h : skirmond::hill_table()) {
    const skirmond::settings_t& s = h.settings;
    std::cout << h.name << ' ' << s.coresize << ' ' << s.cycles << ' ' << s.maxprocs << ' ' << s.maxlen << ' '
              << s.minsep << ' ' << (s.pspace_allowed ? "yes" : "no") << '\n';
  }
}
