// The program's command line: options into settings and battle options, the
// rest into the list of warrior files.
#include <cstdint>
#include <string>

#include "driver/messages.h"
#include "include/skirmond/command_line.h"

namespace skirmond {

namespace {

// The value of a value option: its leading decimal digits as a signed 32-bit
// number. Refused (false) when the text does not start with a digit or the
// digits go beyond the signed 32-bit range, so no value ever wraps.
[[nodiscard]] bool parse_value(const char* text, std::int32_t& value) {
  if (*text < '0' || *text > '9') return false;
  std::int64_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + (*text - '0');
    if (v > INT32_MAX) return false;
  }
  value = static_cast<std::int32_t>(v);
  return true;
}

refusal_t bad_option(std::string_view message) { return refuse(message, failure_kind::bad_options); }

// Tests and stores the value of one value option.
refusal_t apply_value(command_line_t& cl, char option, std::int32_t value) {
  settings_t& s = cl.settings;
  switch (option) {
    case 'r':
      if (value < 0) return bad_option(negative_rounds_message);
      s.rounds = static_cast<std::uint32_t>(value);
      cl.rounds_given = true;
      break;
    case 'c':
      if (value <= 0) return bad_option(cycles_message);
      s.cycles = value;
      break;
    case 'F':
      cl.options.fixed_position = value;
      break;
    case 's':
      if (value == 0) return bad_option(core_size_message);
      if (static_cast<std::uint32_t>(value) > max_coresize) return bad_option(core_size_limit_message);
      s.coresize = static_cast<std::uint32_t>(value);
      break;
    case 'p':
      if (value == 0) return bad_option(max_processes_message);
      s.maxprocs = static_cast<std::uint32_t>(value);
      break;
    case 'd':
      if (value <= 0) return bad_option(min_separation_message);
      s.minsep = static_cast<std::uint32_t>(value);
      break;
    case 'l':
      if (value <= 0) return bad_option(max_length_message);
      s.maxlen = value;
      break;
  }
  return {};
}

}  // namespace

refusal_t parse_command_line(int argc, const char* const* argv, command_line_t& cl) {
  cl = command_line_t();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || arg[1] == '\0') {
      cl.files.emplace_back(arg);
      continue;
    }
    for (const char* p = arg + 1; *p != '\0'; ++p) {
      const char option = *p;
      switch (option) {
        case '1':
          cl.round_log = true;
          continue;
        case 'm':
          cl.matrix = true;
          continue;
        case 'b':
        case 'k':
          continue;
        case 'r':
        case 'c':
        case 'F':
        case 's':
        case 'p':
        case 'd':
        case 'l': {
          std::int32_t value = 0;
          if (i + 1 >= argc || !parse_value(argv[i + 1], value)) return bad_option(bad_argument_message(option));
          if (refusal_t r = apply_value(cl, option, value); r.refused()) return r;
          ++i;
          break;
        }
        default:
          return bad_option(unknown_option_message(option));
      }
      // A value option consumed the next argument; the rest of this one is not examined.
      break;
    }
  }
  cl.settings.warriors = static_cast<std::uint32_t>(cl.files.size());
  cl.options.early_end = !cl.round_log;
  cl.usage = cl.files.empty();
  return {};
}

int exit_status(failure_kind kind, failed_in where) {
  if (kind == failure_kind::none) return 0;
  if (where == failed_in::refusal) return 1;
  return kind == failure_kind::out_of_memory ? -2 : 3;
}

std::string usage_text() {
  return "skirmond v" + std::to_string(version_major) + '.' + std::to_string(version_minor) + "\n" +
         "usage: skirmond [opts] warriors...\n"
         "opts: -r <rounds>, -c <cycles>, -F <pos>, -s <coresize>,\n"
         "      -p <maxprocs>, -d <minsep>, -l <maxlen>, -bk\n"
         "\n----Switches used by Tarvesk\n"
         "      -1 <cycle logging>\n";
}

}  // namespace skirmond
