// Reads one section of an ELF file by name. Handles 32- and 64-bit files of either byte order,
// so every build of the program can read its own executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace utils::detail {

// The bytes of the section called section_name in the ELF file at path; nothing when the file
// cannot be read, is no ELF file, is malformed or has no such section with contents.
std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::string& path,
                                                        std::string_view section_name);

}  // namespace utils::detail
