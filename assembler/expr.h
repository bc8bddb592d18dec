// The expression evaluator: signed 32-bit values with wrap-around, registers
// A-Z with assignment, and a status beside every value.
#pragma once

#include <cstdint>

namespace skirmond {

struct asm_state_t;

// Evaluation status codes.
inline constexpr std::int32_t eval_ok = 0;
inline constexpr std::int32_t eval_overflow = 1;
inline constexpr std::int32_t eval_bad = -1;
inline constexpr std::int32_t eval_div_zero = -2;

// Evaluates one NUL-terminated expression text. The value is meaningful when
// the returned status is eval_ok or eval_overflow.
[[nodiscard]] std::int32_t eval_expr(asm_state_t& as, const char* text, std::int32_t& value);

// Sets the 26 registers to zero.
void reset_regs(asm_state_t& as);

}  // namespace skirmond
