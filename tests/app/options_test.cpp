// The option check, the presence test and the value lookup of the application frame, with the
// controller's own option table.
#include "platform/options.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A letter followed by a colon takes its value as the next argument ("-t 30"); h, s and q take
// none.
constexpr const char* kLetters = "h o: f: s t: p: l: a: q";
// A long name with a colon takes its value after '=' ("--timeout=30"); a name without one rejects
// any '=', even "--scan=".
constexpr const char* kNames = "help on: off: scan timeout: port: listen: auth: quiet";

// The vector holds only the arguments: an empty one gives a ParamCount of 0.
platform::CommandLine Line(std::vector<std::string> arguments) {
  return platform::CommandLine(std::move(arguments));
}

struct CheckCase {
  std::vector<std::string> arguments;
  bool passes;
};

// The case's own words in ctest's list; without it GoogleTest would dump the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.arguments) << (c.passes ? " passes" : " faults");
}

// A check passes when CheckOptions returns an empty fault text.
class OptionCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(OptionCheck, PassesOrFaults) {
  const CheckCase& c = GetParam();
  const std::string fault = Line(c.arguments).CheckOptions(kLetters, kNames);
  EXPECT_EQ(fault.empty(), c.passes) << "fault: " << fault;
}

// A value's content is not checked ("-t abc" passes), but a letter option's separate value may be
// neither empty nor start with '-', while the '=' form accepts both ("--auth=-u:p").
INSTANTIATE_TEST_SUITE_P(
    Table, OptionCheck,
    testing::Values(
        // Passing command lines.
        CheckCase{{}, true}, CheckCase{{""}, true}, CheckCase{{"word"}, true},
        CheckCase{{"-s"}, true}, CheckCase{{"-h", "-s"}, true}, CheckCase{{"-qs"}, true},
        CheckCase{{"-t", "30"}, true}, CheckCase{{"--timeout=30"}, true},
        CheckCase{{"--timeout="}, true}, CheckCase{{"-t", "abc"}, true},
        CheckCase{{"-qt", "5"}, true}, CheckCase{{"--on=7A-76-19-0B-94-28"}, true},
        CheckCase{{"-o", "7A:76:19:0B:94:28", "-f", "x"}, true},
        CheckCase{{"--scan", "--quiet", "--help"}, true},
        CheckCase{{"-a", "admin:tulip", "-l", "8080"}, true},
        CheckCase{{"-t", "s"}, true},  // a value that looks like a letter is still a value
        CheckCase{{"--auth="}, true}, CheckCase{{"--auth=-u:p"}, true},
        // Faults.
        CheckCase{{"-"}, false}, CheckCase{{"--"}, false}, CheckCase{{"-x"}, false},
        CheckCase{{"-h", "-x"}, false}, CheckCase{{"-S"}, false}, CheckCase{{"--SCAN"}, false},
        CheckCase{{"--help=1"}, false}, CheckCase{{"--scan=x"}, false},
        CheckCase{{"--scan="}, false}, CheckCase{{"--timeout", "30"}, false},
        CheckCase{{"--on"}, false}, CheckCase{{"-t30"}, false}, CheckCase{{"-t"}, false},
        CheckCase{{"-t", "-5"}, false}, CheckCase{{"-t", ""}, false}, CheckCase{{"-a", ""}, false},
        CheckCase{{"-a", "-u:p"}, false},
        CheckCase{{"-tq", "5"}, false},  // a value letter must be the last of its group
        CheckCase{{"-qt"}, false}, CheckCase{{"-s:"}, false}, CheckCase{{"- "}, false},
        CheckCase{{"--on:=x"}, false}, CheckCase{{"--sc"}, false}, CheckCase{{"--scanx"}, false},
        CheckCase{{"word", "-s", "--bogus"}, false}));

// Only the first fault is reported: the text names "-x" and never reaches "--y".
TEST(OptionCheck, StopsAtTheFirstFaultAndNamesIt) {
  const std::string fault = Line({"-s", "-x", "--y"}).CheckOptions(kLetters, kNames);
  EXPECT_NE(fault.find("-x"), std::string::npos) << fault;
  EXPECT_EQ(fault.find("--y"), std::string::npos) << fault;
}

// Only an argument holding exactly one option counts: the grouped "-qs" counts for neither letter,
// while "--on=" counts with its empty value.
TEST(OptionPresence, OnlySingleOptionArgumentsCount) {
  EXPECT_TRUE(Line({"-s"}).HasOption('s', "scan"));
  EXPECT_TRUE(Line({"--scan"}).HasOption('s', "scan"));
  EXPECT_TRUE(Line({"--on=7A"}).HasOption('o', "on"));
  EXPECT_TRUE(Line({"--on="}).HasOption('o', "on"));
  // Both letters in "-qs" pass CheckOptions but fail this presence test.
  EXPECT_FALSE(Line({"-qs"}).HasOption('s', "scan"));
  EXPECT_FALSE(Line({"-qs"}).HasOption('q', "quiet"));
  EXPECT_FALSE(Line({"--scanner"}).HasOption('s', "scan"));
  EXPECT_FALSE(Line({"--off"}).HasOption('o', "on"));
  EXPECT_FALSE(Line({"-S"}).HasOption('s', "scan"));
  EXPECT_FALSE(Line({"s"}).HasOption('s', "scan"));
}

// Within one form, the last occurrence wins.
TEST(OptionValue, LastOccurrenceOfAFormCounts) {
  EXPECT_EQ(Line({"-t", "10", "-t", "20"}).GetOptionValue('t', "timeout"), "20");
  EXPECT_EQ(Line({"--timeout=10", "--timeout=20"}).GetOptionValue('t', "timeout"), "20");
}

// When both forms appear, the letter form wins whatever their order.
TEST(OptionValue, LetterFormCountsBeforeLongFormWhateverTheOrder) {
  EXPECT_EQ(Line({"-t", "10", "--timeout=20"}).GetOptionValue('t', "timeout"), "10");
  EXPECT_EQ(Line({"--timeout=20", "-t", "10"}).GetOptionValue('t', "timeout"), "10");
}

// The value is split at the first '='; an absent option gives the empty string, just as
// "--timeout=" does.
TEST(OptionValue, LongFormTakesTheTextAfterTheFirstEquals) {
  EXPECT_EQ(Line({"--auth=a=b:c=d"}).GetOptionValue('a', "auth"), "a=b:c=d");
  EXPECT_EQ(Line({"--auth=-u:p"}).GetOptionValue('a', "auth"), "-u:p");
  EXPECT_EQ(Line({"--timeout="}).GetOptionValue('t', "timeout"), "");
  // The empty result cannot tell a missing option from an empty value.
  EXPECT_EQ(Line({"-s"}).GetOptionValue('t', "timeout"), "");
}

// An empty argument still counts as one.
TEST(CommandLine, CountsEveryArgument) {
  EXPECT_EQ(Line({}).ParamCount(), 0);
  EXPECT_EQ(Line({""}).ParamCount(), 1);
  EXPECT_EQ(Line({"-t", "5"}).ParamCount(), 2);
}

}  // namespace
