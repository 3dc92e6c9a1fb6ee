/*
 * Builds the HTTP/1.1 answers of the server. Every answer comes from NewAnswer, which stamps the
 * current UTC date, asks for the connection to close, and sets the content type, body and
 * Content-Length. BuildAnswer chooses between the handler's text and a generated status page; the
 * other two builders cover a failed handler and a bare status.
 */
#include "platform/http_answer.h"

#include <ctime>

#include <boost/beast/http/status.hpp>

namespace platform {
namespace http = boost::beast::http;
namespace {

std::string HttpDate() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  // strftime returns the count of characters written, or 0 if they do not fit in the buffer, in
  // which case the date header is empty.
  const std::size_t length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return std::string(text, length);
}

HttpAnswer NewAnswer(int code, std::string body, const char* content_type) {
  HttpAnswer answer;
  answer.version(11);
  answer.result(static_cast<unsigned>(code));
  answer.set(http::field::date, HttpDate());
  answer.set(http::field::connection, "close");
  answer.set(http::field::content_type, content_type);
  answer.body() = std::move(body);
  // Must follow the body assignment: Content-Length is taken from the body's size as it is at this
  // point.
  answer.prepare_payload();
  return answer;
}

// The message of a failure may echo the request; in an HTML body it stays text, never markup.
std::string EscapeMarkup(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

HttpAnswer BuildAnswer(const HttpResponseInfo& response) {
  const int code = response.ResponseNo();
  HttpAnswer answer;
  // For example, code 404 with no text gives the body <HTML><BODY><B>404 Not
  // Found</B></BODY></HTML>, while a 200 with no text goes out with an empty body.
  if (code != 200 && response.ContentText().empty()) {
    const std::string reason(http::obsolete_reason(static_cast<http::status>(code)));
    answer = NewAnswer(
        code, "<HTML><BODY><B>" + std::to_string(code) + " " + reason + "</B></BODY></HTML>",
        "text/html; charset=utf-8");
  } else {
    answer = NewAnswer(code, response.ContentText(), kHttpTextContentType);
  }
  if (!response.AuthRealm().empty()) {
    answer.set(http::field::www_authenticate, "Basic realm=\"" + response.AuthRealm() + "\"");
  }
  return answer;
}

HttpAnswer BuildErrorAnswer(const std::string& message) {
  return NewAnswer(500, EscapeMarkup(message), kHttpTextContentType);
}

HttpAnswer BuildStatusAnswer(int code) {
  return NewAnswer(code, {}, kHttpTextContentType);
}

}  // namespace platform
