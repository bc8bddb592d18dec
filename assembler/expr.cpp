#include "assembler/expr.h"

#include <cstddef>

#include "assembler/token.h"

namespace skirmond {

namespace {

// Binary operators; none is the operator an evaluation starts with, invalid
// stands for any character found where an operator is expected.
enum op_t : std::int32_t {
  bin_none = 0,
  bin_mul, bin_div, bin_mod,
  bin_add, bin_sub,
  bin_eq, bin_ne, bin_lt, bin_gt, bin_le, bin_ge,
  bin_and,
  bin_or,
  bin_invalid,
};

constexpr int precedence[] = {0, 5, 5, 5, 4, 4, 3, 3, 3, 3, 3, 3, 2, 1, 0};
static_assert(sizeof(precedence) / sizeof(precedence[0]) == bin_invalid + 1);

// Each level of recursion consumes at least one character of the text, so an
// expression that fits a 256-character buffer never comes near this depth.
constexpr int eval_depth_limit = 300;

constexpr std::int32_t int_max = 2147483647;
constexpr std::int32_t int_min = -2147483647 - 1;

// One evaluation: the evaluator and the recursion guard.
struct evaluation_t {
  evaluator_t& state;
  bool too_deep = false;
};

void set_overflow(evaluator_t& evaluator) {
  if (evaluator.status == eval_ok) evaluator.status = eval_overflow;
}

constexpr std::int32_t wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

const char* skip_blanks(const char* s) {
  while (is_space(*s)) ++s;
  return s;
}

std::int32_t calc(evaluator_t& evaluator, std::int32_t l, std::int32_t r, std::int32_t op) {
  const std::int64_t wl = l, wr = r;
  switch (op) {
    case bin_none:
      return r;
    case bin_mul: {
      const std::int64_t p = wl * wr;
      // A factor of -1 is never flagged, which leaves int_min * -1 unflagged
      // like a negation.
      if (l != 0 && r != 0 && l != -1 && r != -1 && (p > int_max || p < int_min)) set_overflow(evaluator);
      return wrap(p);
    }
    case bin_div:
    case bin_mod:
      if (r == 0) {
        evaluator.status = eval_div_zero;
        return 0;
      }
      if (l == int_min && r == -1) {
        // The one quotient outside the range: wrapped, flagged, and never a fault.
        set_overflow(evaluator);
        return op == bin_div ? int_min : 0;
      }
      return op == bin_div ? l / r : l % r;
    case bin_add:
      if ((l > 0 && r > 0 && l > int_max - r) || (l <= 0 && r < 0 && wl < int_min - wr)) set_overflow(evaluator);
      return wrap(wl + wr);
    case bin_sub:
      // 0 - int_min is left unflagged, like a negation.
      if ((l > 0 && r < 0 && wl > int_max + wr) || (l <= 0 && r > 0 && wl < wr + int_min)) set_overflow(evaluator);
      return wrap(wl - wr);
    case bin_eq: return l == r;
    case bin_ne: return l != r;
    case bin_lt: return l < r;
    case bin_gt: return l > r;
    case bin_le: return l <= r;
    case bin_ge: return l >= r;
    case bin_and: return l != 0 && r != 0;
    case bin_or: return l != 0 || r != 0;
    default:
      evaluator.status = eval_bad;
      return 0;
  }
}

// Reads one binary operator at s. A two-character operator whose second
// character is the terminator consumes only the first, so reading never goes
// past the end of the text.
const char* getop(const char* s, std::int32_t& op) {
  const char c = s[0], n = s[1];
  switch (c) {
    case '<':
      op = n == '=' ? bin_le : bin_lt;
      return s + (n == '=' ? 2 : 1);
    case '>':
      op = n == '=' ? bin_ge : bin_gt;
      return s + (n == '=' ? 2 : 1);
    case '=':
    case '!':
    case '&':
    case '|': {
      const char pair = c == '!' ? '=' : c;
      if (n == pair) {
        op = c == '=' ? bin_eq : c == '!' ? bin_ne : c == '&' ? bin_and : bin_or;
      } else {
        op = bin_invalid;
      }
      return s + (n == '\0' ? 1 : 2);
    }
    case '*': op = bin_mul; return s + 1;
    case '/': op = bin_div; return s + 1;
    case '%': op = bin_mod; return s + 1;
    case '+': op = bin_add; return s + 1;
    case '-': op = bin_sub; return s + 1;
    default: op = bin_invalid; return s + 1;
  }
}

const char* eval(evaluation_t& ev, int prev, std::int32_t left, std::int32_t op, const char* s, std::int32_t& value,
                 int depth);

// Reads register letter at s, or assigns to it when "=" (but not "==") follows.
const char* getreg(evaluation_t& ev, const char* s, std::size_t reg, std::int32_t& value, int depth) {
  evaluator_t& evaluator = ev.state;
  s = skip_blanks(s + 1);
  if (s[0] == '=' && s[1] != '=') {
    s = eval(ev, -1, 0, bin_none, s + 1, value, depth + 1);
    evaluator.registers[reg] = value;
    return s;
  }
  value = evaluator.registers[reg];
  return s;
}

// Reads one primary with its prefix operators.
const char* getval(evaluation_t& ev, const char* s, std::int32_t& value, int depth) {
  evaluator_t& evaluator = ev.state;
  value = 0;
  if (depth > eval_depth_limit) {
    ev.too_deep = true;
    while (*s != '\0') ++s;
    return s;
  }
  s = skip_blanks(s);
  const char c = *s;
  if (c == '(') {
    s = eval(ev, -1, 0, bin_none, s + 1, value, depth + 1);
    if (*s == ')') return s + 1;
    evaluator.status = eval_bad;
    return s;
  }
  if (c == '-' || c == '!' || c == '+') {
    std::int32_t v = 0;
    s = getval(ev, s + 1, v, depth + 1);
    if (c == '-') {
      value = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v));
    } else if (c == '!') {
      value = v == 0;
    } else {
      value = v;
    }
    return s;
  }
  if (is_letter(c)) {
    const auto reg = static_cast<std::size_t>((c >= 'a' ? c - 'a' : c - 'A'));
    return getreg(ev, s, reg, value, depth);
  }
  if (!is_digit(c)) {
    evaluator.status = eval_bad;
    return s;
  }
  // A literal past the 32-bit range wraps modulo 2^32 and is flagged.
  std::uint32_t v = 0;
  bool too_big = false;
  for (; is_digit(*s); ++s) {
    const std::uint64_t next = std::uint64_t{v} * 10 + static_cast<std::uint64_t>(*s - '0');
    if (next > static_cast<std::uint64_t>(int_max)) too_big = true;
    v = static_cast<std::uint32_t>(next);
  }
  if (too_big) set_overflow(evaluator);
  value = static_cast<std::int32_t>(v);
  return s;
}

const char* eval(evaluation_t& ev, int prev, std::int32_t left, std::int32_t op, const char* s, std::int32_t& value,
                 int depth) {
  evaluator_t& evaluator = ev.state;
  if (depth > eval_depth_limit) {
    ev.too_deep = true;
    value = 0;
    while (*s != '\0') ++s;
    return s;
  }
  std::int32_t right = 0;
  s = skip_blanks(getval(ev, s, right, depth));
  if (*s == ')' || *s == '\0') {
    value = calc(evaluator, left, right, op);
    return s;
  }
  std::int32_t op2 = bin_none;
  s = getop(s, op2);
  evaluator.pending_op = bin_none;
  const int p1 = precedence[op];
  const int p2 = precedence[op2];
  if (p1 < p2) {
    std::int32_t rest = 0;
    s = eval(ev, p1, right, op2, s, rest, depth + 1);
    std::int32_t result = calc(evaluator, left, rest, op);
    const std::int32_t pending = evaluator.pending_op;
    if (pending != bin_none && prev <= precedence[pending]) {
      // The operator handed back by a deeper level continues here; the level
      // passed on is p2, not the precedence of that operator.
      s = eval(ev, p2, result, pending, s, result, depth + 1);
      evaluator.pending_op = bin_none;
    }
    value = result;
    return s;
  }
  if (p2 >= prev || p1 <= prev) return eval(ev, p1, calc(evaluator, left, right, op), op2, s, value, depth + 1);
  value = calc(evaluator, left, right, op);
  evaluator.pending_op = op2;
  return s;
}

}  // namespace

eval_status eval_expr(evaluator_t& evaluator, const char* text, std::int32_t& value) {
  evaluator.status = eval_ok;
  evaluator.pending_op = bin_none;
  evaluation_t ev{evaluator};
  value = 0;
  const char* end = eval(ev, -1, 0, bin_none, text, value, 0);
  if (*end != '\0' || ev.too_deep) evaluator.status = eval_bad;
  evaluator.pending_op = bin_none;
  return evaluator.status;
}

}  // namespace skirmond
