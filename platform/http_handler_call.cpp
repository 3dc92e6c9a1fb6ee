/*
 * Runs the request handler and turns its outcome into the answer still to be written.
 */
#include "platform/http_handler_call.h"

#include <exception>
#include <string>

namespace platform {

std::optional<HttpAnswer> CallHandler(const HttpCommandHandler& handler,
                                      const HttpRequestInfo& request, HttpResponseInfo& response) {
  std::optional<std::string> failure;
  try {
    handler(request, response);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "Unknown exception";
  }
  // Checked before the failure: once the handler has written its header, nothing more may go out,
  // even if it threw.
  if (response.HeaderHasBeenWritten()) return std::nullopt;
  if (failure) return BuildErrorAnswer(*failure);
  return BuildAnswer(response);
}

}  // namespace platform
