/*
 * Finds where a path's file name and extension start; ExtensionOffset ignores any dot that lies
 * before the file name.
 */
#include "common/path_parts.h"

namespace utils::detail {

std::size_t FileNameOffset(std::string_view path) {
  const std::size_t last_separator = path.find_last_of("/\\");
  return last_separator == std::string_view::npos ? 0 : last_separator + 1;
}

std::optional<std::size_t> ExtensionOffset(std::string_view path) {
  const std::size_t name_offset = FileNameOffset(path);
  const std::size_t last_dot = path.rfind('.');
  // For "a.d/x" the last dot, at 1, lies before the name at 4, so there is no extension.
  if (last_dot == std::string_view::npos || last_dot <= name_offset) return std::nullopt;
  return last_dot;
}

}  // namespace utils::detail
