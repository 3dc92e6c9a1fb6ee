// INTERNALEVENT: the unit's one wake-up event, through which a waiting command request learns that
// its answer has been handed over. Each command request's turn puts a fresh one in (Renew) and
// waits on its own share; SetResponse sets the share of the turn that waits, Stop whatever the
// slot holds.
//
// A turn keeps a share of the event it made, so a renewal never frees an event under a waiter.
// The unit's finalization at program end only empties the slot, and every user holds a share of
// the slot itself, so a thread that outlives main still holds everything it touches.
#pragma once

#include <memory>

#include "platform/event_slot.h"

namespace httpd {

class TInternalEvent : public platform::EventSlot {
 public:
  // The unit's variable, shared by everyone who still needs it; empty before the first command.
  static std::shared_ptr<TInternalEvent> Unit();
};

}  // namespace httpd
