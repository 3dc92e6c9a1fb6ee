// An executable whose record holds 2.10.3.65535: every part is read from its own half-word.
#include <gtest/gtest.h>

#include "common/utils.h"

namespace {

TEST(GetFileVersion, ReadsEachHalfWordOfTheRecord) {
  EXPECT_EQ(utils::GetFileVersion(), "2.10.3.65535");
  EXPECT_EQ(utils::TitleText(), "common_version_other_test v2.10.3.65535");
}

}  // namespace
