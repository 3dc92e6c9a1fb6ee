#include "platform/http_server.h"

#include <list>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/exception.h"
#include "platform/http_connection.h"
#include "platform/thread.h"

namespace platform {
namespace net = boost::asio;
using net::ip::tcp;

struct HttpServer::State {
  State(HttpCommandHandler h, HttpServerLimits l) : handler(std::move(h)), limits(l) {}

  // A connection and the thread that serves it.
  struct Slot {
    std::shared_ptr<HttpConnection> connection;
    std::shared_ptr<ThreadHandle> thread;
  };

  void AcceptNext();
  void OnAccepted(const std::shared_ptr<HttpConnection>& connection,
                  boost::system::error_code error);
  // Forgets the connections whose threads have ended; returns how many are still being served.
  std::size_t ReapFinished();

  const HttpCommandHandler handler;
  const HttpServerLimits limits;

  net::io_context listener_io;  // run only by the listener thread once started
  tcp::acceptor acceptor{listener_io};
  net::steady_timer retry_timer{listener_io};
  std::uint16_t local_port = 0;
  std::shared_ptr<ThreadHandle> listener;

  std::mutex slots_mutex;  // guards slots: the listener adds and reaps, the destructor closes
  std::list<Slot> slots;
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
  if (!error) state_->local_port = acceptor.local_endpoint(error).port();
  if (error) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    throw EIdCouldNotBindSocket(kCouldNotBindMessage);
  }
}

void HttpServer::Start() {
  if (state_->listener) return;
  state_->AcceptNext();
  state_->listener = StartThread([state = state_.get()] { state->listener_io.run(); });
}

std::uint16_t HttpServer::LocalPort() const {
  return state_->local_port;
}

void HttpServer::State::AcceptNext() {
  auto connection = std::make_shared<HttpConnection>(handler, limits);
  acceptor.async_accept(connection->Socket(), [this, connection](boost::system::error_code error) {
    OnAccepted(connection, error);
  });
}

void HttpServer::State::OnAccepted(const std::shared_ptr<HttpConnection>& connection,
                                   boost::system::error_code error) {
  if (error == net::error::operation_aborted || !acceptor.is_open()) return;
  if (!error) {
    if (ReapFinished() >= limits.max_connections) {
      connection->Refuse();
    } else {
      std::lock_guard lock(slots_mutex);
      try {
        slots.push_back(Slot{connection, StartThread([connection] { connection->Run(); })});
      } catch (const EThread&) {
        // No thread to be had: this connection is refused, the server goes on.
        connection->Refuse();
      }
    }
  }
  if (!error) {
    AcceptNext();
    return;
  }
  // A failed accept (a connection reset while queued, no file descriptors left) ends only that
  // connection; the server goes on after a pause, so that a lasting failure does not spin.
  retry_timer.expires_after(std::chrono::milliseconds(100));
  retry_timer.async_wait([this](boost::system::error_code wait_error) {
    if (!wait_error) AcceptNext();
  });
}

std::size_t HttpServer::State::ReapFinished() {
  std::lock_guard lock(slots_mutex);
  for (auto slot = slots.begin(); slot != slots.end();) {
    if (slot->thread->Ended()) {
      slot = slots.erase(slot);
    } else {
      ++slot;
    }
  }
  return slots.size();
}

HttpServer::~HttpServer() {
  // First no new connections: the listener ends and the acceptor is closed on this thread.
  state_->listener_io.stop();
  if (state_->listener) state_->listener->WaitFor();
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);

  // Then the open connections: closed, and their threads waited for. A handler that is still
  // running is waited for too; its owner must have woken whatever it waits on.
  std::list<State::Slot> slots;
  {
    std::lock_guard lock(state_->slots_mutex);
    slots.swap(state_->slots);
  }
  for (State::Slot& slot : slots) slot.connection->Close();
  for (State::Slot& slot : slots) slot.thread->WaitFor();
}

}  // namespace platform
