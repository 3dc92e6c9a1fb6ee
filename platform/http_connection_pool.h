// The connection threads of the HTTP server component: at most max_connections of them, started
// when a connection finds none idle and kept afterwards, so that a connection usually costs a
// wake-up rather than a new thread. Each serves one connection at a time and calls the request
// handler on it, which may block for long without holding up any other connection.
//
// A connection's place is taken from the moment it is handed over until its client can see it
// end: a client that has seen the end and connects again finds the place free. A refused
// request's connection is still drained for a moment after that, by a thread that is no longer
// counted; should every thread be needed, a new connection cuts such a drain short.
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
  // no thread can be started. May wait for a draining thread that it has cut short (within the
  // drain's own time-out). Listener thread only.
  bool Serve(int socket);

 private:
  struct Worker {
    HttpSocketStream stream;  // attached under mutex_ by Serve, then used by the worker's thread
    std::condition_variable wake;
    bool has_connection = false;  // guarded by mutex_
    bool draining = false;        // guarded by mutex_: its client has seen the end already
    std::shared_ptr<ThreadHandle> thread;
  };

  void RunWorker(Worker& worker);
  // Connections whose clients have not yet seen them end. Under mutex_.
  std::size_t Busy() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        workers_, [](const Worker& worker) { return worker.has_connection && !worker.draining; }));
  }

  const HttpCommandHandler handler_;
  const HttpServerLimits limits_;

  std::mutex mutex_;           // guards what follows
  std::list<Worker> workers_;  // added by Serve only; never removed before the destructor
  std::vector<Worker*> idle_;  // waiting for a connection; the last to finish is woken first
  std::condition_variable went_idle_;  // for Serve, waiting for a drain it has cut short
  bool stopping_ = false;
};

}  // namespace platform
