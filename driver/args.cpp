#include "driver/args.h"

#include <cstdint>
#include <string>

#include "assembler/end_process.h"
#include "driver/battle.h"
#include "driver/init.h"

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

void bad_argument(battle_t& battle, char option) {
  std::string message = "bad argument for option -";
  message += option;
  message += '\n';
  panic(battle, message);
}

// Tests and stores the value of one value option.
void apply_value(battle_t& battle, char option, std::int32_t value) {
  switch (option) {
    case 'r':
      if (value < 0) panic(battle, negativeRoundsMsg);
      battle.rounds = static_cast<std::uint32_t>(value);
      break;
    case 'c':
      if (value <= 0) panic(battle, cyclesMsg);
      battle.cycles = value;
      break;
    case 'F':
      battle.fixed_pos = value;
      break;
    case 's':
      if (value == 0) panic(battle, coreSizeMsg);
      if (static_cast<std::uint32_t>(value) > max_coresize) panic(battle, coreSizeLimitMsg);
      battle.coresize = static_cast<std::uint32_t>(value);
      break;
    case 'p':
      if (value == 0) panic(battle, maxProcsMsg);
      battle.maxprocs = static_cast<std::uint32_t>(value);
      break;
    case 'd':
      if (value <= 0) panic(battle, minSepMsg);
      battle.minsep = static_cast<std::uint32_t>(value);
      break;
    case 'l':
      if (value <= 0) panic(battle, maxLenMsg);
      battle.maxlen = value;
      break;
  }
}

}  // namespace

void readargs(battle_t& battle, int argc, const char* const* argv) {
  battle.warrior_files.clear();
  battle.nwarriors = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || arg[1] == '\0') {
      battle.warrior_files.emplace_back(arg);
      ++battle.nwarriors;
      continue;
    }
    for (const char* p = arg + 1; *p != '\0'; ++p) {
      const char option = *p;
      switch (option) {
        case '1':
          battle.cycle_logging = 1;
          continue;
        case 'm':
          battle.matrix = 1;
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
          if (i + 1 >= argc || !parse_value(argv[i + 1], value)) bad_argument(battle, option);
          apply_value(battle, option, value);
          ++i;
          break;
        }
        default: {
          std::string message = "unknown option '";
          message += option;
          message += "'\n";
          panic(battle, message);
        }
      }
      // A value option consumed the next argument; the rest of this one is not examined.
      break;
    }
  }
  if (battle.nwarriors == 0) usage(battle);
}

void usage(battle_t& battle) {
  *battle.out << "skirmond v" << version_major << '.' << version_minor << '\n'
              << "usage: skirmond [opts] warriors...\n"
              << "opts: -r <rounds>, -c <cycles>, -F <pos>, -s <coresize>,\n"
              << "      -p <maxprocs>, -d <minsep>, -l <maxlen>, -bk\n"
              << "\n----Switches used by Tarvesk\n"
              << "      -1 <cycle logging>\n";
  battle.out->flush();
  end_process(0);
}
