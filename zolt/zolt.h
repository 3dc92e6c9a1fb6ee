// TZolt: the worker that carries out one task against the S20 sockets and reports their replies.
//
// A worker made without a MAC address scans: it broadcasts "qa" at once and after every 1000 ms
// wait until it is stopped. A worker made with a MAC address broadcasts "qg" the same way until
// the socket answers, subscribes to it and then switches it through TurnOn/TurnOff.
//
// Threads:
//  - the creator's thread runs Create, sets Verbose and the events, then calls Start;
//  - the worker's own thread runs the send loop and, when it ends, releases the UDP components
//    (the receiver first, waiting for a running handler) and raises OnDestroy last;
//  - the receiver's listener thread decodes replies, sends the subscribe request and raises
//    every other event;
//  - Stop, TurnOn, TurnOff and Finished may be called from any thread.
//
// Ownership: Create hands out shared ownership; the running thread holds a share of its own, so
// no thread can use a freed worker. After OnDestroy the worker is an inert shell: Stop and the
// sends do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zolt {

class TZolt;

using TOnDiscoveredEvent = std::function<void(const std::string& IpAddress)>;
using TOnSubscribedEvent = std::function<void(const std::string& IpAddress)>;
using TOnControlledEvent = std::function<void(const std::string& IpAddress, std::int32_t State)>;
using TOnStateEvent = std::function<void(const std::string& IpAddress, std::int32_t State)>;
using TOnScannedEvent = std::function<void(const std::string& IpAddress,
                                           const std::string& MacAddress, std::int32_t State)>;
using TNotifyEvent = std::function<void(TZolt* Sender)>;

class TZolt {
 public:
  // Scan worker. Binds Port (its low 16 bits) on all IPv4 addresses; throws
  // platform::EIdCouldNotBindSocket, after which the port is free again.
  static std::shared_ptr<TZolt> Create(std::int32_t Port);
  // Discover worker for the socket with that MAC text (groups split at '-', ':', ',' and blanks,
  // each read as hexadecimal); throws platform::EConvertError for a group that is not.
  static std::shared_ptr<TZolt> Create(const std::string& MacAddress, std::int32_t Port);

  // --- Set by the creator after Create and before Start; read on the listener thread. ---
  bool Verbose = false;
  TOnDiscoveredEvent OnDiscovered;
  TOnSubscribedEvent OnSubscribed;
  TOnControlledEvent OnControlled;
  TOnStateEvent OnState;
  TOnScannedEvent OnScanned;
  TNotifyEvent OnDestroy;

  // Starts the worker's thread (once). Throws platform::EThread when it cannot be created.
  void Start();
  // Any thread, any number of times; the first call wakes the loop so that the thread ends.
  void Stop();
  // True once the loop has ended: the worker is freeing, or has freed, itself.
  bool Finished() const;
  // Blocks until the thread has ended, the components are released and OnDestroy has returned.
  // Returns at once for a worker that was never started. Never call it from a handler.
  void WaitFor() const;

  // Send operations; each sends one datagram and lets a socket failure pass to its caller.
  void Scan();
  void Discover();
  void Subscribe();
  void Control(std::int32_t State);
  void TurnOn();
  void TurnOff();

  // --- Read-only views, for the owner and for tests. ---
  std::string IpAddress() const;
  std::int32_t Port() const;

  ~TZolt();
  TZolt(const TZolt&) = delete;
  TZolt& operator=(const TZolt&) = delete;

 private:
  // Everything below is the implementation's own.
  struct Impl;
  explicit TZolt(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zolt
