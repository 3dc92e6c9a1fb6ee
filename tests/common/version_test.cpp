// The version text of an executable that carries the project's version record.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils.h"
#include "platform/exception.h"

namespace {

TEST(GetFileVersion, GivesTheProjectVersion) {
  EXPECT_EQ(utils::GetFileVersion(), "1.0.0.0");
}

// Whatever is kept between calls, a second call must agree.
TEST(GetFileVersion, TwoCallsGiveTheSameText) {
  const std::string first = utils::GetFileVersion();
  EXPECT_EQ(utils::GetFileVersion(), first);
}

// std::launch::async gives each of the eight calls its own thread; every one must still return the
// whole text.
TEST(GetFileVersion, CallsOnSeveralThreadsAtOnce) {
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::async(std::launch::async, utils::GetFileVersion));
  for (auto& call : calls) EXPECT_EQ(call.get(), "1.0.0.0");
}

TEST(TitleText, IsTheDisplayNameAndTheVersion) {
  // The executable's file name, which has no extension to drop, then " v" and the version.
  EXPECT_EQ(utils::TitleText(), "common_version_test v1.0.0.0");
}

}  // namespace
