// An executable built without a version record.
#include <string>

#include <gtest/gtest.h>

#include "common/utils.h"
#include "common/version_resource.h"
#include "platform/exception.h"

namespace {

TEST(GetFileVersion, WithoutRecordThrowsResourceNotFound) {
  // The program carries no resources at all, so the version lookup cannot find its record.
  EXPECT_TRUE(utils::detail::ProgramResources().empty());
  try {
    utils::GetFileVersion();
    FAIL() << "no exception";
  } catch (const platform::EResNotFound& error) {
    // The message quotes the identifier 1, the one the version record is looked up by.
    EXPECT_STREQ(error.what(), "Resource \"1\" not found");
    EXPECT_EQ(error.ClassName(), "EResNotFound");
  }
}

TEST(TitleText, WithoutRecordThrowsResourceNotFound) {
  EXPECT_THROW(utils::TitleText(), platform::EResNotFound);
}

}  // namespace
