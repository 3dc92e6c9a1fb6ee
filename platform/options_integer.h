// The conversion of an option value to an integer, with a default for anything that is not one.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Blanks and tabs at the start are skipped; then an optional "+" or "-"; then digits, decimal
// unless a prefix picks another base: "$", "x", "X", "0x", "0X" hexadecimal, "%" binary, "&"
// octal. Empty text, no digit, or any character that does not fit (trailing blanks included)
// gives default_value. So does a number outside the 32-bit signed range, in every base: a value
// that silently wrapped to another port or timeout would do more harm than the default.
std::int32_t StrToIntDef(std::string_view text, std::int32_t default_value) noexcept;

}  // namespace platform
