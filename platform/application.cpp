/*
 * Calls DoRun again and again, turning an escaping exception into a report on standard output,
 * until Terminate is seen.
 */
#include "platform/application.h"

#include <utility>

#include "platform/application_console.h"
#include "platform/application_report.h"

namespace platform {

TCustomApplication::TCustomApplication(std::vector<std::string> arguments)
    : command_line_(std::move(arguments)) {}

TCustomApplication::~TCustomApplication() = default;

void TCustomApplication::Run() {
  do {
    std::string report;
    try {
      DoRun();
      // Jumps to the loop condition, so a clean step skips the report and the stop request is
      // checked after every step.
      continue;
    } catch (const std::exception& error) {
      report = ExceptionReportOf(error);
    } catch (...) {
      report = CurrentForeignExceptionReport();
    }
    ShowException(report);
    if (StopOnException) Terminate();
  } while (!Terminated());
}

void TCustomApplication::ShowException(const std::string& report) {
  WriteLine(report);
}

}  // namespace platform
