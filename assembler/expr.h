// The expression evaluator: signed 32-bit values with wrap-around, registers
// A-Z with assignment, and a status beside every value.
#pragma once

#include <array>
#include <cstdint>

namespace skirmond {

// How an evaluation ended: with a value (which overflowed, but can still be
// used), or without one.
enum class eval_status : std::uint8_t { ok, overflow, bad, div_zero };
inline constexpr eval_status eval_ok = eval_status::ok;
inline constexpr eval_status eval_overflow = eval_status::overflow;
inline constexpr eval_status eval_bad = eval_status::bad;
inline constexpr eval_status eval_div_zero = eval_status::div_zero;

// True when the evaluation gave no value.
constexpr bool eval_failed(eval_status status) { return status == eval_bad || status == eval_div_zero; }

// The evaluator of one assembly: its registers keep their values from one
// expression to the next (FOR counts and ;assert conditions in the expander,
// operands in the encoder), and the status and operator of the evaluation
// under way.
struct evaluator_t {
  std::array<std::int32_t, 26> registers{};
  eval_status status = eval_ok;
  std::int32_t pending_op = 0;
};

// Evaluates one NUL-terminated expression text. The value is meaningful when
// the returned status is eval_ok or eval_overflow.
[[nodiscard]] eval_status eval_expr(evaluator_t& ev, const char* text, std::int32_t& value);

}  // namespace skirmond
