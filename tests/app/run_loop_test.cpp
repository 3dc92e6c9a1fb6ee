// The run loop of the application frame: DoRun until Terminate, the exception report, and the
// stop on an exception.
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/application.h"
#include "platform/exception.h"

namespace {

// DoRun increments calls before each step, so the step sees a call number starting at 1.
class ScriptedApplication : public platform::TCustomApplication {
 public:
  explicit ScriptedApplication(std::function<void(ScriptedApplication&, int)> step)
      : platform::TCustomApplication({}), step_(std::move(step)) {}
  int calls = 0;

 protected:
  void DoRun() override { step_(*this, ++calls); }

 private:
  std::function<void(ScriptedApplication&, int)> step_;
};

// Terminate only ends the loop between calls, so exactly three calls are made.
TEST(RunLoop, CallsDoRunUntilTerminateAndFinishesTheCurrentCall) {
  bool finished_third = false;
  ScriptedApplication application([&](ScriptedApplication& self, int call) {
    if (call == 3) {
      self.Terminate();
      finished_third = true;  // Terminate does not cut the call short
    }
  });
  application.Run();
  EXPECT_EQ(application.calls, 3);
  EXPECT_TRUE(finished_third);
}

TEST(RunLoop, WritesTheReportAndStopsWhenSetToStopOnException) {
  ScriptedApplication application([](ScriptedApplication&, int call) {
    if (call == 2) throw platform::EIdCouldNotBindSocket(platform::kCouldNotBindMessage);
  });
  // With StopOnException set, Run returns right after reporting the exception, so there is no
  // third call.
  application.StopOnException = true;
  testing::internal::CaptureStdout();
  application.Run();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(application.calls, 2);
  const std::string tail =
      ": EIdCouldNotBindSocket:\nCould not bind socket. Address and port are already in use.\n";
  // The report is "Exception at " (13 bytes), then an address written as two hex digits per
  // pointer byte (16 on a 64-bit build), then the class name and message on the next line.
  ASSERT_EQ(output.size(), 13 + sizeof(void*) * 2 + tail.size()) << output;
  EXPECT_EQ(output.substr(0, 13), "Exception at ");
  EXPECT_EQ(output.substr(13 + sizeof(void*) * 2), tail);
}

// Without StopOnException, each exception is reported and the loop goes on; a thrown int is named
// "int" and has an empty message.
TEST(RunLoop, GoesOnAfterAnExceptionUnlessSetToStop) {
  ScriptedApplication application([](ScriptedApplication& self, int call) {
    if (call == 1) throw std::runtime_error("first");
    if (call == 2) throw 7;  // not even a std::exception
    self.Terminate();
  });
  testing::internal::CaptureStdout();
  application.Run();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(application.calls, 3);
  // The expected address is all zeros, one digit for each hex digit of a pointer.
  const std::string zeros(sizeof(void*) * 2, '0');
  EXPECT_EQ(output, "Exception at " + zeros + ": std::runtime_error:\nfirst.\n" + "Exception at " +
                        zeros + ": int:\n.\n");
}

}  // namespace
