// The executable's resources and its version record.
//
// The build places a resource blob in an allocated section of the program, so that it is loaded
// with the program and read from memory (cmake/VersionRecord.cmake): a directory (magic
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

inline constexpr std::uint32_t kVersionResourceType = 16;
inline constexpr std::uint32_t kVersionRecordId = 1;

// The bytes of the resource with that type and identifier inside blob, or nothing when the blob
// has no such entry or its directory is damaged.
std::optional<std::span<const std::uint8_t>> FindResource(std::span<const std::uint8_t> blob,
                                                          std::uint32_t type, std::uint32_t id);

// "major.minor.release.build" from the fixed file information of a version record. A record
// too short to hold the fixed part gives "0.0.0.0", as a fixed part of zeros would.
std::string FileVersionOfRecord(std::span<const std::uint8_t> record);

// The running program's resource blob where it was loaded; empty when the program was built
// without one.
std::span<const std::uint8_t> ProgramResources();

// The version text of the version record in blob. Throws platform::EResNotFound when the blob
// holds none.
std::string FileVersionOfResources(std::span<const std::uint8_t> blob);

}  // namespace utils::detail
