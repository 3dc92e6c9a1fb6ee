// The version record as loaded with this test program, read back from memory with a block reader
// of the test's own, against the published VS_VERSIONINFO layout.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/version_resource.h"

namespace {

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return Le16(b, at) | static_cast<std::uint32_t>(Le16(b, at + 2)) << 16;
}

struct Block {
  std::size_t offset = 0;  // in the record
  std::uint16_t length = 0;
  std::uint16_t value_length = 0;
  std::uint16_t type = 0;
  std::string key;  // ASCII keys only in this record
  std::vector<std::uint8_t> value;
  std::vector<Block> children;
};

// wLength, wValueLength, wType, the UTF-16LE key with its NUL, padding to 32 bits, the value
// (wValueLength counts 16-bit characters for text and bytes otherwise), then children, each
// starting on a 32-bit boundary, up to wLength.
Block ReadBlock(std::span<const std::uint8_t> record, std::size_t offset) {
  Block block;
  block.offset = offset;
  EXPECT_EQ(offset % 4, 0u) << "block not aligned";
  block.length = Le16(record, offset);
  block.value_length = Le16(record, offset + 2);
  block.type = Le16(record, offset + 4);
  const std::size_t end = offset + block.length;
  EXPECT_LE(end, record.size());
  std::size_t at = offset + 6;
  for (; Le16(record, at) != 0; at += 2) block.key.push_back(static_cast<char>(record[at]));
  at += 2;
  at = (at + 3) & ~std::size_t{3};
  const std::size_t value_bytes = block.type == 1 ? block.value_length * 2u : block.value_length;
  block.value.assign(record.begin() + static_cast<std::ptrdiff_t>(at),
                     record.begin() + static_cast<std::ptrdiff_t>(at + value_bytes));
  at += value_bytes;
  for (at = (at + 3) & ~std::size_t{3}; at < end; at = (at + 3) & ~std::size_t{3}) {
    block.children.push_back(ReadBlock(record, at));
    at += block.children.back().length;
    if (block.children.back().length == 0) break;
  }
  return block;
}

std::string Utf16Text(const std::vector<std::uint8_t>& value) {
  std::string text;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    if (value[i] == 0 && value[i + 1] == 0) break;
    text.push_back(static_cast<char>(value[i]));
  }
  return text;
}

class VersionRecordLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto record = utils::detail::FindResource(utils::detail::ProgramResources(), 16, 1);
    ASSERT_TRUE(record.has_value());
    record_ = *record;
    ASSERT_GE(record_.size(), 92u);
  }
  std::span<const std::uint8_t> record_;
};

TEST_F(VersionRecordLayout, FixedFileInformationAtItsPublishedOffsets) {
  EXPECT_EQ(Le16(record_, 0), record_.size());  // wLength of the root covers the record
  EXPECT_EQ(Le16(record_, 2), 52);              // wValueLength: the fixed part
  EXPECT_EQ(Le16(record_, 4), 0);               // binary value
  // 6 header bytes and 32 bytes of "VS_VERSION_INFO" with its NUL, padded to 40.
  const std::vector<std::uint32_t> expected = {
      0xFEEF04BD,     // signature
      0x00010000,     // structure version
      0x00010000,     // file version 1.0
      0x00000000,     // file version .0.0
      0,          0,  // product version
      0x3F,       0,  // flags mask, flags
      0x00040004,     // operating system
      1,          0,  // application, no subtype
      0,          0,  // date
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Le32(record_, 40 + 4 * i), expected[i]) << "double word " << i;
  }
}

TEST_F(VersionRecordLayout, BlocksAndKeysInOrder) {
  const Block root = ReadBlock(record_, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  ASSERT_EQ(root.children.size(), 2u);

  const Block& string_info = root.children[0];
  EXPECT_EQ(string_info.key, "StringFileInfo");
  ASSERT_EQ(string_info.children.size(), 1u);
  const Block& table = string_info.children[0];
  EXPECT_EQ(table.key, "040904E4");
  const std::vector<std::string> keys = {
      "Comments",       "CompanyName",     "FileDescription",  "FileVersion", "InternalName",
      "LegalCopyright", "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion"};
  ASSERT_EQ(table.children.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(table.children[i].key, keys[i]);
    EXPECT_EQ(table.children[i].type, 1) << keys[i];
  }
  EXPECT_EQ(Utf16Text(table.children[0].value), "");
  EXPECT_NE(Utf16Text(table.children[1].value), "");
  EXPECT_EQ(Utf16Text(table.children[2].value), "");
  EXPECT_EQ(Utf16Text(table.children[3].value), "1.0.0.0");
  EXPECT_EQ(Utf16Text(table.children[4].value), "ZoltControl");
  EXPECT_NE(Utf16Text(table.children[5].value), "");
  EXPECT_EQ(Utf16Text(table.children[6].value), "");
  EXPECT_EQ(Utf16Text(table.children[7].value), "ZoltCtl");
  EXPECT_EQ(Utf16Text(table.children[8].value), "ZoltControl");
  EXPECT_EQ(Utf16Text(table.children[9].value), "");

  const Block& var_info = root.children[1];
  EXPECT_EQ(var_info.key, "VarFileInfo");
  ASSERT_EQ(var_info.children.size(), 1u);
  const Block& translation = var_info.children[0];
  EXPECT_EQ(translation.key, "Translation");
  EXPECT_EQ(translation.type, 0);
  // Language 0x0409, then code page 1252, each a little-endian 16-bit word.
  EXPECT_EQ(translation.value, (std::vector<std::uint8_t>{0x09, 0x04, 0xE4, 0x04}));
  EXPECT_EQ(var_info.offset + var_info.length, record_.size());
}

}  // namespace
