/*
 * Finds the version record in the resource blob the program carries in memory and formats its file
 * version. ProgramResources gives the blob's bounds from two linker labels. FindResource walks the
 * blob's directory to a resource's bytes, and FileVersionOfRecord skips the record's header and
 * key to read the fixed information. FileVersionOfResources chains the last two on a blob it is
 * given.
 */
#include "common/version_resource.h"

#include <cstdio>

#include "platform/exception.h"

// The labels around the blob that the build's generated assembler file defines. Weak, so that a
// program built without the blob links; both are null there. Hidden, as the labels are: they
// resolve within the program.
extern "C" {
[[gnu::weak, gnu::visibility("hidden")]] extern const std::uint8_t zolt_resources_begin[];
[[gnu::weak, gnu::visibility("hidden")]] extern const std::uint8_t zolt_resources_end[];
}

namespace utils::detail {

namespace {

constexpr std::size_t kDirectoryHeaderSize = 8;
constexpr std::size_t kDirectoryEntrySize = 16;
constexpr std::size_t kBlockHeaderSize = 6;  // wLength, wValueLength, wType
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::size_t kFileVersionMsOffset = 8;  // behind dwSignature and dwStrucVersion
constexpr std::size_t kFileVersionLsOffset = 12;

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Le16(bytes, at)) |
         (static_cast<std::uint32_t>(Le16(bytes, at + 2)) << 16);
}

// Rounds up to a multiple of 4: 38 gives 40, and 40 stays 40.
std::size_t AlignTo32Bits(std::size_t offset) {
  return (offset + 3) & ~std::size_t{3};
}

}  // namespace

std::optional<std::span<const std::uint8_t>> FindResource(std::span<const std::uint8_t> blob,
                                                          std::uint32_t type, std::uint32_t id) {
  if (blob.size() < kDirectoryHeaderSize) return std::nullopt;
  if (blob[0] != 'Z' || blob[1] != 'R' || blob[2] != 'S' || blob[3] != 'C') return std::nullopt;
  const std::uint32_t count = Le32(blob, 4);
  // The count is checked by dividing rather than multiplying, so a huge count cannot overflow, and
  // every entry must lie inside the blob.
  if (count > (blob.size() - kDirectoryHeaderSize) / kDirectoryEntrySize) return std::nullopt;
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t entry = kDirectoryHeaderSize + index * kDirectoryEntrySize;
    if (Le32(blob, entry) != type || Le32(blob, entry + 4) != id) continue;
    const std::uint32_t offset = Le32(blob, entry + 8);
    const std::uint32_t size = Le32(blob, entry + 12);
    // Comparing size against blob.size() - offset keeps offset + size from overflowing. The first
    // entry with the type and identifier decides, so a damaged one gives nothing without any later
    // entry being tried.
    if (offset > blob.size() || size > blob.size() - offset) return std::nullopt;
    return blob.subspan(offset, size);
  }
  return std::nullopt;
}

std::string FileVersionOfRecord(std::span<const std::uint8_t> record) {
  std::uint32_t most_significant = 0;
  std::uint32_t least_significant = 0;
  if (record.size() >= kBlockHeaderSize) {
    // The root's value follows its NUL-terminated UTF-16 key and the padding behind it.
    std::size_t key_end = kBlockHeaderSize;
    while (key_end + 1 < record.size() && Le16(record, key_end) != 0) key_end += 2;
    // For the root key VS_VERSION_INFO, 15 UTF-16 characters starting at 6, the NUL sits at 36, so
    // the value starts at AlignTo32Bits(38), which is 40.
    const std::size_t value = AlignTo32Bits(key_end + 2);
    const std::uint16_t value_length = Le16(record, 2);
    // If wValueLength, read from offset 2, claims less than 52 bytes, or the value runs past the
    // record, both halves stay 0.
    if (value_length >= kFixedInfoSize && value <= record.size() &&
        record.size() - value >= kFixedInfoSize) {
      most_significant = Le32(record, value + kFileVersionMsOffset);
      least_significant = Le32(record, value + kFileVersionLsOffset);
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{most_significant >> 16},
                unsigned{most_significant & 0xFFFF}, unsigned{least_significant >> 16},
                unsigned{least_significant & 0xFFFF});
  return text;
}

std::span<const std::uint8_t> ProgramResources() {
  // The weak labels are null when no blob was linked in, which gives an empty span.
  if (zolt_resources_begin == nullptr || zolt_resources_end == nullptr) return {};
  // Compared as addresses: to the compiler the labels are two unrelated objects.
  const auto begin = reinterpret_cast<std::uintptr_t>(zolt_resources_begin);
  const auto end = reinterpret_cast<std::uintptr_t>(zolt_resources_end);
  // Labels in the wrong order would give a negative size, so they also give an empty span.
  if (end < begin) return {};
  return {zolt_resources_begin, static_cast<std::size_t>(end - begin)};
}

std::string FileVersionOfResources(std::span<const std::uint8_t> blob) {
  const auto record = FindResource(blob, kVersionResourceType, kVersionRecordId);
  if (!record) {
    // An empty blob, as ProgramResources gives without labels, also ends here.
    throw platform::EResNotFound("Resource \"" + std::to_string(kVersionRecordId) + "\" not found");
  }
  return FileVersionOfRecord(*record);
}

}  // namespace utils::detail
