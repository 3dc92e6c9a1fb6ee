/*
 * Turns typed MAC text into bytes: separators become commas, the text is split, and ParseMacText
 * passes each group to HexGroupToInt, which parses it as hexadecimal.
 */
#include "zolt/mac_text.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "common/utils.h"
#include "platform/exception.h"

namespace zolt {

std::uint32_t HexGroupToInt(std::string_view group) {
  std::uint32_t value = 0;
  const char* const end = group.data() + group.size();
  const auto [stop, error] = std::from_chars(group.data(), end, value, 16);
  // Comparing stop with end rejects trailing junk: for "7G", from_chars reads 7 and stops at 'G',
  // so the group throws.
  if (error != std::errc{} || stop != end) {
    throw platform::EConvertError("\"$" + std::string(group) + "\" is an invalid integer");
  }
  return value;
}

TParsedMac ParseMacText(std::string_view text) {
  std::string commas(text);
  std::replace(commas.begin(), commas.end(), ':', '-');
  // The order matters: ':' first becomes '-', then every '-' becomes ','; "7A:76" ends as "7A,76".
  std::replace(commas.begin(), commas.end(), '-', ',');

  TParsedMac parsed;
  const std::vector<std::string> groups = utils::SplitDelimited(commas, ',');
  parsed.has_groups = !groups.empty();
  for (std::size_t index = 0; index < groups.size(); ++index) {
    const std::uint32_t value = HexGroupToInt(groups[index]);
    if (index < parsed.bytes.size()) parsed.bytes[index] = static_cast<std::uint8_t>(value & 0xFF);
  }
  return parsed;
}

}  // namespace zolt
