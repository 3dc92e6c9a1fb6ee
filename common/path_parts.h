// Where the file name and its extension begin inside a path. Both '/' and '\' end a directory
// name. The extension runs from the file name's last '.' to its end; a name without a '.', or
// whose only leading '.' is its first character (".profile"), has none.
#pragma once

#include <optional>
#include <string_view>

namespace utils::detail {

// Offset of the file name's first character in path.
std::size_t FileNameOffset(std::string_view path);
// Offset in path of the '.' that starts the file name's extension, if it has one.
std::optional<std::size_t> ExtensionOffset(std::string_view path);

}  // namespace utils::detail
