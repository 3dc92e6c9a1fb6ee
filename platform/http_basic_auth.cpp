/*
 * Reads Basic credentials from an Authorization header. ParseAuthorization trims the value,
 * compares the first word with Basic, hands the rest to DecodeBase64 and splits the decoded text
 * at its first colon. DecodeBase64 checks the padding, then turns each six-bit alphabet value into
 * output bytes whenever eight bits have gathered.
 */
#include "platform/http_basic_auth.h"

#include <cstdint>

#include <boost/beast/core/string.hpp>

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// -1 for a byte outside the alphabet.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  text = Trim(text);
  // Padding only at the end, at most two, and the padded length a multiple of four.
  std::size_t data_length = text.size();
  while (data_length > 0 && text[data_length - 1] == '=') --data_length;
  const std::size_t padding = text.size() - data_length;
  if (padding > 2) return std::nullopt;
  if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
  // One character left after whole groups carries only six bits, less than a byte, so no valid
  // text ends that way; unpadded texts of other lengths pass. Example: "QQ==" keeps two data
  // characters, twelve bits, giving the byte 'A' with four bits left over.
  if (data_length % 4 == 1) return std::nullopt;

  std::string out;
  out.reserve(data_length * 3 / 4);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < data_length; ++i) {
    const int value = Base64Value(text[i]);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      // bit_count is below 8 after each step, so only the low 14 bits are ever read; bits shifted
      // off the top of the unsigned value do no harm.
      out.push_back(static_cast<char>((bits >> bit_count) & 0xFFu));
    }
  }
  return out;
}

HttpAuthorization ParseAuthorization(std::optional<std::string_view> value) {
  HttpAuthorization result;
  if (!value) return result;
  const std::string_view text = Trim(*value);
  if (text.empty()) return result;

  const auto blank = text.find_first_of(kBlanks);
  const std::string_view scheme = text.substr(0, blank);
  if (!boost::beast::iequals(scheme, "Basic")) {
    result.scheme = HttpAuthScheme::kOther;
    return result;
  }
  result.scheme = HttpAuthScheme::kBasic;
  const std::string_view encoded =
      blank == std::string_view::npos ? std::string_view{} : text.substr(blank);
  const auto decoded = DecodeBase64(encoded);
  if (!decoded) return result;
  const auto colon = decoded->find(':');
  // With no colon, substr up to npos takes the whole text as the user; "alice:pw:x" gives user
  // alice and password pw:x.
  result.username = decoded->substr(0, colon);
  if (colon != std::string::npos) result.password = decoded->substr(colon + 1);
  return result;
}

}  // namespace platform
