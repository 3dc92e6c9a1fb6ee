#include "platform/udp_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>

#include "platform/exception.h"
#include "platform/thread.h"
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace platform {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// SO_TIMESTAMP (a struct timeval) rather than SO_TIMESTAMPNS: user-mode QEMU, which runs the
// 32-bit builds' tests, translates its control message for the emulated program.
void AskForReceiveStamps(udp::socket& socket) {
  const int on = 1;
  if (::setsockopt(socket.native_handle(), SOL_SOCKET, SO_TIMESTAMP, &on, sizeof(on)) != 0) {
    throw boost::system::system_error(errno, boost::system::system_category());
  }
}

// The SCM_TIMESTAMP stamp of a datagram just read, if it carries one.
std::optional<std::chrono::system_clock::time_point> ReceiveStamp(msghdr& message) {
  if ((message.msg_flags & MSG_CTRUNC) != 0) return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP) continue;
    if (c->cmsg_len < CMSG_LEN(sizeof(timeval))) return std::nullopt;
    timeval stamp{};
    std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stamp.tv_sec) + std::chrono::microseconds(stamp.tv_usec)));
  }
  return std::nullopt;
}

}  // namespace

std::chrono::steady_clock::time_point SteadyArrival(
    std::chrono::system_clock::time_point stamp, std::chrono::system_clock::time_point system_now,
    std::chrono::steady_clock::time_point steady_now) {
  const auto age = std::max(system_now - stamp, std::chrono::system_clock::duration::zero());
  return steady_now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
}

// Everything the listener thread uses. The thread holds a share, so the state outlives a
// UdpServer that is destroyed on the listener thread itself.
struct UdpServer::Listener {
  explicit Listener(UdpReadHandler handler) : on_read(std::move(handler)) {}

  // The largest UDP payload over IPv4.
  static constexpr std::size_t kMaxDatagram = 65536;

  asio::io_context io;
  udp::socket socket{io};  // the listener thread's alone once it runs
  UdpReadHandler on_read;  // fixed before the thread starts
  std::atomic<bool> stopping{false};
  std::array<std::uint8_t, kMaxDatagram> buffer{};
  // Room for the stamp and for whatever other control message the system adds.
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timeval)) + 64> control{};

  // Written by the constructor, waited for by Deactivate. The thread notes its own id before it
  // dispatches anything, so that a Deactivate from a read handler knows where it runs.
  std::shared_ptr<ThreadHandle> thread;
  std::atomic<std::thread::id> thread_id{};

  // Asio waits until a datagram is there; recvmsg reads it, with its receive stamp, which
  // Asio's own receive does not hand over.
  void Receive() {
    socket.async_wait(udp::socket::wait_read,
                      [this](const boost::system::error_code& error) { OnReadable(error); });
  }

  void OnReadable(const boost::system::error_code& error) {
    if (stopping || error == asio::error::operation_aborted) return;
    if (!error) ReadOne();
    if (!stopping) Receive();
  }

  void ReadOne() {
    sockaddr_in from{};
    iovec data{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t size = ::recvmsg(socket.native_handle(), &message, MSG_DONTWAIT);
    if (size < 0) return;  // nothing there after all, or a failure: wait for the next one
    const auto system_now = std::chrono::system_clock::now();
    const auto steady_now = std::chrono::steady_clock::now();
    // Without a stamp (not to be expected once they are asked for) a datagram counts as arriving
    // when it is read. The kernel itself stamps one with the moment it is read when it came in
    // while stamps were still being switched on.
    const auto stamp = ReceiveStamp(message);
    UdpPeer peer{asio::ip::address_v4(ntohl(from.sin_addr.s_addr)).to_string(),
                 ntohs(from.sin_port),
                 stamp ? SteadyArrival(*stamp, system_now, steady_now) : steady_now};
    try {
      on_read(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(size)), peer);
    } catch (...) {
      // A failing handler costs only its own datagram.
    }
  }

  void Run() {
    for (;;) {
      try {
        io.run();
        return;
      } catch (...) {
        // Nothing of ours throws out of a handler; keep listening if the library ever does.
      }
    }
  }
};

UdpServer::UdpServer(std::uint16_t port, UdpReadHandler on_read)
    : listener_(std::make_shared<Listener>(std::move(on_read))) {
  try {
    udp::socket& socket = listener_->socket;
    socket.open(udp::v4());
    AskForReceiveStamps(socket);
    socket.set_option(asio::socket_base::reuse_address(true));
    socket.bind(udp::endpoint(asio::ip::address_v4::any(), port));
    local_port_ = socket.local_endpoint().port();
  } catch (const boost::system::system_error&) {
    boost::system::error_code ignored;
    listener_->socket.close(ignored);  // the port is free again before the caller hears of it
    throw EIdCouldNotBindSocket(kCouldNotBindMessage);
  }
  listener_->Receive();
  // The thread's share keeps the state alive until the thread has ended.
  listener_->thread = StartThread([listener = listener_] {
    listener->thread_id = std::this_thread::get_id();
    listener->Run();
  });
}

UdpServer::~UdpServer() {
  Deactivate();
}

void UdpServer::Deactivate() {
  if (!listener_) return;
  std::shared_ptr<Listener> listener = std::move(listener_);
  listener->stopping = true;
  listener->io.stop();
  if (listener->thread_id.load() == std::this_thread::get_id()) {
    // Called from a read handler: the handler returns to a stopped loop, the thread ends, and
    // its share closes the socket.
    return;
  }
  listener->thread->WaitFor();
  boost::system::error_code ignored;
  listener->socket.close(ignored);  // the listener has ended: nobody else touches the socket
}

std::uint16_t UdpServer::LocalPort() const {
  return local_port_;
}

}  // namespace platform
