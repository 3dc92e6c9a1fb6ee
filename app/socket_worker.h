// What the controller needs of a socket worker, so that it runs on the real one (zolt::TZolt,
// zolt_worker.h) or on a stand-in.
//
// A worker carries out one task: a scan worker broadcasts the scan request until it is stopped;
// a switching worker discovers the socket with its MAC address and then sends the control
// requests that its owner asks for. It raises its reply events on a thread of its own (the reply
// listener), and OnDestroy last, on its own thread, once it has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zolt/zolt.h"

namespace app {

class SocketWorker;

// The events a worker raises; one left empty is not raised. They are given at creation, so that
// they are in place before the worker can hear a reply.
struct WorkerEvents {
  zolt::TOnScannedEvent OnScanned;
  zolt::TOnDiscoveredEvent OnDiscovered;
  zolt::TOnControlledEvent OnControlled;
  // The last call a worker makes to its owner (Sender: the worker, or none once its owner has
  // let go of it).
  std::function<void(SocketWorker* Sender)> OnDestroy;
};

class SocketWorker {
 public:
  virtual ~SocketWorker() = default;

  // Starts the worker's thread (once).
  virtual void Start() = 0;
  // Any thread, any number of times: the worker ends promptly.
  virtual void Stop() = 0;
  // True once its loop has ended.
  virtual bool Finished() const = 0;
  // Blocks until it has ended and OnDestroy has returned; returns at once for a worker that was
  // never started. Never call it from one of its events.
  virtual void WaitFor() const = 0;
  // Send the control request with the state 1 or 0 to the socket it has discovered.
  virtual void TurnOn() = 0;
  virtual void TurnOff() = 0;
};

// Makes a worker with its events bound and Verbose copied in, not started: a scan worker for an
// empty MacAddress, else one that discovers that socket. Throws when it cannot be made (a MAC
// group that is not hexadecimal, a UDP port that cannot be bound).
using WorkerFactory = std::function<std::shared_ptr<SocketWorker>(
    const std::string& MacAddress, std::int32_t Port, WorkerEvents events, bool Verbose)>;

}  // namespace app
