/*
 * Returns the bytes of one named section of an ELF file. ReadIdentification must run first,
 * because it sets the width and byte order that every later Field and Word call uses.
 * ReadElfSection then reads the section table's place, entry size, entry count and name-table
 * index from the file header, and takes the true count and index from section 0 where needed. It
 * reads each entry through ReadSectionHeader and looks its name up in the name-table section; the
 * first entry whose name matches decides the result.
 */
#include "common/elf_section.h"

#include <fstream>
#include <limits>

namespace utils::detail {

namespace {

constexpr unsigned kElfClass32 = 1;
constexpr unsigned kElfClass64 = 2;
constexpr unsigned kElfDataLittle = 1;
constexpr unsigned kElfDataBig = 2;
constexpr std::uint32_t kSectionNoBits = 8;
constexpr std::uint16_t kExtendedSectionIndex = 0xFFFF;
// No section we look for comes near this; it keeps a damaged header from allocating gigabytes.
constexpr std::uint64_t kLongestSection = 64 * 1024 * 1024;

// Reads fields of the file's own byte order and width, whatever the processor we run on.
class ElfFile {
 public:
  explicit ElfFile(const std::string& path) : stream_(path, std::ios::binary) {}

  bool ReadIdentification() {
    std::uint8_t ident[16];
    if (!ReadAt(0, ident, sizeof ident)) return false;
    if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return false;
    if (ident[4] != kElfClass32 && ident[4] != kElfClass64) return false;
    if (ident[5] != kElfDataLittle && ident[5] != kElfDataBig) return false;
    is_64_ = ident[4] == kElfClass64;
    big_endian_ = ident[5] == kElfDataBig;
    return true;
  }

  bool Is64() const { return is_64_; }

  // An unsigned field of width bytes (1, 2, 4 or 8) at offset; nothing past the end of the file.
  std::optional<std::uint64_t> Field(std::uint64_t offset, unsigned width) {
    std::uint8_t bytes[8];
    if (!ReadAt(offset, bytes, width)) return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      // Little-endian fields are assembled from their last byte down, so the bytes 34 12 at width
      // 2 give 0x1234; big-endian fields are read in stored order.
      const unsigned byte_index = big_endian_ ? i : width - 1 - i;
      value = (value << 8) | bytes[byte_index];
    }
    return value;
  }
  // A field that is 4 bytes wide in 32-bit files and 8 bytes in 64-bit ones.
  std::optional<std::uint64_t> Word(std::uint64_t offset) { return Field(offset, is_64_ ? 8 : 4); }

  bool ReadAt(std::uint64_t offset, void* buffer, std::uint64_t length) {
    // A failed earlier read, such as a name lying past the file's end, leaves the stream failed;
    // clearing it keeps that failure from spoiling every later read.
    if (!stream_) stream_.clear();
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) {
      return false;
    }
    stream_.seekg(static_cast<std::streamoff>(offset));
    stream_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
    return stream_.good() && static_cast<std::uint64_t>(stream_.gcount()) == length;
  }

 private:
  std::ifstream stream_;
  bool is_64_ = false;
  bool big_endian_ = false;
};

struct SectionHeader {
  std::uint32_t name = 0;
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
};

std::optional<SectionHeader> ReadSectionHeader(ElfFile& elf, std::uint64_t at) {
  // Offsets of sh_name, sh_type, sh_offset, sh_size and sh_link in either layout.
  const bool wide = elf.Is64();
  const auto name = elf.Field(at + 0, 4);
  const auto type = elf.Field(at + 4, 4);
  const auto offset = elf.Word(at + (wide ? 24 : 16));
  const auto size = elf.Word(at + (wide ? 32 : 20));
  const auto link = elf.Field(at + (wide ? 40 : 24), 4);
  if (!name || !type || !offset || !size || !link) return std::nullopt;
  return SectionHeader{static_cast<std::uint32_t>(*name), static_cast<std::uint32_t>(*type),
                       *offset, *size, static_cast<std::uint32_t>(*link)};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::string& path,
                                                        std::string_view section_name) {
  ElfFile elf(path);
  if (!elf.ReadIdentification()) return std::nullopt;
  const bool wide = elf.Is64();
  const auto table_offset = elf.Word(wide ? 0x28 : 0x20);
  const auto entry_size = elf.Field(wide ? 0x3A : 0x2E, 2);
  auto count = elf.Field(wide ? 0x3C : 0x30, 2);
  auto names_index = elf.Field(wide ? 0x3E : 0x32, 2);
  if (!table_offset || !entry_size || !count || !names_index) return std::nullopt;
  // Each entry must be at least the standard section-header size, 64 or 40 bytes, so that it holds
  // every field ReadSectionHeader reads. A zero table offset means there is no section table.
  if (*table_offset == 0 || *entry_size < (wide ? 64u : 40u)) return std::nullopt;

  // A table at 0x1000 with 64-byte entries puts entry 3 at 0x10C0.
  const auto header_at = [&](std::uint64_t index) { return *table_offset + index * *entry_size; };
  // Files with very many sections keep the true count and name-table index in section 0.
  if (*count == 0 || *names_index == kExtendedSectionIndex) {
    const auto first = ReadSectionHeader(elf, header_at(0));
    if (!first) return std::nullopt;
    // If section 0 also holds 0 here, count stays 0 and the index check below rejects the file.
    if (*count == 0) count = first->size;
    if (*names_index == kExtendedSectionIndex) names_index = first->link;
  }
  // The 0xFFFFFF cap bounds the loop on a damaged count, and the name-table index must name an
  // existing entry.
  if (*count > 0xFFFFFF || *names_index >= *count) return std::nullopt;

  const auto names = ReadSectionHeader(elf, header_at(*names_index));
  if (!names) return std::nullopt;
  for (std::uint64_t index = 0; index < *count; ++index) {
    const auto section = ReadSectionHeader(elf, header_at(index));
    if (!section) return std::nullopt;
    // The name's offset plus its text and closing NUL must fit inside the name table. With a
    // 100-byte table, an offset of 95 and the name ".text", 5 bytes remain but 6 are needed, so
    // the entry is skipped.
    if (section->name >= names->size || names->size - section->name < section_name.size() + 1) {
      continue;
    }
    std::string name(section_name.size() + 1, '\0');
    if (!elf.ReadAt(names->offset + section->name, name.data(), name.size())) continue;
    // One byte more than section_name is read and it must be the NUL, so a longer name that only
    // begins with section_name does not match.
    if (name.back() != '\0' || std::string_view(name.data(), name.size() - 1) != section_name) {
      continue;
    }
    // Only the first entry with the name is tried. A match of type kSectionNoBits, which keeps no
    // bytes in the file, or one longer than kLongestSection, ends the search with nothing.
    if (section->type == kSectionNoBits || section->size > kLongestSection) return std::nullopt;
    std::vector<std::uint8_t> contents(static_cast<std::size_t>(section->size));
    if (!elf.ReadAt(section->offset, contents.data(), contents.size())) return std::nullopt;
    return contents;
  }
  return std::nullopt;
}

}  // namespace utils::detail
