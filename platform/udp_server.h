// The receiving side of UDP: a socket bound to one port on every local IPv4 address and a
// listener thread that hands each datagram to a read handler.
//
// Threads: the constructor runs on the creator's thread and starts the listener thread, which
// alone touches the socket from then on and runs the read handler, one datagram at a time.
//
// Each datagram comes with the moment it arrived, from the kernel's receive stamp: a datagram
// that waited in the receive queue while a handler ran keeps its own moment.
// Deactivate (and so the destructor) may run on any thread; on the listener thread itself (a
// handler that ends its owner) it cannot wait and lets the listener end on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform {

struct UdpPeer {
  std::string address;  // dotted-quad IPv4
  std::uint16_t port = 0;
  // When the datagram arrived, on the steady clock (see SteadyArrival).
  std::chrono::steady_clock::time_point arrival{};
};

// The kernel stamps a datagram on the system clock as it arrives; the listener turns the stamp
// into a steady moment as it reads the datagram: as long ago as the stamp is from system_now,
// counted back from steady_now (both read at that moment). So only a step of the system clock
// between the arrival and the read can mislead, not one between a request and its reply. A
// stamp from the future (the clock stepped back) counts as arriving when read.
std::chrono::steady_clock::time_point SteadyArrival(
    std::chrono::system_clock::time_point stamp, std::chrono::system_clock::time_point system_now,
    std::chrono::steady_clock::time_point steady_now);

// Gets exactly the bytes received (possibly none), their sender and their arrival. Whatever it
// throws is dropped, and the listener goes on with the next datagram.
using UdpReadHandler = std::function<void(std::span<const std::uint8_t> data, const UdpPeer& peer)>;

class UdpServer {
 public:
  // Binds port on 0.0.0.0 with SO_REUSEADDR (sockets that ask the same may share the port) and
  // receive stamps on, and starts listening. Any failure to set the socket up throws
  // EIdCouldNotBindSocket(kCouldNotBindMessage) and leaves the port free.
  UdpServer(std::uint16_t port, UdpReadHandler on_read);
  // Deactivates.
  ~UdpServer();
  UdpServer(const UdpServer&) = delete;
  UdpServer& operator=(const UdpServer&) = delete;

  // No datagram is handed over after this is called. Waits until the listener thread has ended,
  // a handler that is still running included, and closes the socket; the port is free when it
  // returns. Idempotent; not to be called on two threads at once.
  void Deactivate();

  // The bound port (useful when port 0 asked the system for one).
  std::uint16_t LocalPort() const;

 private:
  struct Listener;
  std::shared_ptr<Listener> listener_;  // shared with the listener thread
  std::uint16_t local_port_ = 0;
};

}  // namespace platform
