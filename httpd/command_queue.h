// The command requests of the server: one at a time, in arrival order, each with its own
// wake-up event and its own answer.
//
// A CommandTurn, one per command request, owns three rules: the request is served only once every
// command request that came earlier has ended (a ticket line: a plain mutex would let any waiter
// in next); its wait is ended only by its own event (a fresh INTERNALEVENT, so no earlier signal
// counts); and only a text handed over while it takes answers, from the start of its turn until
// TakeAnswer, is its answer. A text handed over at any other moment (before the first command,
// after a wait has ended, while the next request still waits for its turn) is nobody's and goes.
// So no request ever clears an answer, and a page or a refused request cannot touch one.
//
// Threads: connection threads take turns and wait; socket workers' listener threads hand answers
// over (HandOver); the server's destructor shuts the line (Shutdown).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "httpd/internal_event.h"
#include "platform/event.h"

namespace httpd {

class CommandTurn;

class CommandQueue {
 public:
  // SetResponse: the text becomes the answer of the turn that takes answers, and wakes it; with
  // no such turn it goes.
  void HandOver(const std::string& text);
  // Lets every request that waits for its turn go without one, and the one that waits for its
  // answer go at once; later requests get no turn either.
  void Shutdown();

 private:
  friend class CommandTurn;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t now_serving_ = 0;
  bool shut_down_ = false;
  CommandTurn* taking_answers_ = nullptr;  // the turn whose answer a hand-over becomes
  const std::shared_ptr<TInternalEvent> unit_event_ = TInternalEvent::Unit();
};

class CommandTurn {
 public:
  // Blocks until every command request that came earlier has ended; then the turn begins with a
  // fresh event and takes answers. Not granted once the queue has been shut down.
  explicit CommandTurn(CommandQueue& queue);
  // The turn ends: it takes no answer any more, and the next request in line goes.
  ~CommandTurn();
  CommandTurn(const CommandTurn&) = delete;
  CommandTurn& operator=(const CommandTurn&) = delete;

  bool Granted() const { return granted_; }
  // Waits at most wait_ms for an answer (not at all for 0, nor once the queue is shut down), then
  // stops taking answers and returns the text handed over since the turn began (empty if none).
  std::string TakeAnswer(std::uint64_t wait_ms);

 private:
  friend class CommandQueue;

  CommandQueue& queue_;
  bool granted_ = false;
  std::shared_ptr<platform::EventObject> event_;  // this turn's INTERNALEVENT
  std::string answer_;                            // under the queue's lock
};

}  // namespace httpd
