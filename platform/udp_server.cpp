#include "platform/udp_server.h"

#include <array>
#include <atomic>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>

#include "platform/exception.h"
#include "platform/thread.h"

namespace platform {

namespace asio = boost::asio;
using asio::ip::udp;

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
  udp::endpoint sender;

  // Written by the constructor, waited for by Deactivate. The thread notes its own id before it
  // dispatches anything, so that a Deactivate from a read handler knows where it runs.
  std::shared_ptr<ThreadHandle> thread;
  std::atomic<std::thread::id> thread_id{};

  void Receive() {
    socket.async_receive_from(asio::buffer(buffer), sender,
                              [this](const boost::system::error_code& error, std::size_t size) {
                                OnReceived(error, size);
                              });
  }

  void OnReceived(const boost::system::error_code& error, std::size_t size) {
    if (stopping || error == asio::error::operation_aborted) return;
    if (!error) {
      try {
        on_read(std::span<const std::uint8_t>(buffer.data(), size),
                UdpPeer{sender.address().to_string(), sender.port()});
      } catch (...) {
        // A failing handler costs only its own datagram.
      }
    }
    if (!stopping) Receive();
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
