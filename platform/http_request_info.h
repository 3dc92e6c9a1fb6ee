// What a request handler gets to see of a request that the HTTP server component has read.
#pragma once

#include <optional>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/http_types.h"

namespace platform {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// HEAD, GET and POST reach the handler; any other method gets an empty 200 without it.
bool ReachesHandler(const HttpRequest& request);

// The request as the handler sees it; nothing for an Authorization header of a scheme other
// than Basic, which the component does not understand and does not answer.
std::optional<HttpRequestInfo> ToRequestInfo(const HttpRequest& request);

}  // namespace platform
