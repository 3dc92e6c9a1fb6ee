// The two text cleaners.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils.h"

namespace {

// Only an exact lowercase "&nbsp;" at position 0 is removed, and only once; "&nbsp" without the
// semicolon, a leading blank and uppercase all leave the text unchanged.
TEST(StripNbsp, RemovesOneLeadingLowerCaseNbspOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&nbsp;x", "x"},       {"&nbsp;&nbsp;x", "&nbsp;x"},
      {"&nbsp;", ""},         {"x&nbsp;", "x&nbsp;"},
      {"&NBSP;x", "&NBSP;x"}, {" &nbsp;x", " &nbsp;x"},
      {"&nbsp", "&nbsp"},     {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(utils::StripNbsp(text), expected) << text;
}

TEST(SanitizeText, LeavesNoBackslash) {
  const std::string kFullwidthReverseSolidus = "\xEF\xBC\xBC";
  // A backslash before '[' or '{' becomes '(' and the bracket stays, and one before '"' becomes a
  // single quote together with the quote; any other backslash becomes the full-width character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\[1]", "(1]"},
      {"\\{a}", "(a}"},
      {"say \\\"hi\\\"", "say 'hi'"},
      {"\\", kFullwidthReverseSolidus},
      {"a\\b\\", "a" + kFullwidthReverseSolidus + "b" + kFullwidthReverseSolidus},
      // The second backslash goes with the brace; the first one is left for the last step.
      {"\\\\{", kFullwidthReverseSolidus + "("},
      {"\\\\\"", kFullwidthReverseSolidus + "'"},
      {"no backslash [{\"}]", "no backslash [{\"}]"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    const std::string result = utils::SanitizeText(text);
    EXPECT_EQ(result, expected) << text;
    // This holds in every case, including the doubled backslashes.
    EXPECT_EQ(result.find('\\'), std::string::npos) << text;
  }
}

}  // namespace
