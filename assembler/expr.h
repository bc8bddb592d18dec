// The expression evaluator: signed 32-bit values with wrap-around, registers
// A-Z with assignment, and a status beside every value.
#pragma once

#include <array>
#include <cstdint>

namespace skirmond {

// Evaluation status codes.
inline constexpr std::int32_t eval_ok = 0;
inline constexpr std::int32_t eval_overflow = 1;
inline constexpr std::int32_t eval_bad = -1;
inline constexpr std::int32_t eval_div_zero = -2;

// The evaluator of one assembly: its registers keep their values from one
// expression to the next (FOR counts and ;assert conditions in the expander,
// operands in the encoder), and the status and operator of the evaluation
// under way.
struct evaluator_t {
  std::array<std::int32_t, 26> registers{};
  std::int32_t status = eval_ok;
  std::int32_t pending_op = 0;
};

// Evaluates one NUL-terminated expression text. The value is meaningful when
// the returned status is eval_ok or eval_overflow.
[[nodiscard]] std::int32_t eval_expr(evaluator_t& ev, const char* text, std::int32_t& value);

}  // namespace skirmond
