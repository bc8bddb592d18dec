// skirmond-view's own options, taken out of the command line before the rest
// goes to skirmond's parser; each one records whether it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <skirmond/skirmond.h>

namespace skirmond_view {

struct view_options_t {
  bool help = false;
  std::optional<std::uint32_t> round;        // counted from 1, as the program shows rounds; 1 unless given
  std::optional<std::string> output;         // the page; battle.html unless --png is given
  std::optional<std::string> png;            // the picture
  std::optional<std::uint64_t> cycle;        // for the picture; the round's end without it
  std::optional<std::uint64_t> state;        // print the state at this cycle
  std::optional<std::uint32_t> cell;         // the cell the state shows
  std::optional<std::uint64_t> max_cycles;   // the cycles recorded at most
  std::optional<std::int32_t> seed;
  std::optional<std::uint32_t> cell_pixels;  // chosen from the core size unless given
  const skirmond::hill_settings_t* hill = nullptr;  // --hill: its settings under skirmond's options
  std::vector<std::string> hill_arguments;          // those settings as skirmond's options

  std::uint32_t round_or_first() const { return round.value_or(1); }
  std::uint64_t max_cycles_or_default() const { return max_cycles.value_or(1000000); }
};

inline constexpr const char* default_page = "battle.html";

// The help text.
extern const char* const view_usage;

// Takes the viewer's own options out of argv; `rest` is for
// parse_command_line. An empty string on success, else the complaint.
std::string take_options(int argc, char** argv, view_options_t& v, std::vector<const char*>& rest);

// The complaint on standard error, with a pointer to the help; status 2.
int usage_error(const std::string& why);

}  // namespace skirmond_view
