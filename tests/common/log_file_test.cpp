// The log file: its path, the time stamp and appending to the file.
#include "common/log_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils.h"
#include "platform/exception.h"
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// True when contents is exactly one line per text: "[yyyy-mm-dd hh:nn:ss.zzz] ", the text, LF.
bool IsStampedLines(const std::string& contents, const std::vector<std::string>& texts) {
  constexpr std::string_view kShape = "[dddd-dd-dd dd:dd:dd.ddd] ";
  std::size_t at = 0;
  for (const std::string& text : texts) {
    if (contents.size() - at < kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i, ++at) {
      const char c = contents[at];
      if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return false;
    }
    if (contents.compare(at, text.size() + 1, text + "\n") != 0) return false;
    at += text.size() + 1;
  }
  return at == contents.size();
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zolt-log-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST(LogPathOf, ReplacesOrAddsTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/local/bin/ZoltCtl", "/usr/local/bin/ZoltCtl.log"},
      {"/opt/tool.bin", "/opt/tool.log"},
      {"/opt/tool.tar.gz", "/opt/tool.tar.log"},
      {"/opt/my.dir/tool", "/opt/my.dir/tool.log"},  // a '.' in a directory does not count
      {"/opt/.hidden", "/opt/.hidden.log"},          // nor one that starts the file name
      {"tool.", "tool.log"},
      {"tool", "tool.log"},
      {"\\\\?\\C:\\dir.x\\tool.exe", "C:\\dir.x\\tool.log"},
      {"/a\\\\?\\b\\\\?\\c", "/ab\\\\?\\c.log"},  // only the first long-path prefix goes
      {"", ".log"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(utils::LogPathOf(path), expected) << path;
}

TEST(LogStamp, FormatsEveryFieldWithFixedWidth) {
  struct Case {
    int year, month, day, hour, minute, second, milliseconds;
    const char* expected;
  };
  const Case cases[] = {
      {2021, 3, 4, 5, 6, 7, 89, "[2021-03-04 05:06:07.089] "},
      {1999, 12, 31, 23, 59, 59, 999, "[1999-12-31 23:59:59.999] "},
  };
  for (const Case& c : cases) {
    std::tm time{};
    time.tm_year = c.year - 1900;
    time.tm_mon = c.month - 1;
    time.tm_mday = c.day;
    time.tm_hour = c.hour;
    time.tm_min = c.minute;
    time.tm_sec = c.second;
    EXPECT_EQ(utils::detail::FormatLogStamp(time, c.milliseconds), c.expected);
  }
}

TEST_F(TempDir, AppendLogLineCreatesThenAppends) {
  const fs::path log = dir_ / "tool.log";
  utils::detail::AppendLogLine(log.string(), "started");
  EXPECT_TRUE(IsStampedLines(ReadWholeFile(log), {"started"})) << ReadWholeFile(log);
  utils::detail::AppendLogLine(log.string(), "two\nlines");
  EXPECT_TRUE(IsStampedLines(ReadWholeFile(log), {"started", "two\nlines"})) << ReadWholeFile(log);
}

TEST_F(TempDir, AppendLogLineKeepsWhatIsThere) {
  const fs::path log = dir_ / "tool.log";
  std::ofstream(log) << "earlier\n";
  utils::detail::AppendLogLine(log.string(), "");
  const std::string contents = ReadWholeFile(log);
  ASSERT_TRUE(contents.starts_with("earlier\n")) << contents;
  EXPECT_TRUE(IsStampedLines(contents.substr(8), {""})) << contents;
}

TEST_F(TempDir, AppendLogLineFailsWithInOutError) {
  EXPECT_THROW(utils::detail::AppendLogLine((dir_ / "missing" / "tool.log").string(), "x"),
               platform::EInOutError);
  // A directory where the file should be cannot be opened for writing either.
  EXPECT_THROW(utils::detail::AppendLogLine(dir_.string(), "x"), platform::EInOutError);
}

// The public writer logs beside the running test executable. Only this case of this program
// touches that file, and it removes it again.
TEST(WriteLog, WritesBesideTheExecutable) {
  const fs::path log = utils::LogPathOf(utils::ExecutablePath());
  EXPECT_EQ(log.filename(), "common_log_file_test.log");
  fs::remove(log);
  utils::WriteLog("first");
  utils::WriteLog("second");
  const std::string contents = ReadWholeFile(log);
  fs::remove(log);
  EXPECT_TRUE(IsStampedLines(contents, {"first", "second"})) << contents;
}

}  // namespace
