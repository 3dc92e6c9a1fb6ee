// One accepted connection of the HTTP server component: reads one request within the limits,
// serves it through the request handler and closes. Reading and writing live here; what the
// answer says is decided by the handler and by http_answer.
//
// Threads: the listener thread accepts into Socket() and then hands the object to the
// connection's own thread, which alone runs Run(). Close() may come from any thread.
#pragma once

#include <atomic>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "platform/http_answer.h"
#include "platform/http_server.h"
#include "platform/http_types.h"

namespace platform {

class HttpConnection {
 public:
  HttpConnection(const HttpCommandHandler& handler, const HttpServerLimits& limits);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // The socket to accept into; it belongs to this connection's own I/O context.
  boost::asio::ip::tcp::socket& Socket() { return stream_.socket(); }

  // The connection thread's body: one request, one answer, then the connection is closed.
  void Run();

  // Closes the connection from any thread: a read or write in progress, or the next one, fails.
  // A request handler that is running is not interrupted.
  void Close();

  // Refuses a connection over the limit with a short 503, without blocking (listener thread).
  void Refuse();

 private:
  void Serve();
  void WriteAnswer(const HttpResponseInfo& response, bool headers_only);
  void WriteMessage(HttpAnswer answer, bool headers_only);
  void LingerAndClose();

  // Runs one asynchronous operation on this connection's context until it completes or the
  // time-out closes the socket; returns its result.
  template <typename Initiate>
  boost::beast::error_code RunWithTimeout(std::chrono::milliseconds timeout, Initiate&& initiate);

  const HttpCommandHandler& handler_;  // owned by the server, which outlives its connections
  const HttpServerLimits limits_;
  boost::asio::io_context io_;  // run only by the connection thread
  boost::beast::tcp_stream stream_;
  std::atomic<bool> closing_{false};
};

}  // namespace platform
