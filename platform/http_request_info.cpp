/*
 * Turns a parsed Beast request into the handler's HttpRequestInfo: the method as sent, the target
 * without its query, and Basic credentials, or nothing when another scheme is used.
 */
#include "platform/http_request_info.h"

#include <string>
#include <string_view>

#include "platform/http_basic_auth.h"

namespace platform {
namespace http = boost::beast::http;
namespace {

std::string PathOf(std::string_view target) {
  // "/a?b=1" gives "/a"; a target without '?' is kept whole, since substr up to npos takes
  // everything.
  return std::string(target.substr(0, target.find('?')));
}

std::optional<std::string_view> HeaderValue(const HttpRequest& request, http::field name) {
  const auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return found->value();
}

}  // namespace

bool ReachesHandler(const HttpRequest& request) {
  const http::verb method = request.method();
  return method == http::verb::head || method == http::verb::get || method == http::verb::post;
}

std::optional<HttpRequestInfo> ToRequestInfo(const HttpRequest& request) {
  const HttpAuthorization auth =
      ParseAuthorization(HeaderValue(request, http::field::authorization));
  // A scheme other than Basic yields nothing, which the connection handles by closing without an
  // answer.
  if (auth.scheme == HttpAuthScheme::kOther) return std::nullopt;

  HttpRequestInfo info;
  info.Method = std::string(request.method_string());
  info.Path = PathOf(request.target());
  info.AuthExists = auth.scheme == HttpAuthScheme::kBasic;
  info.AuthUsername = auth.username;
  info.AuthPassword = auth.password;
  return info;
}

}  // namespace platform
