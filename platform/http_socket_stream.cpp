/*
 * Carries out the stream's reads and writes with non-blocking socket calls, falling back to a
 * poll() bounded by the deadline whenever a call would block. Read, WriteAll and WaitWritable all
 * wait through WaitUntilReady, which checks closing_ and the deadline before each poll. Close()
 * from another thread only sets closing_ and shuts the socket down, so a blocked poll wakes and
 * the next check of closing_ ends the operation. The descriptor is closed only by ShutdownAndClose
 * or the destructor.
 */
#include "platform/http_socket_stream.h"

#include <algorithm>
#include <cerrno>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

boost::system::error_code SystemError(int number) {
  return {number, boost::system::system_category()};
}

}  // namespace

HttpSocketStream::~HttpSocketStream() {
  if (socket_ >= 0) ::close(socket_);
}

void HttpSocketStream::Attach(int socket) {
  std::lock_guard lock(mutex_);
  socket_ = socket;
  // Cleared here, so a Close() aimed at the previous connection does not abort this one.
  closing_.store(false, std::memory_order_release);
}

int HttpSocketStream::Detach() {
  std::lock_guard lock(mutex_);
  const int socket = socket_;
  socket_ = -1;
  return socket;
}

void HttpSocketStream::ShutdownAndClose() {
  std::lock_guard lock(mutex_);
  if (socket_ < 0) return;
  ::shutdown(socket_, SHUT_RDWR);
  ::close(socket_);
  socket_ = -1;
}

void HttpSocketStream::ShutdownSend() {
  ::shutdown(socket_, SHUT_WR);
}

void HttpSocketStream::Close() {
  std::lock_guard lock(mutex_);
  closing_.store(true, std::memory_order_release);
  // Wakes a poll() or read in progress on the connection thread; the descriptor stays its own.
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void HttpSocketStream::ExpiresAfter(std::chrono::milliseconds timeout) {
  deadline_ = std::chrono::steady_clock::now() + timeout;
}

bool HttpSocketStream::WaitUntilReady(short events, boost::system::error_code& error) const {
  for (;;) {
    if (closing_.load(std::memory_order_acquire)) {
      error = boost::asio::error::operation_aborted;
      return false;
    }
    // The deadline is measured again on every round, so after EINTR or a poll that ran out at its
    // 60-second cap the wait goes on only for the time still left.
    const auto left = deadline_ - std::chrono::steady_clock::now();
    if (left <= left.zero()) {
      error = boost::beast::error::timeout;
      return false;
    }
    // Rounded up, so that a wait never ends just before the deadline and spins.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd entry{socket_, events, 0};
    // poll takes an int of milliseconds, so a long wait runs in capped rounds: 150 000 ms left
    // gives waits of 60 000, 60 000 and 30 000.
    const int ready =
        ::poll(&entry, 1, static_cast<int>(std::min<long long>(milliseconds, 60'000)));
    // Also true for POLLERR or POLLHUP, which poll reports whatever events asked for; the
    // following recvmsg or send then returns the error or end of file.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) {
      error = SystemError(errno);
      return false;
    }
  }
}

std::size_t HttpSocketStream::Read(Vectors& vectors, std::size_t count,
                                   boost::system::error_code& error) {
  error = {};
  // A sequence with no non-empty piece reads nothing and reports no error, as a read of an empty
  // buffer must.
  if (count == 0) return 0;
  msghdr message{};
  message.msg_iov = vectors.data();
  message.msg_iovlen = count;
  for (;;) {
    if (closing_.load(std::memory_order_acquire)) {
      error = boost::asio::error::operation_aborted;
      return 0;
    }
    // Tried first without waiting: a request has mostly arrived by the time it is read.
    const ssize_t got = ::recvmsg(socket_, &message, MSG_DONTWAIT);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) {
      error = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = SystemError(errno);
      return 0;
    }
    if (!WaitUntilReady(POLLIN, error)) return 0;
  }
}

bool HttpSocketStream::WaitWritable(boost::system::error_code& error) const {
  error = {};
  return WaitUntilReady(POLLOUT, error);
}

void HttpSocketStream::WriteAll(std::string_view bytes, bool more_follows,
                                boost::system::error_code& error) {
  error = {};
  // MSG_NOSIGNAL makes a send to a client that has gone fail with EPIPE instead of raising
  // SIGPIPE.
  const int flags = MSG_DONTWAIT | MSG_NOSIGNAL | (more_follows ? MSG_MORE : 0);
  while (!bytes.empty()) {
    if (closing_.load(std::memory_order_acquire)) {
      error = boost::asio::error::operation_aborted;
      return;
    }
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), flags);
    if (sent >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = SystemError(errno);
      return;
    }
    if (!WaitUntilReady(POLLOUT, error)) return;
  }
}

}  // namespace platform
