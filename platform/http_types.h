// What the HTTP server component hands a request handler: the request as the handler sees it, and
// the answer through which the handler either writes a text at once or sets a status that the
// component writes after the handler has returned.
#pragma once

#include <functional>
#include <string>

namespace platform {

// One request as the component has read and checked it. Filled in on the connection thread and
// only read by the handler.
struct HttpRequestInfo {
  // The method as sent (HEAD, GET or POST: no other method reaches a handler).
  std::string Method;
  // The request target up to, not including, its first '?'; neither decoded nor normalised.
  std::string Path;
  // Whether an Authorization header of the Basic scheme came. Without one the two texts are empty.
  bool AuthExists = false;
  // The decoded credentials: the user up to the first ':', the password after it.
  std::string AuthUsername;
  std::string AuthPassword;
};

// The answer to one request. Lives on the connection thread for one call of the handler.
class HttpResponseInfo {
 public:
  // The connection's way of putting an answer on the wire; given by the component.
  using Writer = std::function<void(const HttpResponseInfo&)>;

  explicit HttpResponseInfo(Writer writer) : writer_(std::move(writer)) {}
  HttpResponseInfo(const HttpResponseInfo&) = delete;
  HttpResponseInfo& operator=(const HttpResponseInfo&) = delete;

  void SetContentText(std::string text) { content_text_ = std::move(text); }
  void SetResponseNo(int code) { response_no_ = code; }
  // A realm makes the answer carry the challenge of HTTP basic authentication.
  void SetAuthRealm(std::string realm) { auth_realm_ = std::move(realm); }

  // Writes the answer now: status line, headers and, except for HEAD, the body. A later call,
  // and the component after the handler, write nothing more. A failed write (the client has
  // gone) is not raised: the handler goes on and the connection is closed afterwards.
  void WriteContent();

  bool HeaderHasBeenWritten() const { return written_; }
  const std::string& ContentText() const { return content_text_; }
  int ResponseNo() const { return response_no_; }
  const std::string& AuthRealm() const { return auth_realm_; }

 private:
  Writer writer_;
  std::string content_text_;
  int response_no_ = 200;
  std::string auth_realm_;
  bool written_ = false;
};

// Runs on a connection thread; may block, and may throw: an exception before anything was
// written becomes a 500 answer with the exception's message (with &, < and > escaped).
using HttpCommandHandler = std::function<void(const HttpRequestInfo&, HttpResponseInfo&)>;

}  // namespace platform
