// The refusal report (refusal.h).
#include "refusal.h"

#include <iostream>

#include <skirmond/command_line.h>

namespace skirmond_programs {

int report_refusal(const skirmond::refusal_t& refusal) {
  // Flushed first, so that the message lands after earlier output when both streams share a
  // terminal or file.
  std::cout << std::flush;
  std::cerr << refusal.message << std::flush;
  return skirmond::exit_status(refusal.kind);
}

int report_fatal_assembly(const skirmond::assembly_t& assembly) {
  std::cerr << std::flush;
  // Failures of another kind print nothing here and give the status alone.
  if (assembly.kind == skirmond::failure_kind::internal_error) std::cout << assembly.internal_error << std::flush;
  return skirmond::exit_status(assembly.kind, skirmond::failed_in::assembler);
}

}  // namespace skirmond_programs
