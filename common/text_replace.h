// Replacing every occurrence of a pattern, scanning left to right: after each match the scan goes
// on behind it, so an emitted replacement is never scanned again and matches never overlap.
#pragma once

#include <string>
#include <string_view>

namespace utils::detail {

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement);

}  // namespace utils::detail
