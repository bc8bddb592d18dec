// Every text with which the library refuses something, in one place, and the
// one way a refusal is made. The texts are the program's own, with their
// line ends; those that name a number are made by the functions below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "assembler/diag.h"
#include "assembler/messages.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

// The command line's options.
inline constexpr std::string_view negative_rounds_message = "can't do a negative number of rounds!\n";
[[nodiscard]] inline std::string bad_argument_message(char option) {
  return std::string("bad argument for option -") + option + '\n';
}
[[nodiscard]] inline std::string unknown_option_message(char option) {
  return std::string("unknown option '") + option + "'\n";
}

// The settings (the options that set them refuse with the same texts).
inline constexpr std::string_view cycles_message = "cycles must be > 0\n";
inline constexpr std::string_view core_size_message = "core size must be > 0\n";
inline constexpr std::string_view core_size_limit_message = "core size must be <= 65536\n";
inline constexpr std::string_view max_processes_message = "max processes must be > 0\n";
inline constexpr std::string_view min_separation_message = "minimum warrior separation must be > 0\n";
inline constexpr std::string_view max_length_message = "maximum warrior length must be > 0\n";
inline constexpr std::string_view no_warrior_message = "no warrior\n";

// The warriors.
inline constexpr std::string_view warrior_count_message = "the number of warriors differs from the settings\n";
inline constexpr std::string_view min_separation_too_small_message = "minimum separation must be >= longest warrior\n";
inline constexpr std::string_view too_large_message = "warriors too large to fit into core\n";
[[nodiscard]] inline std::string no_code_message(std::uint32_t warrior) {
  return "warrior " + std::to_string(warrior) + " has no code\n";
}
[[nodiscard]] inline std::string other_core_message(std::uint32_t warrior) {
  return "warrior " + std::to_string(warrior) + " was not assembled for this core\n";
}
[[nodiscard]] inline std::string too_long_message(std::uint32_t warrior, std::size_t length, std::int32_t maxlen) {
  return "warrior " + std::to_string(warrior) + " is " + std::to_string(length) +
         " instructions long, longer than the maximum length " + std::to_string(maxlen) + "\n";
}

// Where messages place the settings: "on hill 94nop" when they are a hill's
// (its five numbers and its p-space), else "under these settings".
[[nodiscard]] std::string settings_place(const settings_t& settings);

// What the assembler reports on an LDP or STP line under settings without
// p-space, "LDP and STP are not allowed: no p-space on hill 94nop".
[[nodiscard]] inline std::string no_pspace_text(const settings_t& settings) {
  return fill_message(noPspaceErr.text, {settings_place(settings)});
}
[[nodiscard]] inline std::string pspace_instruction_message(std::uint32_t warrior, std::string_view opcode,
                                                           std::size_t offset, const settings_t& settings) {
  return "warrior " + std::to_string(warrior) + " holds " + std::string(opcode) + " at offset " +
         std::to_string(offset) + "; " + no_pspace_text(settings) + "\n";
}

// What a call asked for: a round the battle does not have, a warrior not in
// the set's list, a round log of a set of battles.
[[nodiscard]] inline std::string round_beyond_message(std::uint32_t round, std::uint32_t rounds) {
  return "round " + std::to_string(round + 1) + " is beyond the battle's " + std::to_string(rounds) + " rounds\n";
}
[[nodiscard]] inline std::string unknown_warrior_message(std::size_t battle, std::uint32_t index, std::size_t warriors) {
  return "battle " + std::to_string(battle) + " names warrior " + std::to_string(index) + " of " +
         std::to_string(warriors) + "\n";
}
inline constexpr std::string_view set_round_log_message = "a round log is kept only by play_battle\n";

// Play ended by the caller's stop flag. (The memory's text, alloc_failed_message,
// is public: the program prints it itself.)
inline constexpr std::string_view stopped_message = "stopped\n";

// A refusal of that kind with that text.
[[nodiscard]] inline refusal_t refuse(std::string_view message, failure_kind kind) {
  return {std::string(message), kind};
}

}  // namespace skirmond
