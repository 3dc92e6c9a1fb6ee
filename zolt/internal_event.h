// INTERNALEVENT: the unit's one event object, which the running worker's loop waits on and Stop
// sets. Create puts a fresh one in, the worker's end takes it out again (ReleaseIf).
//
// Each worker keeps a share of the event it made and waits on and sets only that one, so it can
// never wake, or free, another worker's. The unit's finalization at program end only empties the
// slot, and a worker holds a share of the slot itself, so a worker thread that outlives main
// still holds everything it touches.
#pragma once

#include <memory>

#include "platform/event_slot.h"

namespace zolt {

class TInternalEvent : public platform::EventSlot {
 public:
  // The unit's variable, shared by every worker that still needs it.
  static std::shared_ptr<TInternalEvent> Unit();
};

}  // namespace zolt
