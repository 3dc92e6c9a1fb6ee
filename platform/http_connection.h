// One accepted connection of the HTTP server component: reads one request within the limits,
// has it served and closes. Reading and writing live here; what the request means to the
// handler is http_request_info's, calling the handler is http_handler_call's, and what an answer
// says is decided by the handler and by http_answer.
//
// Threads: a connection object lives on the stack of the connection thread that serves it and
// is used by that thread alone; the stream's Close() is what other threads may call.
#pragma once

#include <functional>

#include "platform/http_answer.h"
#include "platform/http_request_info.h"
#include "platform/http_server.h"
#include "platform/http_socket_stream.h"
#include "platform/http_types.h"

namespace platform {

class HttpConnection {
 public:
  // Frees the connection's place among the server's max_connections; may come more than once.
  using ReleasePlace = std::function<void()>;

  // stream: holds the accepted socket; the caller ends it after Run (and DrainRefused).
  // release_place: called just before the client can see the end of its answer, that is before
  // the answer's last byte goes out (also when writing it fails). A connection that ends without
  // an answer is the caller's to release before it closes the stream.
  HttpConnection(HttpSocketStream& stream, const HttpCommandHandler& handler,
                 const HttpServerLimits& limits, ReleasePlace release_place);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // How the connection is to end once Run has returned.
  enum class Ending {
    kClose,
    // A request refused before it was read to its end: the owner ends sending, so that a client
    // that reads to the close sees the end, then calls DrainRefused, then closes.
    kDrainThenClose,
  };

  // One request, one answer (or none, for a client that has gone).
  Ending Run();
  // Reads and drops, for a moment, what the client of a refused request may still have on the
  // way, so that it sees the answer and not a reset. Ends early once the stream is closed.
  void DrainRefused() noexcept;

 private:
  void Respond(const HttpRequest& request);
  void WriteMessage(const HttpAnswer& answer, bool headers_only);

  HttpSocketStream& stream_;
  const HttpCommandHandler& handler_;  // owned by the server, which outlives its connections
  const HttpServerLimits& limits_;
  const ReleasePlace release_place_;
};

// Refuses an accepted connection with a short 503 and closes it, without blocking (for the
// listener thread, when no connection thread may take it). Never throws.
void RefuseConnection(int socket) noexcept;

}  // namespace platform
