// The exception report of the run loop.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/application_report.h"
#include "platform/exception.h"

namespace {

// The null address as the report prints it: two hex digits per pointer byte, so 16 zeros on a
// 64-bit build.
const std::string kZeroAddress(sizeof(void*) * 2, '0');

TEST(ExceptionReport, PadsTheAddressToThePointerWidthInUpperCase) {
  const void* address = reinterpret_cast<const void*>(std::uintptr_t{0xABCDEF});
  // Six hex digits padded with zeros to the pointer width, so ten zeros on a 64-bit build.
  const std::string expected_address = std::string(sizeof(void*) * 2 - 6, '0') + "ABCDEF";
  EXPECT_EQ(platform::FormatExceptionReport(address, "EConvertError", "bad"),
            "Exception at " + expected_address + ": EConvertError:\nbad.");
}

TEST(ExceptionReport, AddsNoSecondFullStop) {
  // A message that already ends in a full stop gets no second one.
  EXPECT_EQ(platform::FormatExceptionReport(nullptr, "EIdCouldNotBindSocket", "in use."),
            "Exception at " + kZeroAddress + ": EIdCouldNotBindSocket:\nin use.");
}

TEST(ExceptionReport, AnEmptyMessageStillEndsWithAFullStop) {
  EXPECT_EQ(platform::FormatExceptionReport(nullptr, "X", ""),
            "Exception at " + kZeroAddress + ": X:\n.");
}

TEST(ExceptionReport, IsCutTo255Characters) {
  // 400 characters go past the 255 limit, so the cut drops the full stop as well.
  const std::string message(400, 'm');
  const std::string report = platform::FormatExceptionReport(nullptr, "X", message);
  ASSERT_EQ(report.size(), 255u);
  EXPECT_EQ(report.back(), 'm');  // the full stop went with the cut
  EXPECT_EQ(report.substr(0, 13), "Exception at ");
}

TEST(ExceptionReport, ExactlyAtTheLimitKeepsTheFullStop) {
  const std::string head = "Exception at " + kZeroAddress + ": X:\n";
  // On a 64-bit build the head is 13 + 16 + 5 = 34 characters, so the message is 220 and the full
  // stop is the 255th character.
  const std::string message(255 - head.size() - 1, 'm');
  const std::string report = platform::FormatExceptionReport(nullptr, "X", message);
  ASSERT_EQ(report.size(), 255u);
  EXPECT_EQ(report.back(), '.');
}

TEST(ExceptionReport, OwnExceptionsShowTheirClassAndThrowAddress) {
  try {
    throw platform::EConvertError("\"7G\" is an invalid integer");
  } catch (const std::exception& error) {
    const auto* own = dynamic_cast<const platform::Exception*>(&error);
    ASSERT_NE(own, nullptr);
    const std::string report = platform::ExceptionReportOf(error);
    // The 13 is the length of "Exception at ", so the class name follows straight after the
    // address.
    EXPECT_EQ(report.find(": EConvertError:\n\"7G\" is an invalid integer."),
              13 + kZeroAddress.size())
        << report;
    EXPECT_NE(own->Address(), nullptr);
    // The exception keeps a non-null address, and the report prints it where a null one would
    // print zeros.
    EXPECT_NE(report.substr(13, kZeroAddress.size()), kZeroAddress) << report;
  }
}

TEST(ExceptionReport, OtherExceptionsShowTheirTypeAndANullAddress) {
  // A standard exception has no address of its own, so the zeros appear along with its type name.
  const std::string report = platform::ExceptionReportOf(std::out_of_range("index 7"));
  EXPECT_EQ(report, "Exception at " + kZeroAddress + ": std::out_of_range:\nindex 7.");
}

}  // namespace
