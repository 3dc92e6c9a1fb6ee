#include "platform/udp_client.h"

#include <mutex>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/errc.hpp>
#include <boost/system/system_error.hpp>

#include "platform/exception.h"
#include "platform/port_bits.h"

namespace platform {

namespace asio = boost::asio;
using asio::ip::udp;

struct UdpClient::Impl {
  // Guards the socket: its lazy creation and every send, so that the broadcast permission of
  // one send is never seen by another.
  mutable std::mutex mutex;
  asio::io_context io;  // only carries the socket; nothing runs on it
  std::optional<udp::socket> socket;

  udp::socket& SocketLocked() {
    if (!socket) {
      udp::socket made(io);
      made.open(udp::v4());
      made.bind(udp::endpoint(asio::ip::address_v4::any(), 0));
      socket.emplace(std::move(made));
    }
    return *socket;
  }

  udp::endpoint Resolve(const std::string& host, std::uint16_t port) {
    if (host.empty()) {
      // An empty host must not fall back to the resolver's default (loopback).
      throw boost::system::system_error(
          boost::system::errc::make_error_code(boost::system::errc::destination_address_required));
    }
    boost::system::error_code error;
    const auto address = asio::ip::make_address_v4(host, error);
    if (!error) return udp::endpoint(address, port);
    udp::resolver resolver(io);
    const auto results = resolver.resolve(udp::v4(), host, std::to_string(port));
    return *results.begin();
  }
};

namespace {

template <typename Action>
void Translated(Action&& action) {
  try {
    action();
  } catch (const boost::system::system_error& error) {
    throw EIdSocketError(error.code().message());
  }
}

}  // namespace

UdpClient::UdpClient() : impl_(std::make_unique<Impl>()) {}

UdpClient::~UdpClient() = default;

void UdpClient::Broadcast(std::span<const std::uint8_t> bytes, std::int32_t port) {
  std::lock_guard lock(impl_->mutex);
  Translated([&] {
    udp::socket& socket = impl_->SocketLocked();
    socket.set_option(asio::socket_base::broadcast(true));
    boost::system::error_code send_error;
    socket.send_to(asio::buffer(bytes.data(), bytes.size()),
                   udp::endpoint(asio::ip::address_v4::broadcast(), LowPortBits(port)), 0,
                   send_error);
    // Back to the default whatever the send gave, so that only broadcasts may broadcast.
    socket.set_option(asio::socket_base::broadcast(false));
    if (send_error) throw boost::system::system_error(send_error);
  });
}

void UdpClient::Send(const std::string& host, std::int32_t port,
                     std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(impl_->mutex);
  Translated([&] {
    const udp::endpoint destination = impl_->Resolve(host, LowPortBits(port));
    impl_->SocketLocked().send_to(asio::buffer(bytes.data(), bytes.size()), destination);
  });
}

std::uint16_t UdpClient::LocalPort() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->socket) return 0;
  boost::system::error_code error;
  const auto endpoint = impl_->socket->local_endpoint(error);
  return error ? 0 : endpoint.port();
}

}  // namespace platform
