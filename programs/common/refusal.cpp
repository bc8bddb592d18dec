// The refusal report (refusal.h).
#include "refusal.h"

#include <iostream>

namespace skirmond_programs {

int report_refusal(const skirmond::refusal_t& refusal) {
  std::cout << std::flush;
  std::cerr << refusal.message << std::flush;
  return refusal.status;
}

int report_fatal_assembly(const skirmond::assembly_t& assembly) {
  std::cerr << std::flush;
  if (assembly.status == skirmond::assembly_status::internal_error) std::cout << assembly.internal_error << std::flush;
  return assembly.exit_status();
}

}  // namespace skirmond_programs
