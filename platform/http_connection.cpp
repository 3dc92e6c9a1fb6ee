#include "platform/http_connection.h"

#include <optional>
#include <sstream>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "platform/http_answer.h"
#include "platform/http_basic_auth.h"

namespace platform {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using HttpRequest = http::request<http::string_body>;

namespace {

// Bytes that a refused request may still have on the way: read and dropped before closing, so
// that the client sees the answer and not a reset.
constexpr std::size_t kLingerBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kLingerTime{1000};

// A client that went away or stalled: there is nobody to tell.
bool ClientGone(const beast::error_code& error) {
  return error == http::error::end_of_stream || error == http::error::partial_message ||
         error == beast::error::timeout || error == net::error::operation_aborted ||
         error == net::error::eof || error == net::error::connection_reset;
}

// The status that tells a client what was wrong with its request.
int StatusOfReadError(const beast::error_code& error) {
  if (error == http::error::header_limit) return 431;
  if (error == http::error::body_limit) return 413;
  return 400;
}

bool ReachesHandler(http::verb method) {
  return method == http::verb::head || method == http::verb::get || method == http::verb::post;
}

std::string PathOf(std::string_view target) {
  return std::string(target.substr(0, target.find('?')));
}

std::optional<std::string_view> HeaderValue(const HttpRequest& request, http::field name) {
  const auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return found->value();
}

}  // namespace

HttpConnection::HttpConnection(const HttpCommandHandler& handler, const HttpServerLimits& limits)
    : handler_(handler), limits_(limits), stream_(io_) {}

template <typename Initiate>
beast::error_code HttpConnection::RunWithTimeout(std::chrono::milliseconds timeout,
                                                 Initiate&& initiate) {
  if (closing_.load(std::memory_order_acquire)) return net::error::operation_aborted;
  beast::error_code result = net::error::operation_aborted;
  stream_.expires_after(timeout);
  initiate([&result](beast::error_code error, std::size_t) { result = error; });
  io_.restart();
  io_.run();
  return result;
}

void HttpConnection::Run() {
  Serve();
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
}

void HttpConnection::Serve() {
  beast::flat_buffer buffer;
  http::request_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(limits_.max_head_bytes));
  parser.body_limit(limits_.max_body_bytes);
  const beast::error_code read_error = RunWithTimeout(limits_.read_timeout, [&](auto&& done) {
    http::async_read(stream_, buffer, parser, std::move(done));
  });
  if (read_error) {
    if (ClientGone(read_error)) return;
    WriteMessage(BuildStatusAnswer(StatusOfReadError(read_error)), false);
    LingerAndClose();
    return;
  }

  const HttpRequest& request = parser.get();
  const bool headers_only = request.method() == http::verb::head;
  if (!ReachesHandler(request.method())) {
    HttpResponseInfo empty(nullptr);
    WriteAnswer(empty, headers_only);
    return;
  }

  const HttpAuthorization auth =
      ParseAuthorization(HeaderValue(request, http::field::authorization));
  if (auth.scheme == HttpAuthScheme::kOther) return;  // not understood: closed without an answer

  HttpRequestInfo info;
  info.Method = std::string(request.method_string());
  info.Path = PathOf(request.target());
  info.AuthExists = auth.scheme == HttpAuthScheme::kBasic;
  info.AuthUsername = auth.username;
  info.AuthPassword = auth.password;

  HttpResponseInfo response(
      [this, headers_only](const HttpResponseInfo& ready) { WriteAnswer(ready, headers_only); });
  std::optional<std::string> failure;
  try {
    handler_(info, response);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "Unknown exception";
  }
  if (response.HeaderHasBeenWritten()) return;
  if (failure) {
    WriteMessage(BuildErrorAnswer(*failure), headers_only);
    return;
  }
  response.WriteContent();
}

void HttpConnection::WriteAnswer(const HttpResponseInfo& response, bool headers_only) {
  WriteMessage(BuildAnswer(response), headers_only);
}

void HttpConnection::WriteMessage(HttpAnswer answer, bool headers_only) {
  http::response_serializer<http::string_body> serializer(answer);
  // A failed or timed-out write only ends the connection; the handler goes on.
  RunWithTimeout(limits_.write_timeout, [&](auto&& done) {
    if (headers_only) {
      http::async_write_header(stream_, serializer, std::move(done));
    } else {
      http::async_write(stream_, serializer, std::move(done));
    }
  });
}

void HttpConnection::LingerAndClose() {
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  std::vector<char> sink(4096);
  std::size_t drained = 0;
  const auto deadline = std::chrono::steady_clock::now() + kLingerTime;
  while (drained < kLingerBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) break;
    std::size_t got = 0;
    const beast::error_code error = RunWithTimeout(left, [&](auto&& done) {
      stream_.async_read_some(net::buffer(sink), [&got, done = std::move(done)](
                                                     beast::error_code e, std::size_t n) mutable {
        got = n;
        done(e, n);
      });
    });
    if (error) break;
    drained += got;
  }
}

void HttpConnection::Close() {
  closing_.store(true, std::memory_order_release);
  net::post(io_, [this] {
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
  });
}

void HttpConnection::Refuse() {
  std::ostringstream text;
  text << BuildStatusAnswer(503);
  const std::string bytes = text.str();
  beast::error_code ignored;
  // The answer is small enough for the socket's send buffer: one attempt, never a wait.
  stream_.socket().non_blocking(true, ignored);
  stream_.socket().write_some(net::buffer(bytes), ignored);
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
}

}  // namespace platform
