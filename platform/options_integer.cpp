#include "platform/options_integer.h"

#include <charconv>
#include <limits>

namespace platform {

std::int32_t StrToIntDef(std::string_view text, std::int32_t default_value) noexcept {
  const auto first = text.find_first_not_of(" \t");
  text.remove_prefix(first == std::string_view::npos ? text.size() : first);

  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }

  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty()) {
    switch (text.front()) {
      case '$':
      case 'x':
      case 'X':
        base = 16;
        text.remove_prefix(1);
        break;
      case '%':
        base = 2;
        text.remove_prefix(1);
        break;
      case '&':
        base = 8;
        text.remove_prefix(1);
        break;
      default:
        break;
    }
  }

  // The magnitude is read unsigned, so a second sign is refused like any other stray character.
  std::uint32_t magnitude = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
  if (error != std::errc{} || stop != end) return default_value;

  // The most negative number has a magnitude of 2^31, one more than the largest positive one.
  constexpr auto kMaxPositive =
      static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (negative) {
    if (magnitude > kMaxPositive + 1) return default_value;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > kMaxPositive) return default_value;
  return static_cast<std::int32_t>(magnitude);
}

}  // namespace platform
