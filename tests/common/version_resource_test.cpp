// Finding a resource in the blob and reading the fixed file version out of damaged, short and
// hand-made records.
#include "common/version_resource.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutLe16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void PutLe32(Bytes& out, std::uint32_t value) {
  PutLe16(out, static_cast<std::uint16_t>(value));
  PutLe16(out, static_cast<std::uint16_t>(value >> 16));
}

// A root block "VS_VERSION_INFO" holding only a fixed part with the given file version words.
Bytes RootRecord(std::uint32_t ms, std::uint32_t ls, std::uint16_t value_length = 52) {
  Bytes record;
  PutLe16(record, 0);
  PutLe16(record, value_length);
  PutLe16(record, 0);
  for (char c : std::string("VS_VERSION_INFO")) PutLe16(record, static_cast<std::uint8_t>(c));
  PutLe16(record, 0);
  PutLe16(record, 0);  // padding to offset 40
  for (std::uint32_t word : {0xFEEF04BDu, 0x00010000u, ms, ls}) PutLe32(record, word);
  for (int i = 0; i < 9; ++i) PutLe32(record, 0);
  record[0] = static_cast<std::uint8_t>(record.size());
  return record;
}

// A directory of (type, id, data) entries, data placed behind it.
Bytes Blob(const std::vector<std::tuple<std::uint32_t, std::uint32_t, Bytes>>& entries) {
  Bytes blob = {'Z', 'R', 'S', 'C'};
  PutLe32(blob, static_cast<std::uint32_t>(entries.size()));
  auto offset = static_cast<std::uint32_t>(8 + 16 * entries.size());
  Bytes payload;
  for (const auto& [type, id, data] : entries) {
    PutLe32(blob, type);
    PutLe32(blob, id);
    PutLe32(blob, offset + static_cast<std::uint32_t>(payload.size()));
    PutLe32(blob, static_cast<std::uint32_t>(data.size()));
    payload.insert(payload.end(), data.begin(), data.end());
  }
  blob.insert(blob.end(), payload.begin(), payload.end());
  return blob;
}

TEST(FileVersionOfRecord, ReadsTheFourHalfWords) {
  EXPECT_EQ(utils::detail::FileVersionOfRecord(RootRecord(0x0002000A, 0x0003FFFF)), "2.10.3.65535");
  EXPECT_EQ(utils::detail::FileVersionOfRecord(RootRecord(0xFFFFFFFF, 0)), "65535.65535.0.0");
}

TEST(FileVersionOfRecord, NoFixedPartGivesZeros) {
  EXPECT_EQ(utils::detail::FileVersionOfRecord({}), "0.0.0.0");
  // A root that declares no value.
  EXPECT_EQ(utils::detail::FileVersionOfRecord(RootRecord(0x00010002, 0x00030004, 0)), "0.0.0.0");
  // A record cut off inside the fixed part.
  Bytes cut = RootRecord(0x00010002, 0x00030004);
  cut.resize(60);
  EXPECT_EQ(utils::detail::FileVersionOfRecord(cut), "0.0.0.0");
  // A key without its terminating NUL.
  EXPECT_EQ(utils::detail::FileVersionOfRecord(Bytes{0x10, 0, 52, 0, 0, 0, 'V', 0, 'S'}),
            "0.0.0.0");
}

TEST(FindResource, LooksUpTypeAndIdentifier) {
  const Bytes other = {1, 2, 3};
  const Bytes version = RootRecord(0x00050006, 0x00070008);
  const Bytes blob = Blob({{16, 2, other}, {3, 1, other}, {16, 1, version}});
  const auto found = utils::detail::FindResource(blob, 16, 1);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(Bytes(found->begin(), found->end()), version);
  EXPECT_FALSE(utils::detail::FindResource(Blob({{16, 2, other}}), 16, 1).has_value());
  EXPECT_FALSE(utils::detail::FindResource(Blob({}), 16, 1).has_value());
}

TEST(FindResource, RejectsDamagedDirectories) {
  Bytes blob = Blob({{16, 1, RootRecord(1, 1)}});
  Bytes wrong_magic = blob;
  wrong_magic[0] = 'X';
  EXPECT_FALSE(utils::detail::FindResource(wrong_magic, 16, 1).has_value());
  Bytes too_many = blob;
  too_many[4] = 200;  // more entries than the blob can hold
  EXPECT_FALSE(utils::detail::FindResource(too_many, 16, 1).has_value());
  Bytes past_end = blob;
  past_end[8 + 12] = 0xFF;  // size beyond the blob
  past_end[8 + 13] = 0xFF;
  EXPECT_FALSE(utils::detail::FindResource(past_end, 16, 1).has_value());
  EXPECT_FALSE(utils::detail::FindResource(Bytes{'Z', 'R', 'S'}, 16, 1).has_value());
}

TEST(FileVersionOfResources, ReadsTheVersionRecordOrThrowsResourceNotFound) {
  const Bytes other = {1, 2, 3};
  EXPECT_EQ(utils::detail::FileVersionOfResources(
                Blob({{16, 2, other}, {16, 1, RootRecord(0x0002000A, 0x0003FFFF)}})),
            "2.10.3.65535");
  // No record among other resources, an empty directory, no blob at all, a damaged one.
  for (const Bytes& blob : {Blob({{16, 2, other}, {3, 1, other}}), Blob({}), Bytes{},
                            Bytes{'Z', 'R', 'S', 'C', 9, 0, 0, 0}}) {
    try {
      utils::detail::FileVersionOfResources(blob);
      ADD_FAILURE() << "no exception for a blob of " << blob.size() << " bytes";
    } catch (const platform::EResNotFound& error) {
      EXPECT_STREQ(error.what(), "Resource \"1\" not found");
    }
  }
}

}  // namespace
