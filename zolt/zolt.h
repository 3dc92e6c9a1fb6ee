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
// sends do nothing (a send after the end is silently dropped, never an error).
// A worker that is never started releases its port when its last reference goes, after any
// handler still running has returned; OnDestroy is raised only by a worker whose thread ran.
//
// The listener dispatches from Create on: a datagram that comes before its event is assigned
// raises nothing (assign them before Start, which sends the first request).
// Never wait for the worker (WaitFor) from one of its handlers or from OnDestroy, nor while
// holding a lock that a handler or OnDestroy takes: its end waits for the listener thread.
//
// A control reply ("dc") raises OnControlled only when it comes from the address this worker's
// control requests go to, and only when it arrived (the kernel's receive stamp) after the first
// of them was sent there; re-sends to the same address keep that moment, a request to another
// address starts anew. Arrival, not dispatch, is what counts: while a handler pauses before the
// request (the controller's OnDiscovered does), replies wait in the receive queue and are
// dispatched only after the request has gone out. So a confirmation nobody asked for (a forged
// datagram, a late reply to an earlier worker, one that came during that pause) is no result.
// Its MAC and state byte are not compared; the sockets have no authentication to check.
//
// MAC text: groups past the sixth are checked like the others but not stored; a group whose
// value exceeds 32 bits is refused with the same EConvertError as a non-hexadecimal one.
// Port: the receiver binds its low 16 bits and the requests go to them, but only datagrams
// whose source port equals the whole number are taken, so a Port outside 0..65535 hears nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zolt {

class TZolt;

using TOnDiscoveredEvent = std::function<void(const std::string& IpAddress)>;
using TOnSubscribedEvent = std::function<void(const std::string& IpAddress)>;
using TOnControlledEvent = std::function<void(const std::string& IpAddress, std::int32_t State)>;
using TOnStateEvent = std::function<void(const std::string& IpAddress, std::int32_t State)>;
using TOnScannedEvent = std::function<void(const std::string& IpAddress,
                                           const std::string& MacAddress, std::int32_t State)>;
using TNotifyEvent = std::function<void(TZolt* Sender)>;

// An event field of the worker. The listener thread raises the events from the moment Create
// returns, while the creator is still assigning them, so the field guards its handler: an
// assignment and the listener's copy of it exclude each other, and the handler itself runs
// outside the guard. Assign a callable or nullptr; test and call it like the function it holds.
template <typename Handler>
class TEventField {
 public:
  TEventField() = default;
  TEventField(const TEventField&) = delete;
  TEventField& operator=(const TEventField&) = delete;

  template <typename Callable>
  requires std::is_constructible_v<Handler, Callable&&> TEventField& operator=(
      Callable&& callable) {
    Handler next(std::forward<Callable>(callable));
    {
      std::lock_guard lock(mutex_);
      std::swap(handler_, next);
    }
    return *this;  // the replaced handler goes here, outside the guard
  }

  Handler Get() const {
    std::lock_guard lock(mutex_);
    return handler_;
  }
  operator Handler() const { return Get(); }
  explicit operator bool() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
  }
  // Calls the handler if one is assigned.
  template <typename... Args>
  void operator()(Args&&... args) const {
    if (const Handler handler = Get()) handler(std::forward<Args>(args)...);
  }

 private:
  mutable std::mutex mutex_;
  Handler handler_;
};

class TZolt {
 public:
  // Scan worker. Binds Port (its low 16 bits) on all IPv4 addresses; throws
  // platform::EIdCouldNotBindSocket, after which the port is free again.
  static std::shared_ptr<TZolt> Create(std::int32_t Port);
  // Discover worker for the socket with that MAC text (groups split at '-', ':', ',' and blanks,
  // each read as hexadecimal); throws platform::EConvertError for a group that is not.
  static std::shared_ptr<TZolt> Create(const std::string& MacAddress, std::int32_t Port);

  // --- Set by the creator after Create and before Start; read on the listener thread (and
  // OnDestroy on the worker's thread). Safe to assign while the listener runs. ---
  std::atomic<bool> Verbose{false};
  TEventField<TOnDiscoveredEvent> OnDiscovered;
  TEventField<TOnSubscribedEvent> OnSubscribed;
  TEventField<TOnControlledEvent> OnControlled;
  TEventField<TOnStateEvent> OnState;
  TEventField<TOnScannedEvent> OnScanned;
  TEventField<TNotifyEvent> OnDestroy;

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
  // Only Create can make a key, so only Create can construct a worker (through make_shared).
  class TKey {
   public:
    explicit TKey() = default;
  };

 public:
  TZolt(TKey, std::unique_ptr<Impl> impl);

 private:
  // The loop of the worker's own thread, and what follows it there.
  void Execute();
  void SendRequest();
  void Destroy();
  // The listener thread's entry: the source-port filter, then the dispatch. Arrival: when the
  // datagram arrived, on the steady clock.
  void UDPServerUDPRead(std::span<const std::uint8_t> AData, const std::string& PeerIp,
                        std::uint16_t PeerPort, std::chrono::steady_clock::time_point Arrival);
  void ProcessReply(std::span<const std::uint8_t> AData, const std::string& PeerIp,
                    std::chrono::steady_clock::time_point Arrival);
  void BroadcastRequest(const std::vector<std::uint8_t>& bytes);
  void SendToSocket(const std::vector<std::uint8_t>& bytes);
  void SendTo(const std::string& host, const std::vector<std::uint8_t>& bytes);
  // True for a control reply from the address that this worker's last control request went to,
  // arrived after the first request to that address was sent.
  bool AnswersOurControl(const std::string& PeerIp,
                         std::chrono::steady_clock::time_point Arrival) const;
  // Releases the components and the event; the worker's end and the destructor both call it.
  void ReleaseComponents();

  std::unique_ptr<Impl> impl_;
};

}  // namespace zolt
