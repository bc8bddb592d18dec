// skirmond-view: plays a battle as skirmond does, records one of its rounds
// and writes a page that replays it in a browser, or a still picture of the
// core. This file runs the steps; the rooms beside it hold the options, the
// record, the page and the picture.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <skirmond/command_line.h>
#include <skirmond/skirmond.h>

#include "look.h"
#include "options.h"
#include "page.h"
#include "picture.h"
#include "record.h"
#include "refusal.h"

namespace skirmond_view {
namespace {

// "1 cycle", "3 cycles".
std::string counted(std::uint64_t n, const char* thing) {
  return std::to_string(n) + ' ' + thing + (n == 1 ? "" : "s");
}

// Each option either acts or is refused: none is ignored in silence. The
// complaint, or empty when the options go together.
std::string conflicts(const view_options_t& v, const sk::command_line_t& cl) {
  if (v.cycle && !v.png) {
    return "--cycle picks the picture's cycle and needs --png FILE (the page opens at cycle N when its address "
           "ends in #cycle=N)";
  }
  if (v.cell && !v.state) return "--cell picks the cell --state shows and needs --state N";
  if (v.cell && *v.cell >= cl.settings.coresize) {
    return "--cell must be at most " + std::to_string(cl.settings.coresize - 1) + ", the core's last cell";
  }
  if (v.state && (v.png || v.output)) return "--state prints the state and writes no file; leave out -o and --png";
  if (v.seed && cl.options.fixed_position != 0) {
    return "--seed has no effect beside -F: the fixed position alone places every round";
  }
  return {};
}

// Assembles every warrior; the exit status when one does not load, else -1.
// As in skirmond, a warrior that does not load is a refused battle (status
// 1); only an assembler that gave up ends with its own status.
int load_images(const sk::command_line_t& cl, std::vector<sk::warrior_t>& images) {
  sk::stdin_state_t stdin_state;
  for (const std::string& file : cl.files) {
    sk::assembly_t a = sk::assemble_file(file, cl.settings, &std::cerr, &stdin_state);
    if (a.fatal()) return skirmond_programs::report_fatal_assembly(a);
    if (!a.assembled()) {
      std::cerr << "can not load warrior '" << file << "'\n";
      return sk::exit_status(a.kind);
    }
    images.push_back(std::move(a.warrior));
  }
  return -1;
}

// The cycle a picture or a state shows: the one asked for, or the last
// recorded when that lies beyond, with a word on standard error.
void say_cycle_shown(const sk::round_trace_t& t, std::uint64_t asked, const char* what) {
  const std::uint64_t recorded = t.log.steps.size();
  if (asked <= recorded) return;
  std::cerr << "skirmond-view: cycle " << asked << " is beyond ";
  if (t.log.capped) {
    std::cerr << "the " << counted(recorded, "cycle") << " recorded (--max-cycles)";
  } else {
    std::cerr << "the round's end after " << counted(recorded, "cycle");
  }
  std::cerr << "; " << what << " shows cycle " << recorded << "\n";
}

int write_page_file(const sk::round_trace_t& t, const std::string& path, const std::string& header) {
  const std::vector<std::uint8_t> packed = encode_record(t);
  if (packed.empty()) {
    std::cerr << "skirmond-view: cannot compress the record\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out << page_html(header, base64(packed));
  out.close();
  if (!out) {
    std::cerr << "skirmond-view: cannot write " << path << "\n";
    return 1;
  }
  std::cerr << "round " << t.round + 1 << ": " << counted(t.log.steps.size(), "cycle") << " recorded, " << path
            << " written\n";
  return 0;
}

int run(int argc, char** argv) {
  view_options_t v;
  std::vector<const char*> rest;
  if (const std::string complaint = take_options(argc, argv, v, rest); !complaint.empty()) {
    return usage_error(complaint);
  }
  if (v.help) {
    std::cout << view_usage << std::flush;
    return 0;
  }
  // A hill's settings go first, as options of skirmond's own, so that the
  // options given after them override them.
  for (std::size_t k = 0; k < v.hill_arguments.size(); ++k) {
    rest.insert(rest.begin() + 1 + static_cast<std::ptrdiff_t>(k), v.hill_arguments[k].c_str());
  }
  sk::command_line_t cl;
  if (const sk::refusal_t r = sk::parse_command_line(static_cast<int>(rest.size()), rest.data(), cl); r.refused()) {
    std::string why = r.message;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return usage_error(why);
  }
  if (v.hill != nullptr) cl.settings.pspace_allowed = v.hill->settings.pspace_allowed;
  if (cl.usage) return usage_error("no WARRIOR given");
  if (const std::string complaint = conflicts(v, cl); !complaint.empty()) return usage_error(complaint);
  if (v.png && !picture_built()) {
    std::cerr << "skirmond-view: built without libpng, no --png\n";
    return 1;
  }
  if (v.round_or_first() > cl.settings.rounds && cl.rounds_given) {
    return usage_error("--round " + std::to_string(v.round_or_first()) + " is beyond the battle's " +
                       counted(cl.settings.rounds, "round") + " (-r)");
  }
  // Without -r the battle plays up to the round asked for, as skirmond -r N
  // would.
  cl.settings.rounds = std::max(cl.settings.rounds, v.round_or_first());
  cl.options.seed = v.seed.value_or(sk::seed_from_time());
  cl.options.log = nullptr;

  std::vector<sk::warrior_t> images;
  if (const int status = load_images(cl, images); status >= 0) return status;
  std::vector<const sk::warrior_t*> warriors;
  names_t names;
  for (std::size_t k = 0; k < images.size(); ++k) {
    warriors.push_back(&images[k]);
    names.names.push_back(images[k].name.empty() ? cl.files[k] : images[k].name);
    names.authors.push_back(images[k].author.empty() ? "anonymous" : images[k].author);
  }

  // The library counts rounds from 0.
  const sk::round_trace_t t =
      sk::trace_round(warriors, cl.settings, cl.options, v.round_or_first() - 1, v.max_cycles_or_default());
  if (t.refusal.refused()) return skirmond_programs::report_refusal(t.refusal);
  if (t.log.capped) {
    std::cerr << "skirmond-view: the round went on past the " << counted(v.max_cycles_or_default(), "cycle")
              << " recorded (--max-cycles); the replay stops there\n";
  }
  if (v.state) {
    say_cycle_shown(t, *v.state, "the state");
    std::cout << state_json(t, *v.state, v.cell.value_or(0)) << "\n";
    return 0;
  }

  layout_t layout;
  layout.columns = columns_of(t.coresize);
  layout.cell_pixels = v.cell_pixels.value_or(cell_pixels_of(t.coresize, layout.columns));
  if (v.png) {
    if (v.cycle) say_cycle_shown(t, *v.cycle, "the picture");
    std::uint64_t shown = 0;
    std::string why;
    if (!write_picture(t, v.cycle, names.names, layout, *v.png, shown, why)) {
      std::cerr << "skirmond-view: " << why << "\n";
      return 1;
    }
    std::cerr << "picture of cycle " << shown << " written to " << *v.png << "\n";
    if (!v.output) return 0;
  }
  return write_page_file(t, v.output.value_or(default_page), page_header(t, names, cl.settings, layout));
}

}  // namespace
}  // namespace skirmond_view

int main(int argc, char** argv) { return skirmond_view::run(argc, argv); }
