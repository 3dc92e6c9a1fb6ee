// Field splitting: the worked examples of the delimited-text reading, byte for byte.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils.h"

namespace {

using utils::FieldCount;
using utils::GetField;

struct SplitCase {
  std::string text;
  char delimiter;
  std::vector<std::string> fields;  // every field, in order
};

// Reads every field through GetField so that the count and each index are checked together.
void ExpectFields(const SplitCase& c) {
  SCOPED_TRACE("text: \"" + c.text + "\" delimiter: '" + std::string(1, c.delimiter) + "'");
  ASSERT_EQ(FieldCount(c.text, c.delimiter), static_cast<std::int32_t>(c.fields.size()));
  std::string joined;
  for (std::size_t i = 0; i < c.fields.size(); ++i) {
    EXPECT_EQ(GetField(c.text, static_cast<std::int32_t>(i), c.delimiter), c.fields[i])
        << "index " << i;
    joined += c.fields[i] + "\n";
  }
  // Any index not below the count gives every field, each followed by LF.
  const auto count = static_cast<std::int32_t>(c.fields.size());
  EXPECT_EQ(GetField(c.text, count, c.delimiter), joined);
  EXPECT_EQ(GetField(c.text, count + 7, c.delimiter), joined);
}

TEST(FieldSplitting, PlainTexts) {
  const std::vector<SplitCase> cases = {
      {"/on/7A-76-19-0B-94-28", '/', {"", "on", "7A-76-19-0B-94-28"}},
      {"/off/7A:76:19:0B:94:28", '/', {"", "off", "7A:76:19:0B:94:28"}},
      {"/scan", '/', {"", "scan"}},
      {"/on/", '/', {"", "on", ""}},
      {"/on//7A", '/', {"", "on", "", "7A"}},
      {"/on/7A 76", '/', {"", "on", "7A 76"}},
      {"12:34:56", ':', {"12", "34", "56"}},
      {" 12 : 34 ", ':', {" 12 ", " 34 "}},
      {"12:", ':', {"12", ""}},
      {"12", ':', {"12"}},
      {"", '/', {}},
      {"", ':', {}},
      {" ", '/', {" "}},
      {"user:pass:word", ':', {"user", "pass", "word"}},
  };
  for (const auto& c : cases) ExpectFields(c);
}

TEST(FieldSplitting, ExamplesOfTheCallers) {
  EXPECT_EQ(GetField("/on/7A-76-19-0B-94-28", 2, '/'), "7A-76-19-0B-94-28");
  EXPECT_EQ(GetField("/scan", 2, '/'), "\nscan\n");
  EXPECT_EQ(GetField("/on/", 2, '/'), "");
  EXPECT_EQ(GetField("12", 1, ':'), "12\n");
  // An -a value without a colon: the user name is the value, the password the value and LF.
  EXPECT_EQ(GetField("admin", 0, ':'), "admin");
  EXPECT_EQ(GetField("admin", 1, ':'), "admin\n");
  EXPECT_EQ(GetField("", 0, '/'), "");
  EXPECT_EQ(GetField("", 5, ':'), "");
}

TEST(FieldSplitting, ControlCharactersSeparateButCrLfStays) {
  const std::vector<SplitCase> cases = {
      {"/on/7A\t76", '/', {"", "on", "7A", "76"}},
      {"a\r\nb", '/', {"a\r\nb"}},
      {"a\nb", '/', {"a", "b"}},
      {"a\rb", '/', {"a", "b"}},
      {"a\t/\tb", '/', {"a", "b"}},
      {"a/\t/b", '/', {"a", "", "b"}},
      {"\t\r\n", '/', {"\r\n"}},  // the pair is escaped before it could separate
      {"\t\n\x01", '/', {}},
      {"\tab\t", '/', {"ab"}},
      {std::string("a\0b", 3), '/', {"a", "b"}},
      {"a\x7F\x80\xFF", '/', {"a\x7F\x80\xFF"}},  // bytes above the blank are ordinary
  };
  for (const auto& c : cases) ExpectFields(c);
}

TEST(FieldSplitting, QuotesOpenAFieldOnlyWhereItBegins) {
  const std::vector<SplitCase> cases = {
      {"/on/\"7A/76\"", '/', {"", "on", "7A/76"}},
      {"/on/\"7A\"\"76\"", '/', {"", "on", "7A\"76"}},
      {"/on/\"7A", '/', {"", "on", "7A"}},
      {"/on/\"7A\"76/x", '/', {"", "on", "7A", "76", "x"}},
      {"/on/7A\"76", '/', {"", "on", "7A\"76"}},
      {"/on/ \"7A/76\" ", '/', {"", "on", " \"7A", "76\" "}},
      {"\"a\tb\"", '/', {"a\tb"}},  // low bytes inside quotes are ordinary
      {"\t\"a/b\"", '/', {"a/b"}},  // low bytes before the quote are skipped first
      {"\"\"", '/', {""}},          // an empty quoted field
      {"\"a\"\"", '/', {"a\""}},    // a doubled quote, then the end of the text
      {"\"a\"\t/b", '/', {"a", "b"}},
  };
  for (const auto& c : cases) ExpectFields(c);
}

// The splitter itself, with no escaping: blanks separate like any other low byte. The MAC text
// reader splits its groups this way, with ',' as the delimiter.
TEST(FieldSplitting, SplitterWithoutEscaping) {
  using V = std::vector<std::string>;
  const std::vector<std::pair<std::string, V>> cases = {
      {"", V{}},
      {"  ", V{}},
      {"a,,b", V{"a", "", "b"}},
      {"a,", V{"a", ""}},
      {"a, \t", V{"a", ""}},
      {",a", V{"", "a"}},
      {" a  b ,c ", V{"a", "b", "c"}},
      {"a\r\nb", V{"a", "b"}},
      {"\"a b\",c", V{"a b", "c"}},
      {"\"a\"\"b\"", V{"a\"b"}},
      {"\"open", V{"open"}},
      {"7A,76,19,0B,94,28", V{"7A", "76", "19", "0B", "94", "28"}},
  };
  for (const auto& [text, fields] : cases) {
    EXPECT_EQ(utils::SplitDelimited(text, ','), fields) << '"' << text << '"';
  }
}

TEST(FieldSplitting, MarkersTypedIntoTheTextComeBack) {
  EXPECT_EQ(GetField("a@COMMA@b", 0, '/'), "a,b");
  EXPECT_EQ(FieldCount("a@COMMA@b", '/'), 1);
  EXPECT_EQ(GetField("/on/a@SP@b", 2, '/'), "a b");
  EXPECT_EQ(GetField("x@CRLF@y", 0, '/'), "x\r\ny");
}

TEST(Escaping, MarkersInBothDirections) {
  EXPECT_EQ(utils::EscapeText("a b\r\nc"), "a@SP@b@CRLF@c");
  EXPECT_EQ(utils::EscapeText("\r\r\n\n"), "\r@CRLF@\n");
  EXPECT_EQ(utils::EscapeText("a,b"), "a,b");  // a comma is never escaped
  EXPECT_EQ(utils::UnescapeText("a@SP@b@CRLF@c@COMMA@d"), "a b\r\nc,d");
  // "@SP@" is replaced first, so what is left of "@CRLF@SP@" is no longer a CR LF marker.
  EXPECT_EQ(utils::UnescapeText("@CRLF@SP@"), "@CRLF ");
  EXPECT_EQ(utils::UnescapeText("@SP@@SP@"), "  ");
  EXPECT_EQ(utils::UnescapeText("@SP"), "@SP");
  EXPECT_EQ(utils::UnescapeText(utils::EscapeText("x y\r\nz")), "x y\r\nz");
}

TEST(FieldSplitting, NegativeIndexGivesEveryField) {
  EXPECT_EQ(GetField("/on/7A", -1, '/'), "\non\n7A\n");
  EXPECT_EQ(GetField("12:34", INT32_MIN, ':'), "12\n34\n");
}

}  // namespace
