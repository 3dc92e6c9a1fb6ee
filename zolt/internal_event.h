// INTERNALEVENT: the unit's one event object, which the running worker's loop waits on and Stop
// sets. Create puts a fresh one in, the worker's end takes it out again.
//
// Each worker keeps a share of the event it made, and the variable holds a share too: a worker
// waits on and sets only its own event, so it can never wake, or free, another worker's; the
// event object is freed exactly once, when its last share goes. The variable itself sits behind
// a mutex, and the unit's finalization at program end only empties it, so a worker thread that
// outlives main still holds everything it touches.
#pragma once

#include <memory>
#include <mutex>

#include "platform/event.h"

namespace zolt {

class TInternalEvent {
 public:
  // The unit's variable, shared by every worker that still needs it.
  static std::shared_ptr<TInternalEvent> Unit();

  // Puts a new auto-reset, unsignalled event into the variable and returns it.
  std::shared_ptr<platform::EventObject> Renew();
  // Empties the variable if it still holds own.
  void Release(const std::shared_ptr<platform::EventObject>& own);
  // What the variable holds now (for tests).
  std::shared_ptr<platform::EventObject> Current() const;

  // The unit's finalization: empties the variable.
  void Finalize();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::EventObject> event_;
};

}  // namespace zolt
