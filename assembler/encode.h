// The encoding pass: parses every expanded line, evaluates its operands and
// writes the warrior image, with ORG, END, PIN and the length and start checks.
#pragma once

#include <cstdint>

namespace skirmond {

class reporter_t;
class symbol_table_t;
class work_budget_t;
struct evaluator_t;
struct expansion_t;
struct settings_t;
struct warrior_t;

// Encodes the expanded lines into the warrior's code, start and pin.
void encode_warrior(reporter_t& report, symbol_table_t& symbols, evaluator_t& evaluator, work_budget_t& work,
                    const settings_t& settings, const expansion_t& expanded, warrior_t& warrior);

}  // namespace skirmond
