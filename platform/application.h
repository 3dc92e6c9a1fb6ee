// TCustomApplication: the application frame. It keeps the command line, the title and the stop
// request, and runs the loop that calls DoRun again and again until Terminate has been called.
//
// An exception that leaves DoRun is written as the exception report (application_report.h) on
// standard output; with StopOnException set the loop then stops. Terminate never cuts a call of
// DoRun short: the stop request is looked at only between calls.
//
// Threads: Run and DoRun run on the thread that calls Run (the main thread); Terminate and
// Terminated may be called from any thread; the command line is read-only.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/options.h"

namespace platform {

class TCustomApplication {
 public:
  // The arguments without the program name.
  explicit TCustomApplication(std::vector<std::string> arguments);
  virtual ~TCustomApplication();
  TCustomApplication(const TCustomApplication&) = delete;
  TCustomApplication& operator=(const TCustomApplication&) = delete;

  // The run loop: DoRun until the stop request is set.
  void Run();
  void Terminate() noexcept { terminated_.store(true); }
  bool Terminated() const noexcept { return terminated_.load(); }

  // Set by the owner before Run; never read by the frame.
  std::string Title;
  // False here; an application that must end on an escaped exception sets it.
  bool StopOnException = false;

  std::string CheckOptions(std::string_view letters, std::string_view long_names) const {
    return command_line_.CheckOptions(letters, long_names);
  }
  bool HasOption(char letter, std::string_view long_name) const {
    return command_line_.HasOption(letter, long_name);
  }
  std::string GetOptionValue(char letter, std::string_view long_name) const {
    return command_line_.GetOptionValue(letter, long_name);
  }
  std::int32_t ParamCount() const { return command_line_.ParamCount(); }

 protected:
  // One step of the run loop.
  virtual void DoRun() = 0;
  // Writes the exception report of an exception that left DoRun.
  virtual void ShowException(const std::string& report);

 private:
  CommandLine command_line_;
  std::atomic<bool> terminated_{false};
};

}  // namespace platform
