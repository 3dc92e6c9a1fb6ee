// The HTTP server component: one listening IPv4 socket on all addresses, a listener thread that
// accepts, and one thread per connection that reads one request, hands it to the request handler
// and closes the connection after the answer (no keep-alive).
//
// What clients see: HEAD, GET and POST reach the handler (HEAD answers carry headers only); any
// other method gets 200 with an empty body; an Authorization header of a scheme other than Basic
// closes the connection without an answer; a handler that throws before writing gives 500 with
// the exception's message (its markup characters escaped); one that returns without writing
// gives its status (200: empty body). Every answer carries "Connection: close" and no "Server"
// header. No failure to accept or prepare a connection (no descriptor, thread or memory left)
// stops the server: that connection is refused, and serving goes on once the want has passed.
//
// Threads: the creator constructs, starts and destroys the component; the listener thread owns
// the acceptor; each connection is served on a connection thread of its own, which is kept for a
// later connection once it is done. The destructor stops accepting, closes the connections and
// waits for all of these threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/http_types.h"

namespace platform {

// What keeps one client from tying up the server.
struct HttpServerLimits {
  // Request line, header lines and the empty line that ends them, however their bytes arrive;
  // a larger head gets 431.
  std::size_t max_head_bytes = 8 * 1024;
  // A larger body gets 413.
  std::uint64_t max_body_bytes = 16 * 1024;
  // The whole request must have come within this time, else the connection is closed.
  std::chrono::milliseconds read_timeout{10'000};
  // An answer that the client does not take within this time is dropped with the connection.
  std::chrono::milliseconds write_timeout{10'000};
  // Connections served at the same time, each counted until its client can see it end; one more
  // is answered 503 and closed.
  std::size_t max_connections = 64;
};

class HttpServer {
 public:
  // Binds the port at once (SO_REUSEADDR, so that a restart is not refused while old
  // connections linger). Connections queue until Start. Port 0 lets the system choose.
  // Throws EIdCouldNotBindSocket (kCouldNotBindMessage) whatever made the bind fail; nothing is
  // then left listening.
  HttpServer(std::uint16_t port, HttpCommandHandler handler, HttpServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Starts the listener thread; connections queued since the bind are served first. Once only.
  void Start();

  // The port actually bound.
  std::uint16_t LocalPort() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
