# Writes OUTPUT, a header defining NAMESPACE::NAME as the bytes of INPUT
# (cmake -P, from skirmond_embed in embed.cmake). The bytes go in as an
# array of numbers, so that no byte of the file can end the literal.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line.
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; edit that file instead.
#pragma once

#include <string_view>

namespace ${NAMESPACE} {

inline constexpr char ${NAME}_bytes[${size} + 1] = {
  ${bytes}'\\0'};
inline constexpr std::string_view ${NAME}{${NAME}_bytes, ${size}};

}  // namespace ${NAMESPACE}
")
