// skirmond-asm: assembles warriors under a hill's settings and prints each as
// a load file, or with --check prints only the diagnostics, one a line in the
// "file:line: error: message" form editors jump to.
#include <iostream>
#include <string>
#include <vector>

#include <skirmond/skirmond.h>

#include "settings_options.h"

namespace {

namespace sk = skirmond;

// The load file of an image: its name and author, the core size it was made
// for, where it starts, its PIN when it has one, then one instruction a line
// in the full notation. It assembles back to the same image under the same
// settings without a word. The numbers are the image's, reduced for that core
// size, and mean other cells in another; so the load file asserts its core
// size, and assembled for another one it fails at that line instead of
// becoming another warrior.
void print_load_file(std::ostream& out, const sk::warrior_t& w) {
  out << ";name " << w.name << '\n';
  out << ";author " << w.author << '\n';
  out << ";assert CORESIZE == " << w.coresize << '\n';
  out << "ORG " << w.start << '\n';
  if (w.pin) out << "PIN " << *w.pin << '\n';
  for (const sk::insn_t& cell : w.code) out << sk::insn_text(cell, w.coresize) << '\n';
}

// Every report of an assembly as "file:line: error: message", or without the
// line when the report names none; an assembly the assembler abandoned gets
// a last line saying why.
void print_reports(std::ostream& out, const std::string& file, const sk::assembly_t& a) {
  for (const sk::assembly_report_t& r : a.reports) {
    out << file;
    if (r.line != 0) out << ':' << r.line;
    out << (r.is_error ? ": error: " : ": warning: ") << r.message << '\n';
  }
  switch (a.kind) {
    case sk::failure_kind::too_many_reports:
      out << file << ": error: too many errors or warnings, assembly abandoned\n";
      break;
    case sk::failure_kind::out_of_memory: out << file << ": error: out of memory\n"; break;
    case sk::failure_kind::internal_error: {
      std::string text = a.internal_error;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      out << file << ": error: " << text << '\n';
      break;
    }
    default: break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Assembles Redcode warriors under a hill's settings and prints each one as a load file: "
               "its ;name and ;author lines, an ;assert of its core size, ORG, then one instruction a line "
               "(MOV.I $0, $1).",
               "skirmond-asm"};
  skirmond_programs::settings_options_t settings_options;
  skirmond_programs::add_settings_options(app, settings_options);
  bool check = false;
  std::uint32_t rounds = 1;
  std::vector<std::string> files;
  app.add_option("-r,--rounds", rounds, "rounds the warriors see as ROUNDS (default 1)")
      ->check(skirmond_programs::whole_number("--rounds", 0, skirmond_programs::int32_max))
      ->group("Settings");
  app.add_flag("--check", check,
               "print nothing but the diagnostics, as file:line: error: message (or warning:)");
  app.add_option("WARRIOR", files, "warrior source files");
  app.footer(
      "Exit status: 0 when every warrior assembles, 1 when one does not or holds no\n"
      "instruction, 2 for a usage error.\n"
      "Without --check the diagnostics go to standard error in the same form.\n\n" +
      skirmond_programs::hills_help());
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return skirmond_programs::usage_error(app, e);
  }
  if (files.empty()) return skirmond_programs::usage_error(app, CLI::RequiredError("WARRIOR"));

  sk::settings_t settings = skirmond_programs::settings_of(settings_options, nullptr);
  settings.rounds = rounds;
  std::ostream& diagnostics = check ? std::cout : std::cerr;
  int status = 0;
  bool first = true;
  for (const std::string& file : files) {
    const sk::assembly_t a = sk::assemble_file(file, settings, nullptr);
    print_reports(diagnostics, file, a);
    if (!a.assembled()) {
      status = 1;
      continue;
    }
    // A source without an instruction assembles (with a warning), but no
    // battle takes it: it is refused here as every other program refuses it.
    if (a.kind == sk::failure_kind::no_code) {
      diagnostics << file << ": error: the warrior has no code\n";
      status = 1;
      continue;
    }
    if (check) continue;
    if (!first) std::cout << '\n';
    first = false;
    print_load_file(std::cout, a.warrior);
  }
  std::cout << std::flush;
  return status;
}
