// The connection threads of the HTTP server component: at most max_connections of them, started
// when a connection finds none idle and kept afterwards, so that a connection usually costs a
// wake-up rather than a new thread. Each serves one connection at a time and calls the request
// handler on it, which may block for long without holding up any other connection.
//
// A connection's place is taken from the moment it is handed over until its client can see it
// end: the place is freed just before the last byte of the answer goes out, or before the close
// of a connection that ends without one. A client that has seen the end and connects again
// finds the place free. The thread is still busy a moment longer (closing, or the rest of a
// handler that wrote its answer early); a refused request's connection is drained for up to a
// second. When every thread is taken so, a new connection waits for the first of them to become
// idle: it cuts a drain under way short, and a connection that comes to its drain meanwhile
// closes at once instead, so the listener never waits on a client.
//
// The pool's lock guards its bookkeeping only: sockets are written, shut down and closed, and
// threads started, outside it.
//
// Threads: the listener thread hands over connections (Serve); each connection thread runs its
// worker; the server's destroying thread runs the destructor once the listener has ended.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/http_server.h"
#include "platform/http_socket_stream.h"
#include "platform/http_types.h"
#include "platform/thread.h"

namespace platform {

class HttpConnectionPool {
 public:
  HttpConnectionPool(HttpCommandHandler handler, HttpServerLimits limits);
  // Closes the connections being served and waits for every connection thread, including a
  // request handler that is still running (its owner must have woken whatever it waits on).
  ~HttpConnectionPool();
  HttpConnectionPool(const HttpConnectionPool&) = delete;
  HttpConnectionPool& operator=(const HttpConnectionPool&) = delete;

  // Has an accepted socket served by an idle connection thread or a new one, which then owns it.
  // False, and the socket stays the caller's, when max_connections are being served already or
  // no thread can be started. When all threads exist and none is idle, waits for one whose
  // client has seen the end, cutting a drain short; meanwhile no drain begins. Listener thread
  // only.
  bool Serve(int socket);

 private:
  enum class Phase {
    kIdle,      // waiting for a connection
    kServing,   // counts toward max_connections
    kEnding,    // its client can see the end, or will with a byte on its way; the thread closes
    kDraining,  // after a refused request's answer; may be cut short
  };
  struct Worker {
    HttpSocketStream stream;  // attached under mutex_ by Serve, then used by the worker's thread
    std::condition_variable wake;
    Phase phase = Phase::kIdle;            // guarded by mutex_
    std::shared_ptr<ThreadHandle> thread;  // set and read by Serve; read by the destructor
  };

  void RunWorker(Worker& worker);
  // One connection, up to its close.
  void ServeConnection(Worker& worker);
  // Frees a serving worker's place (kServing to kEnding); nothing once it is freed.
  void ReleasePlace(Worker& worker);
  // Moves an ending worker to its drain; false, and the connection is to close at once, while
  // the listener waits for a thread (its client has the whole answer already).
  bool BeginDrain(Worker& worker);
  // Connections whose clients have not yet seen them end. Under mutex_.
  std::size_t Busy() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        workers_, [](const Worker& worker) { return worker.phase == Phase::kServing; }));
  }

  const HttpCommandHandler handler_;
  const HttpServerLimits limits_;

  std::mutex mutex_;           // guards what follows
  std::list<Worker> workers_;  // added by Serve only; never removed before the destructor
  std::vector<Worker*> idle_;  // waiting for a connection; the last to finish is woken first
  std::condition_variable went_idle_;  // for Serve, waiting for a thread when all are taken
  bool listener_waits_ = false;        // Serve is waiting on went_idle_
  bool stopping_ = false;
};

}  // namespace platform
