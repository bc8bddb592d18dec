// The encoding pass: parses every expanded line, evaluates its operands and
// writes the warrior image, with ORG, END, PIN and the length and start checks.
#pragma once

#include <cstdint>
#include <string_view>

namespace skirmond {

class reporter_t;
class symbol_table_t;
class work_budget_t;
struct evaluator_t;
struct expansion_t;
struct settings_t;
struct warrior_t;

// Encodes the expanded lines into the warrior's code, start and pin. Under
// settings without p-space an LDP or STP line is an error, whose message
// places the settings by `settings_place` ("on hill 94nop"; "under these
// settings" when empty).
void encode_warrior(reporter_t& report, symbol_table_t& symbols, evaluator_t& evaluator, work_budget_t& work,
                    const settings_t& settings, std::string_view settings_place, const expansion_t& expanded,
                    warrior_t& warrior);

}  // namespace skirmond
