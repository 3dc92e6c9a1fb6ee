// The conversion of an option value to an integer with a default.
#include "platform/options_integer.h"

#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct IntCase {
  std::string text;
  std::int32_t expected;
};

// Names each case in the test list and in ctest, as "\t 42" gives 42, where the default printer
// would dump the struct's bytes.
void PrintTo(const IntCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.text) << " gives " << c.expected;
}

class StrToIntDef : public testing::TestWithParam<IntCase> {};

constexpr std::int32_t kDefault = 15;

TEST_P(StrToIntDef, Converts) {
  EXPECT_EQ(platform::StrToIntDef(GetParam().text, kDefault), GetParam().expected)
      << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntDef,
    testing::Values(IntCase{"30", 30}, IntCase{"0", 0}, IntCase{"007", 7}, IntCase{"+5", 5},
                    IntCase{"-5", -5}, IntCase{" \t 42", 42}, IntCase{"$1F", 31},
                    IntCase{"$1f", 31}, IntCase{"x10", 16}, IntCase{"X10", 16}, IntCase{"0x10", 16},
                    IntCase{"0XfF", 255}, IntCase{"-$10", -16}, IntCase{"%101", 5},
                    IntCase{"&17", 15}, IntCase{"2147483647", 2147483647},
                    IntCase{"-2147483648", INT32_MIN}, IntCase{"$7FFFFFFF", 2147483647},
                    // Everything else gives the default.
                    IntCase{"", kDefault}, IntCase{"   ", kDefault}, IntCase{"-", kDefault},
                    IntCase{"+", kDefault}, IntCase{"$", kDefault}, IntCase{"0x", kDefault},
                    IntCase{"abc", kDefault}, IntCase{"30s", kDefault}, IntCase{"30 ", kDefault},
                    IntCase{"3 0", kDefault}, IntCase{"%102", kDefault}, IntCase{"&8", kDefault},
                    IntCase{"$G", kDefault}, IntCase{"1.5", kDefault}, IntCase{"--5", kDefault},
                    IntCase{"$-5", kDefault}, IntCase{"\n5", kDefault},
                    // Beyond the 32-bit signed range, in every base.
                    IntCase{"2147483648", kDefault}, IntCase{"-2147483649", kDefault},
                    IntCase{"99999999999999999999", kDefault}, IntCase{"$FFFFFFFF", kDefault},
                    IntCase{"$80000000", kDefault}, IntCase{"-$80000000", INT32_MIN}));

}  // namespace
