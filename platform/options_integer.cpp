#include "platform/options_integer.h"

#include <limits>

namespace platform {

int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t default_value) noexcept {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;

  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  int base = 10;
  const std::string_view rest = text.substr(pos);
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    base = 16;
    pos += 2;
  } else if (!rest.empty()) {
    switch (rest.front()) {
      case '$':
      case 'x':
      case 'X':
        base = 16;
        ++pos;
        break;
      case '%':
        base = 2;
        ++pos;
        break;
      case '&':
        base = 8;
        ++pos;
        break;
      default:
        break;
    }
  }

  if (pos >= text.size()) return default_value;  // no digit at all

  // The magnitude may reach 2^31 for the most negative number; anything beyond is out of range.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  std::uint64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = HexDigitValue(text[pos]);
    if (digit < 0 || digit >= base) return default_value;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (magnitude > kLimit) return default_value;
  }

  if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return default_value;
  }
  return static_cast<std::int32_t>(magnitude);
}

}  // namespace platform
