/*
 * Appends the text before each match and then the replacement, resuming after the match, so "aaa"
 * with "aa" replaced by "X" gives "Xa".
 */
#include "common/text_replace.h"

namespace utils::detail {

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
  // An empty pattern matches without advancing, so the loop would never end.
  if (pattern.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t match = text.find(pattern); match != std::string_view::npos;
       match = text.find(pattern, from)) {
    result.append(text.substr(from, match - from));
    result.append(replacement);
    from = match + pattern.size();
  }
  result.append(text.substr(from));
  return result;
}

}  // namespace utils::detail
