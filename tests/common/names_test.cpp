// The executable's file name and display name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils.h"

namespace {

struct NameCase {
  std::string path;
  std::string file_name;
  std::string display_name;
};

TEST(Names, FileNameAndDisplayName) {
  const std::vector<NameCase> cases = {
      {"/usr/local/bin/ZoltCtl", "ZoltCtl", "ZoltCtl"},
      {"/opt/ctl.bin", "ctl.bin", "ctl"},
      // The first occurrence of the extension text goes, wherever it stands in the name.
      {"/tmp/x.bin.b", "x.bin.b", "xin.b"},
      {"/tmp/ab.ab", "ab.ab", "ab"},
      {"/tmp/.ctl", ".ctl", ".ctl"},
      {"/tmp/my.dir/ZoltCtl", "ZoltCtl", "ZoltCtl"},  // a '.' in a directory does not count
      {"/tmp/tool.", "tool.", "tool"},
      {"C:\\tools\\ZoltCtl.exe", "ZoltCtl.exe", "ZoltCtl"},
      {"/tmp/a\\b.c", "b.c", "b"},
      {"ZoltCtl", "ZoltCtl", "ZoltCtl"},
      {"/usr/bin/", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::FileNameOf(c.path), c.file_name) << c.path;
    EXPECT_EQ(utils::DisplayNameOf(c.path), c.display_name) << c.path;
  }
}

TEST(Names, ExecutablePathIsThisTestProgram) {
  const std::string path = utils::ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(utils::FileNameOf(path), "common_names_test");
}

}  // namespace
