#include "zolt/mac_text.h"

#include <algorithm>
#include <limits>

#include "platform/exception.h"
#include "platform/options_integer.h"

namespace zolt {

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> groups;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  if (i == text.size()) return groups;
  for (;;) {
    std::string group;
    if (text[i] == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] != '"') {
          group += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          group += '"';
          ++i;
        } else {
          ++i;  // the closing quote
          break;
        }
      }
    } else {
      while (i < text.size() && text[i] != ',' && !IsBlank(text[i])) group += text[i++];
    }
    groups.push_back(std::move(group));
    skip_blanks();
    if (i == text.size()) break;
    if (text[i] == ',') {
      ++i;
      skip_blanks();
      if (i == text.size()) {  // a ',' at the end opens one more, empty group
        groups.emplace_back();
        break;
      }
    }
  }
  return groups;
}

std::uint32_t HexGroupToInt(std::string_view group) {
  const auto invalid = [&] {
    return platform::EConvertError("\"$" + std::string(group) + "\" is an invalid integer");
  };
  if (group.empty()) throw invalid();
  std::uint64_t value = 0;
  for (const char c : group) {
    const int digit = platform::HexDigitValue(c);
    if (digit < 0) throw invalid();
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > std::numeric_limits<std::uint32_t>::max()) throw invalid();
  }
  return static_cast<std::uint32_t>(value);
}

TParsedMac ParseMacText(std::string_view text) {
  std::string commas(text);
  std::replace(commas.begin(), commas.end(), ':', '-');
  std::replace(commas.begin(), commas.end(), '-', ',');

  TParsedMac parsed;
  const std::vector<std::string> groups = SplitCommaText(commas);
  parsed.has_groups = !groups.empty();
  for (std::size_t index = 0; index < groups.size(); ++index) {
    const std::uint32_t value = HexGroupToInt(groups[index]);
    if (index < parsed.bytes.size()) parsed.bytes[index] = static_cast<std::uint8_t>(value & 0xFF);
  }
  return parsed;
}

}  // namespace zolt
