// A plain POSIX UDP socket for the tests: it plays a socket (or a stranger) on loopback, sends
// raw datagrams and reads what the worker sends to it. Deliberately independent of the UDP
// components under test.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zolt_test {

using Bytes = std::vector<std::uint8_t>;

inline sockaddr_in AddressOf(const std::string& ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("bad address " + ip);
  }
  return address;
}

struct Received {
  Bytes bytes;
  std::string from_ip;
  std::uint16_t from_port = 0;
};

class LoopbackPeer {
 public:
  // Binds ip:port; with reuse, it may share the port with the worker's wildcard socket.
  LoopbackPeer(const std::string& ip, std::uint16_t port, bool reuse = true) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    const int on = 1;
    if (reuse) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    const sockaddr_in address = AddressOf(ip, port);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      const std::string why = std::strerror(errno);
      close(fd_);
      throw std::runtime_error("bind " + ip + ":" + std::to_string(port) + " failed: " + why);
    }
  }
  ~LoopbackPeer() { close(fd_); }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  void SendTo(const std::string& ip, std::uint16_t port, const Bytes& bytes) const {
    const sockaddr_in address = AddressOf(ip, port);
    if (sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
               sizeof(address)) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("sendto failed");
    }
  }

  // The next datagram, or nothing within timeout.
  std::optional<Received> Receive(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const {
    pollfd poll_fd{fd_, POLLIN, 0};
    if (poll(&poll_fd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    Received received;
    received.bytes.resize(65536);
    sockaddr_in from{};
    socklen_t from_size = sizeof(from);
    const ssize_t size = recvfrom(fd_, received.bytes.data(), received.bytes.size(), 0,
                                  reinterpret_cast<sockaddr*>(&from), &from_size);
    if (size < 0) return std::nullopt;
    received.bytes.resize(static_cast<std::size_t>(size));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    received.from_ip = text;
    received.from_port = ntohs(from.sin_port);
    return received;
  }

  int Fd() const { return fd_; }

  std::uint16_t LocalPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }

 private:
  int fd_ = -1;
};

// A port that nothing holds right now (the system's choice for a socket bound to port 0).
inline std::uint16_t FreePort() {
  return LoopbackPeer("0.0.0.0", 0, false).LocalPort();
}

// True when a socket that does not share its port can bind 0.0.0.0:port now.
inline bool PortIsFree(std::uint16_t port) {
  try {
    LoopbackPeer probe("0.0.0.0", port, false);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// The kernel stamps a datagram as it arrives only while some socket asks for stamps, and it
// switches that on a moment after the first one asks (a deferred work item); a datagram that
// comes before is stamped when it is read. Tests that rely on the moment of arrival hold one of
// these: it asks for stamps and returns once a probe datagram carries a stamp from before it
// was read, so stamps are taken on arrival until it goes.
class ArrivalStampsOn {
 public:
  ArrivalStampsOn() : probe_("127.0.0.1", 0, false) {
    const int on = 1;
    if (setsockopt(probe_.Fd(), SOL_SOCKET, SO_TIMESTAMP, &on, sizeof(on)) != 0) {
      throw std::runtime_error("SO_TIMESTAMP refused");
    }
    using namespace std::chrono_literals;
    for (int attempt = 0; attempt < 100; ++attempt) {
      probe_.SendTo("127.0.0.1", probe_.LocalPort(), {0});
      std::this_thread::sleep_for(20ms);
      if (ReadProbeAge() >= 10ms) return;
    }
    throw std::runtime_error("the kernel never stamped a datagram on arrival");
  }

 private:
  // How long before it was read the probe datagram was stamped (zero without a stamp).
  std::chrono::microseconds ReadProbeAge() const {
    std::uint8_t byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval)) + 64] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    if (recvmsg(probe_.Fd(), &message, MSG_DONTWAIT) < 0) return {};
    timeval now{};
    gettimeofday(&now, nullptr);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP) continue;
      timeval stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
      return std::chrono::seconds(now.tv_sec - stamp.tv_sec) +
             std::chrono::microseconds(now.tv_usec - stamp.tv_usec);
    }
    return {};
  }

  LoopbackPeer probe_;
};

// Bytes from hexadecimal text with blanks: "68 64 00 06".
inline Bytes Hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

}  // namespace zolt_test
