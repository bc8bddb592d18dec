// The skirmond program: the command line, the warriors' assembly and the
// battle, with every failure turned into its text and exit status here.
#include <iostream>
#include <vector>

#include <skirmond/command_line.h>
#include <skirmond/skirmond.h>

#include "refusal.h"

int main(int argc, char** argv) {
  namespace sk = skirmond;
  sk::command_line_t cl;
  if (const sk::refusal_t r = sk::parse_command_line(argc, argv, cl); r.refused()) {
    return skirmond_programs::report_refusal(r);
  }
  if (cl.usage) {
    std::cout << sk::usage_text() << std::flush;
    return 0;
  }
  cl.options.seed = sk::seed_from_time();
  cl.options.log = cl.round_log ? &std::cout : nullptr;

  // The buffers come before any assembly, as the p-space size the warriors
  // see is the battle's.
  sk::battle_ptr battle = sk::battle_create(cl.settings);
  if (!battle) {
    std::cout << sk::alloc_failed_message << std::flush;
    return sk::exit_status(sk::failure_kind::out_of_memory);
  }

  std::vector<sk::warrior_t> images;
  images.reserve(cl.files.size());
  sk::stdin_state_t stdin_state;
  for (const std::string& file : cl.files) {
    sk::assembly_t a = sk::assemble_file(file, cl.settings, &std::cerr, &stdin_state);
    if (a.fatal()) return skirmond_programs::report_fatal_assembly(a);
    if (!a.assembled()) std::cout << "can not load warrior '" << file << "'\n";
    images.push_back(std::move(a.warrior));
  }

  std::vector<const sk::warrior_t*> warriors;
  for (const sk::warrior_t& w : images) warriors.push_back(&w);
  const sk::battle_outcome_t outcome = sk::battle_play(*battle, warriors, cl.options);
  if (outcome.refusal.refused()) return skirmond_programs::report_refusal(outcome.refusal);
  std::cout << sk::format_results(outcome.result, cl.matrix) << std::flush;
  return 0;
}
