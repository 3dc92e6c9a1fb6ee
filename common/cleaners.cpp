// Text cleaners offered to any caller.
#include <string>

#include <boost/algorithm/string/replace.hpp>

#include "common/utils.h"

namespace utils {

std::string StripNbsp(std::string_view text) {
  constexpr std::string_view kNbsp = "&nbsp;";
  if (text.starts_with(kNbsp)) text.remove_prefix(kNbsp.size());
  return std::string(text);
}

// Leaves no backslash: the escapes that open a group or quote become harmless characters and
// any other backslash becomes U+FF3C FULLWIDTH REVERSE SOLIDUS (UTF-8 EF BC BC).
std::string SanitizeText(std::string_view text) {
  using boost::algorithm::replace_all_copy;
  std::string result = replace_all_copy(std::string(text), "\\{", "(");
  result = replace_all_copy(result, "\\[", "(");
  result = replace_all_copy(result, "\\\"", "'");
  return replace_all_copy(result, "\\", "\xEF\xBC\xBC");
}

}  // namespace utils
