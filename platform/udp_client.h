// The sending side of UDP: one IPv4 socket, made at the first send and bound to every local
// address at a port that the system chooses, so every datagram leaves from that one port.
//
// Threads: any thread may send at any time; sends are serialised, and the socket is made exactly
// once even when the first two sends race. The destructor must not overlap a send.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

class UdpClient {
 public:
  UdpClient();
  ~UdpClient();
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  // One datagram to 255.255.255.255 at the low 16 bits of port. Broadcast permission is switched
  // on for this send only. Throws EIdSocketError with the system's message.
  void Broadcast(std::span<const std::uint8_t> bytes, std::int32_t port);
  // One datagram to host (dotted-quad IPv4, or a name that is resolved first) at the low 16 bits
  // of port. Throws EIdSocketError with the system's message.
  void Send(const std::string& host, std::int32_t port, std::span<const std::uint8_t> bytes);

  // The local port the datagrams leave from; 0 before the first send.
  std::uint16_t LocalPort() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
