#include "platform/http_server.h"

#include <cerrno>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/exception.h"
#include "platform/http_connection.h"
#include "platform/http_connection_pool.h"
#include "platform/thread.h"
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace net = boost::asio;
using net::ip::tcp;

namespace {

// Connections accepted in one go before the listener looks at its other work (stopping).
constexpr int kAcceptBatch = 64;
// The pause after an accept that failed for want of resources, so that a lasting want does not
// spin.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

int OpenReserveDescriptor() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

struct HttpServer::State {
  State(HttpCommandHandler handler, HttpServerLimits limits) : pool(std::move(handler), limits) {}
  ~State() {
    if (reserve >= 0) ::close(reserve);
  }

  void AwaitConnections();
  void AcceptWaiting();
  void RetryLater();
  void HandOver(int socket);
  bool RefuseOneWithReserve();

  // The pool goes last: its destructor waits for the connection threads.
  HttpConnectionPool pool;

  net::io_context listener_io;  // run only by the listener thread once started
  tcp::acceptor acceptor{listener_io};
  net::steady_timer retry_timer{listener_io};
  std::uint16_t local_port = 0;
  // A descriptor kept spare (listener thread): when the process has none left, it is given up
  // for a moment to accept a waiting connection and refuse it, rather than leave it queued.
  int reserve = -1;
  std::shared_ptr<ThreadHandle> listener;
};

HttpServer::HttpServer(std::uint16_t port, HttpCommandHandler handler, HttpServerLimits limits)
    : state_(std::make_unique<State>(std::move(handler), limits)) {
  boost::system::error_code error;
  tcp::acceptor& acceptor = state_->acceptor;
  const tcp::endpoint endpoint(tcp::v4(), port);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(net::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (!error) acceptor.native_non_blocking(true, error);
  if (!error) state_->local_port = acceptor.local_endpoint(error).port();
  if (error) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    throw EIdCouldNotBindSocket(kCouldNotBindMessage);
  }
  state_->reserve = OpenReserveDescriptor();
}

void HttpServer::Start() {
  if (state_->listener) return;
  state_->AwaitConnections();
  state_->listener = StartThread([state = state_.get()] {
    // No failure ends the listener: a handler that threw has its work taken up again.
    for (;;) {
      try {
        state->listener_io.run();
        return;
      } catch (...) {
        state->RetryLater();
      }
    }
  });
}

std::uint16_t HttpServer::LocalPort() const {
  return state_->local_port;
}

void HttpServer::State::AwaitConnections() {
  acceptor.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code error) {
    if (error == net::error::operation_aborted) return;
    if (error) {
      RetryLater();
      return;
    }
    AcceptWaiting();
  });
}

void HttpServer::State::AcceptWaiting() {
  for (int accepted = 0; accepted < kAcceptBatch; ++accepted) {
    const int socket = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (socket >= 0) {
      HandOver(socket);
      continue;
    }
    switch (errno) {
      case EAGAIN:
#if EAGAIN != EWOULDBLOCK
      case EWOULDBLOCK:
#endif
        AwaitConnections();
        return;
      case EMFILE:
      case ENFILE:
        if (RefuseOneWithReserve()) continue;
        RetryLater();
        return;
      case ENOBUFS:
      case ENOMEM:
        RetryLater();
        return;
      default:
        // A connection that failed while queued (reset, aborted, network errors that Linux
        // passes on): only that one is lost.
        continue;
    }
  }
  AwaitConnections();
}

void HttpServer::State::HandOver(int socket) {
  bool served = false;
  try {
    served = pool.Serve(socket);
  } catch (...) {
    // No memory to prepare the connection: it is refused like one over the limit.
  }
  if (!served) RefuseConnection(socket);
}

bool HttpServer::State::RefuseOneWithReserve() {
  if (reserve < 0) return false;
  ::close(reserve);
  const int socket = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
  if (socket >= 0) RefuseConnection(socket);
  reserve = OpenReserveDescriptor();
  return socket >= 0;
}

void HttpServer::State::RetryLater() {
  if (reserve < 0) reserve = OpenReserveDescriptor();
  retry_timer.expires_after(kAcceptRetryPause);
  retry_timer.async_wait([this](boost::system::error_code error) {
    if (!error) AwaitConnections();
  });
}

HttpServer::~HttpServer() {
  // First no new connections: the listener ends and the acceptor is closed on this thread.
  state_->listener_io.stop();
  if (state_->listener) state_->listener->WaitFor();
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
  // Then the open connections: the pool closes them and waits for their threads.
}

}  // namespace platform
