// One accepted connection of the HTTP server component: reads one request within the limits,
// has it served and closes. Reading and writing live here; what the request means to the
// handler is http_request_info's, calling the handler is http_handler_call's, and what an answer
// says is decided by the handler and by http_answer.
//
// Threads: a connection object lives on the stack of the connection thread that serves it and
// is used by that thread alone; the stream's Close() is what other threads may call.
#pragma once

#include "platform/http_answer.h"
#include "platform/http_request_info.h"
#include "platform/http_server.h"
#include "platform/http_socket_stream.h"
#include "platform/http_types.h"

namespace platform {

class HttpConnection {
 public:
  // stream: holds the accepted socket; the caller ends it after Run.
  HttpConnection(HttpSocketStream& stream, const HttpCommandHandler& handler,
                 const HttpServerLimits& limits);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // One request, one answer (or none, for a client that has gone).
  void Run();

 private:
  void Respond(const HttpRequest& request);
  void WriteMessage(HttpAnswer answer, bool headers_only);
  void LingerAndClose();

  HttpSocketStream& stream_;
  const HttpCommandHandler& handler_;  // owned by the server, which outlives its connections
  const HttpServerLimits& limits_;
};

// Refuses an accepted connection with a short 503 and closes it, without blocking (for the
// listener thread, when no connection thread may take it). Never throws.
void RefuseConnection(int socket) noexcept;

}  // namespace platform
