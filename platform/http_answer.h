// The bytes of an answer of the HTTP server component, built from a handler's response info.
#pragma once

#include <string>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/http_types.h"

namespace platform {

using HttpAnswer = boost::beast::http::response<boost::beast::http::string_body>;

// The default content type of a text answer.
inline constexpr const char* kHttpTextContentType = "text/html; charset=ISO-8859-1";

// The answer that a response info stands for: its text with status and content type, or, for a
// status other than 200 without a text, the short HTML status page; a realm adds the Basic
// challenge. Content-Length is always that of the body, also when only headers go out (HEAD).
HttpAnswer BuildAnswer(const HttpResponseInfo& response);

// The 500 answer of a handler that threw before it wrote anything: the message with its '&', '<'
// and '>' escaped as &amp; &lt; &gt; and otherwise as it is.
HttpAnswer BuildErrorAnswer(const std::string& message);

// A bare status answer (for requests that cannot be served).
HttpAnswer BuildStatusAnswer(int code);

}  // namespace platform
