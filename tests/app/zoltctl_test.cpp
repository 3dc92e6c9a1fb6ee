// Parts of the controller that need no network: the help text, the time-out rule and the scan
// answer.
#include "app/zoltctl.h"

#include <chrono>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "app/credentials.h"
#include "build_config.h"

namespace {

using app::Clock;
using namespace std::chrono_literals;

TEST(HelpText, HasItsThirtyOneLinesWithTheNamesInTheirPlaces) {
  const auto lines = app::HelpLines("xin.b v1.0.0.0", "x.bin.b");
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "xin.b v1.0.0.0");
  EXPECT_EQ(lines[2], "\t\t\t\t\t\t\t" + std::string(build_config::kWebSite));
  EXPECT_EQ(lines[9], "\tx.bin.b [Options]");
  EXPECT_EQ(lines[16], "\t\t\t\t  socket (default: 10000)");
  EXPECT_EQ(lines[18], "\t\t\t\t  for response (default: 15)");
  EXPECT_EQ(lines[20], "\t\t\t\t  \"-l 8080\" will open port 8080 for HTTP");
  EXPECT_EQ(lines[21], "\t-a username:password\tUse HTTP basic authentication");
  EXPECT_EQ(lines[26], "\tx.bin.b -s");
  EXPECT_EQ(lines[30], "\tx.bin.b -l 8080 -t 30 -a admin:tulip");
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
  }
}

// Time runs on the monotonic clock: a step of the wall clock cannot end a run early.
static_assert(std::is_same_v<Clock, std::chrono::steady_clock>);
static_assert(Clock::is_steady);

TEST(Timeout, CountsWholeSecondsAndComparesSigned) {
  const Clock::time_point start{100s};
  EXPECT_FALSE(app::TimeoutPassed(std::nullopt, start + 1000s, 15));  // no worker started
  EXPECT_FALSE(app::TimeoutPassed(start, start + 15s, 15));
  EXPECT_FALSE(app::TimeoutPassed(start, start + 15s + 999ms, 15));
  EXPECT_TRUE(app::TimeoutPassed(start, start + 16s, 15));
  EXPECT_FALSE(app::TimeoutPassed(start, start + 999ms, 0));
  EXPECT_TRUE(app::TimeoutPassed(start, start + 1s, 0));
  EXPECT_TRUE(app::TimeoutPassed(start, start, -5));  // a negative time-out gives up at once
  EXPECT_FALSE(app::TimeoutPassed(start, start + 1000000s, INT32_MAX));
}

TEST(Timeout, ElapsedDropsTheFraction) {
  const Clock::time_point start{0s};
  EXPECT_EQ(app::ElapsedWholeSeconds(start, start + 2999ms), 2);
  EXPECT_EQ(app::ElapsedWholeSeconds(start + 2999ms, start), 2);
}

TEST(ScanAnswer, NamesTheStateByWord) {
  EXPECT_EQ(app::ScanAnswer("198.18.0.2", "7A-76-19-0B-94-28", 0),
            "{\"result\": true, \"ip\": \"198.18.0.2\", \"mac\": \"7A-76-19-0B-94-28\", "
            "\"state\": \"off\"}");
  EXPECT_EQ(app::ScanAnswer("10.0.0.1", "01-02-03-04-05-06", 255),
            "{\"result\": true, \"ip\": \"10.0.0.1\", \"mac\": \"01-02-03-04-05-06\", "
            "\"state\": \"on\"}");
}

TEST(Credentials, SplitAtTheFirstColonAndKeptByteForByte) {
  struct Case {
    std::string value;
    std::string user;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"admin:tulip", "admin", "tulip"},
      {"admin:pa:ss", "admin", "pa:ss"},
      {"admin:", "admin", ""},
      {":secret", "", "secret"},
      {"admin::", "admin", ":"},
      {" ad min : p w ", " ad min ", " p w "},
      {"a\"d:\"p\"\"w\"", "a\"d", "\"p\"\"w\""},
      {"admin:p\tw\x01\r\n", "admin", "p\tw\x01\r\n"},
      // Without a colon the value names the user; the password is the value and a line feed.
      {"admin", "admin", "admin\n"},
      // ... after the field splitting: control characters separate fields, a quoted field ends
      // at its quote, the blank markers are read, and a second field becomes the password.
      {"ad\tmin", "ad", "min"},
      {"\"adm\"in", "adm", "in"},
      {"\x01"
       "admin\x02",
       "admin", "admin\n"},
      {"ad@SP@min", "ad min", "ad min\n"},
      // A run of control characters is one separator; those at either end make no empty field.
      {"\tad\t\x01\x02min\x03", "ad", "min"},
      // A CR LF pair is text: this user and password are not empty, so authentication is on.
      {"\r\n", "\r\n", "\r\n\n"},
      // Both empty: authentication stays off.
      {":", "", ""},
      {"\t\x01", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto [user, password] = app::SplitCredentials(c.value);
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(password, c.password);
  }
}

}  // namespace
