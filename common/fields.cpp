// Field splitting. Blanks and CR LF pairs are escaped before a text is split, so that only the
// delimiter and the remaining control characters separate fields; a field that is handed back has
// its markers turned back into characters.
#include <string>
#include <vector>

#include <boost/algorithm/string/replace.hpp>

#include "common/utils.h"

namespace utils {

namespace {

constexpr char kQuote = '"';

// Blank and below. After escaping no blank is left, so these are the control characters.
bool IsLowByte(char byte) {
  return static_cast<unsigned char>(byte) <= 0x20;
}

}  // namespace

std::vector<std::string> SplitDelimited(std::string_view text, char delimiter) {
  std::vector<std::string> fields;
  const std::size_t size = text.size();
  std::size_t pos = 0;
  bool first_field = true;
  const auto skip_low_bytes = [&] {
    while (pos < size && IsLowByte(text[pos])) ++pos;
  };
  while (pos < size) {
    if (!first_field && text[pos] == delimiter) ++pos;  // the delimiter that ended the last field
    skip_low_bytes();
    if (pos < size) {
      std::string field;
      if (text[pos] == kQuote) {
        ++pos;
        while (pos < size) {
          if (text[pos] == kQuote) {
            if (pos + 1 < size && text[pos + 1] == kQuote) {
              field.push_back(kQuote);
              pos += 2;
              continue;
            }
            ++pos;  // the closing quote
            break;
          }
          field.push_back(text[pos++]);
        }
      } else {
        const std::size_t start = pos;
        while (pos < size && !IsLowByte(text[pos]) && text[pos] != delimiter) ++pos;
        field.assign(text.substr(start, pos - start));
      }
      fields.push_back(std::move(field));
    } else if (!first_field) {
      fields.emplace_back();  // a delimiter (and low bytes) at the very end
    }
    skip_low_bytes();
    first_field = false;
  }
  return fields;
}

std::string EscapeText(std::string_view text) {
  using boost::algorithm::replace_all_copy;
  return replace_all_copy(replace_all_copy(std::string(text), " ", "@SP@"), "\r\n", "@CRLF@");
}

// GCC 12 aiming at 32-bit x86 at -O3 sees an overlap that cannot happen in the string insert
// that replace_all_copy makes for a one-byte replacement (a known false -Wrestrict, GCC bug
// 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string UnescapeText(std::string_view text) {
  using boost::algorithm::replace_all_copy;
  std::string result = replace_all_copy(std::string(text), "@SP@", " ");
  result = replace_all_copy(result, "@CRLF@", "\r\n");
  return replace_all_copy(result, "@COMMA@", ",");
}
#pragma GCC diagnostic pop

// An index outside the fields, negative ones included, gives every field, each followed by LF.
std::string GetField(std::string_view text, std::int32_t index, char delimiter) {
  const std::vector<std::string> fields = SplitDelimited(EscapeText(text), delimiter);
  if (index >= 0 && static_cast<std::size_t>(index) < fields.size()) {
    return UnescapeText(fields[static_cast<std::size_t>(index)]);
  }
  std::string joined;
  for (const std::string& field : fields) {
    joined += field;
    joined += '\n';
  }
  return UnescapeText(joined);
}

std::int32_t FieldCount(std::string_view text, char delimiter) {
  return static_cast<std::int32_t>(SplitDelimited(EscapeText(text), delimiter).size());
}

}  // namespace utils
