// One call of the request handler, with what its failures mean for the client.
#pragma once

#include <optional>

#include "platform/http_answer.h"
#include "platform/http_types.h"

namespace platform {

// Runs the handler on the calling (connection) thread and returns the answer that is still to
// be written when it has returned: none when the handler wrote its own; 500 with the message
// when it threw before writing; otherwise the status (and text) it set. An exception after the
// handler wrote is dropped: its answer has gone out.
std::optional<HttpAnswer> CallHandler(const HttpCommandHandler& handler,
                                      const HttpRequestInfo& request, HttpResponseInfo& response);

}  // namespace platform
