// The executable's resources and its version record.
//
// The build places a resource blob in the ELF section kResourceSectionName: a directory (magic
// "ZRSC", entry count, then type, identifier, offset and size per entry; unsigned 32-bit
// little-endian fields, offsets from the blob's start) followed by the resources. The version
// record (type 16, identifier 1) has the VS_VERSIONINFO block layout: wLength, wValueLength,
// wType, a UTF-16LE key, padding to 32 bits, the value (the 52-byte fixed file information for
// the root "VS_VERSION_INFO"), then the children.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace utils::detail {

inline constexpr const char* kResourceSectionName = ".zolt_rsrc";
inline constexpr std::uint32_t kVersionResourceType = 16;
inline constexpr std::uint32_t kVersionRecordId = 1;

// The bytes of the resource with that type and identifier inside blob, or nothing when the blob
// has no such entry or its directory is damaged.
std::optional<std::span<const std::uint8_t>> FindResource(std::span<const std::uint8_t> blob,
                                                          std::uint32_t type, std::uint32_t id);

// "major.minor.release.build" from the fixed file information of a version record. A record
// too short to hold the fixed part gives "0.0.0.0", as a fixed part of zeros would.
std::string FileVersionOfRecord(std::span<const std::uint8_t> record);

// The version text of the executable at path. Throws platform::EResNotFound when it carries no
// version record.
std::string FileVersionOfExecutable(const std::string& path);

}  // namespace utils::detail
