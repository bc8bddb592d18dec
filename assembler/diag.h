// Assembler diagnostics: the one funnel every error and warning goes through.
#pragma once

#include <new>
#include <string_view>

#include "assembler/messages.h"

struct battle_t;
struct line_t;

// Reports msg (with "%s" replaced by argument) against line, or without a line
// when line is null. Counts every report, prints a (kind, line) pair only the
// first time, and ends the process with status 3 after the ninth distinct pair.
// Sets status to 3 and msg_class to the report's class.
void errprn(battle_t& battle, const message_t& msg, const line_t* line, std::string_view argument = {});

// Out of memory: releases the working lists, prints notEnoughMemErr on the
// error stream and ends the process with status -2.
[[noreturn]] void asm_out_of_memory(battle_t& battle);

// Internal consistency failure: prints logicErr with the module name and
// number on the output stream and ends the process with status 3.
[[noreturn]] void asm_logic_error(battle_t& battle, int number);

// While it lives, an allocation that fails anywhere ends the process through
// asm_out_of_memory for battle; the assembler entry holds one per assembly.
// Guards do not nest.
struct asm_memory_guard_t {
  explicit asm_memory_guard_t(battle_t& battle);
  ~asm_memory_guard_t();
  asm_memory_guard_t(const asm_memory_guard_t&) = delete;
  asm_memory_guard_t& operator=(const asm_memory_guard_t&) = delete;
  std::new_handler previous;
};
