// The usage page and the MAC page, byte for byte, alone and as the server sends them.
#include "httpd/pages.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <boost/algorithm/string/replace.hpp>

#include <gtest/gtest.h>

#include "build_config.h"
#include "command_server_fixture.h"
#include "common/utils.h"
#include "httpd/httpd.h"
#include "raw_http.h"

namespace {
using namespace httpd_test;

// Written line by line from the page's table, with "@HOST@" and "@SITE@" standing for the build's
// loopback host name and web-site address, and "\n" after every line.
const char* const kHelpPage8080 = R"PAGE(<html>
  <head>
    <meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1 user-scalable=no">
    <title>ZoltCtl v1.0.0.0</title> 
    <style> 
      .title{ 
        margin-bottom:8px; 
      } 
      .section{ 
        margin-top:20px; 
        margin-bottom:8px; 
      } 
      .step1{ 
        margin-left:20px; 
      } 
      .command{ 
        margin-left:114px; 
      } 
      .copyright{ 
        margin-left:300px; 
      } 
    </style>
    <script>
      function init()
      {
        document.body.innerHTML = document.body.innerHTML.replace(/@HOST@/g, document.domain);
      }
      function setMacAddress(MacAddress)
      {
        var example = document.getElementById("example");
        example.innerHTML = example.innerHTML.replace(/MacAddress/g, MacAddress);
      }
    </script>
  </head>
  <body onload="init()">
    <div class="title">ZoltCtl v1.0.0.0</div>
    <div class="copyright"><a href="@SITE@" target="_blank">@SITE@</a></div>
    <div class="section">Supported models:</div>
      <div class="step1">S20</div>
    <div class="section">Usage:</div>
    <div class="step1">http://@HOST@:8080/Command[/MacAddress]</div> 
    <div class="section">Description:</div>
    <div class="step1">Command - <b>scan</b>/<b>on</b>/<b>off</b></div>
    <div class="command"><b>scan</b> - Scans the WiFi socket</div>
    <div class="command"><b>on</b> - Turns the WiFi socket On</div>
    <div class="command"><b>off</b> - Turns the WiFi socket Off</div>
    <div class="step1">MacAddress - MacAddress of WiFi socket</div>
    <div class="section">Example:</div>
      <div id="example"> 
        <div class="step1"><a href="http://@HOST@:8080/scan" target="_blank">http://@HOST@:8080/scan</a></div> 
        <div class="step1"><a href="http://@HOST@:8080/on/@MAC@" target="_blank">http://@HOST@:8080/on/@MAC@</a></div> 
        <div class="step1"><a href="http://@HOST@:8080/off/@MAC@" target="_blank">http://@HOST@:8080/off/@MAC@</a></div> 
      </div>
    <iframe src="./mac" width="0" height="0" frameborder="0"></iframe>
  </body>
</html>
)PAGE";

// The page loaded by the help page's hidden iframe. While it carries "MacAddress", which is what
// an empty address becomes, it reloads itself every 2000 ms. Otherwise it passes the address to
// the parent's setMacAddress.
const char* const kMacPage = R"PAGE(<html>
  <head>
    <meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1 user-scalable=no">
    <title>ZoltCtl v1.0.0.0</title> 
    <script>
      function init()
      {
        var mac = "@MAC@";
        if (mac == "MacAddress")
          setTimeout("document.location.reload();", 2000);
        else
          parent.setMacAddress("@MAC@");
        
      }
    </script>
  </head>
  <body onload="init()">
  </body>
</html>
)PAGE";

// Each replacement covers every occurrence, and the MAC goes in last, exactly as given; tests pass
// "MacAddress" to describe the page served without a stored address.
std::string Expected(const char* page, const std::string& mac) {
  using boost::algorithm::replace_all_copy;
  std::string text = replace_all_copy(std::string(page), "@HOST@", build_config::kLoopbackHost);
  text = replace_all_copy(text, "@SITE@", build_config::kWebSite);
  return replace_all_copy(text, "@MAC@", mac);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // std::getline splits on '\n' only and yields nothing after a final newline, so "a\nb\n" gives
  // {"a", "b"} and a page ending in "</html>\n" gives one entry per line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Line numbers (from 1) of the lines that end in a blank.
std::vector<int> LinesEndingInBlank(const std::string& text) {
  std::vector<int> numbers;
  const auto lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The empty check comes first, because back() on an empty string is undefined.
    if (!lines[i].empty() && lines[i].back() == ' ') numbers.push_back(static_cast<int>(i + 1));
  }
  return numbers;
}

TEST(HelpPageTest, WithMacAddressByteForByte) {
  const std::string mac = "7A-76-19-0B-94-28";
  // Compares the whole text, so a single changed blank or newline fails the test.
  EXPECT_EQ(httpd::HelpPageText("ZoltCtl v1.0.0.0", 8080, mac), Expected(kHelpPage8080, mac));
}

TEST(HelpPageTest, WithoutMacAddressShowsThePlaceholder) {
  // An empty MAC puts the literal word MacAddress where the address goes, the same word the page's
  // own script later replaces.
  const std::string page = httpd::HelpPageText("ZoltCtl v1.0.0.0", 8080, "");
  EXPECT_EQ(page, Expected(kHelpPage8080, "MacAddress"));
  EXPECT_NE(page.find(":8080/on/MacAddress\" target"), std::string::npos);
}

TEST(HelpPageTest, ShapeOfTheText) {
  const std::string page = httpd::HelpPageText("t", -5, "01-02-03-04-05-06");
  EXPECT_EQ(Lines(page).size(), 57u);
  EXPECT_EQ(page.find('\r'), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  std::vector<int> expected;
  for (int line = 5; line <= 22; ++line) expected.push_back(line);
  for (const int line : {42, 50, 51, 52, 53}) expected.push_back(line);
  EXPECT_EQ(LinesEndingInBlank(page), expected);
  // The port goes in as a signed decimal number.
  std::size_t count = 0;
  // The search resumes one byte past each hit, so every occurrence is counted exactly once.
  for (auto at = page.find(":-5/"); at != std::string::npos; at = page.find(":-5/", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 7u);  // line 42 once, lines 51 to 53 twice each
}

TEST(MacPageTest, ByteForByteWithAndWithoutMacAddress) {
  const std::string mac = "7A-76-19-0B-94-28";
  EXPECT_EQ(httpd::MacPageText("ZoltCtl v1.0.0.0", mac), Expected(kMacPage, mac));
  EXPECT_EQ(httpd::MacPageText("ZoltCtl v1.0.0.0", ""), Expected(kMacPage, "MacAddress"));
}

TEST(MacPageTest, ShapeOfTheText) {
  const std::string page = httpd::MacPageText("t", "");
  const auto lines = Lines(page);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(page.find('\r'), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  EXPECT_EQ(lines[13], "        ");  // line 14: eight blanks and nothing else
  EXPECT_EQ(LinesEndingInBlank(page), (std::vector<int>{5, 14}));
}

// The pages as the server sends them: its port, its MAC address, the running executable's title.
TEST(ServedPagesTest, BothPagesFollowTheServersState) {
  auto server = CreateOnFreePort(0);
  // The port is read before Start and used for every request and for the expected page text.
  const std::uint16_t port = server->BoundPort();
  server->Start();
  const std::string title = utils::TitleText();

  // Both rounds use the same running server, so the second round shows SetMacAddress taking effect
  // between requests without a restart.
  for (const std::string& mac : {std::string(), std::string("7A-76-19-0B-94-28")}) {
    SCOPED_TRACE(mac);
    server->SetMacAddress(mac);
    const RawResponse help = Get(port, "/");
    EXPECT_EQ(help.status, 200);
    EXPECT_EQ(help.Header("Content-Type"), "text/html; charset=ISO-8859-1");
    EXPECT_EQ(help.body, httpd::HelpPageText(title, port, mac));
    // The header must equal the exact byte count of the body received.
    EXPECT_EQ(help.Header("Content-Length"), std::to_string(help.body.size()));
    const RawResponse page = Get(port, "/mac");
    EXPECT_EQ(page.body, httpd::MacPageText(title, mac));
  }
  // A path other than /mac, here /favicon.ico, gets the usage page; index 4 is its fifth line, the
  // title line with its closing blank.
  EXPECT_EQ(Lines(Get(port, "/favicon.ico").body)[4], "    <title>" + title + "</title> ");
}

// The addresses on the usage page name the port actually listened on: for 0 the system's choice,
// above 65535 the low 16 bits.
TEST(ServedPagesTest, UsagePageShowsThePortListenedOn) {
  const std::string title = utils::TitleText();
  std::vector<std::unique_ptr<httpd::THTTPServer>> servers;
  servers.push_back(httpd::THTTPServer::Create(0, 0));
  servers.push_back(CreateOnFreePort(0, 65536));
  for (const auto& server : servers) {
    const std::uint16_t port = server->BoundPort();
    // Port is the number asked for, and BoundPort is the one actually listened on; the trace shows
    // both when an expectation fails.
    SCOPED_TRACE(std::to_string(server->Port()) + " listens on " + std::to_string(port));
    ASSERT_NE(port, 0);
    server->Start();
    // The expected text is built with the bound port, not with the number passed at creation.
    EXPECT_EQ(Get(port, "/").body, httpd::HelpPageText(title, port, ""));
  }
}

// Run by ctest from a copy of this program named x.bin.b, whose display name is xin.b.
TEST(RenamedExecutableTest, TitleShowsTheDisplayNameOfTheRunningFile) {
  const char* expected = std::getenv("ZOLT_EXPECTED_DISPLAY_NAME");
  // The test does nothing unless the environment variable is set.
  if (expected == nullptr) GTEST_SKIP() << "run only from the renamed copy";
  auto server = CreateOnFreePort(0);
  const std::uint16_t port = server->BoundPort();
  server->Start();
  const std::string title = std::string(expected) + " v1.0.0.0";
  EXPECT_EQ(Lines(Get(port, "/").body)[4], "    <title>" + title + "</title> ");
  EXPECT_EQ(Lines(Get(port, "/").body)[36], "    <div class=\"title\">" + title + "</div>");
  EXPECT_EQ(Lines(Get(port, "/mac").body)[4], "    <title>" + title + "</title> ");
}

}  // namespace
