// A replaceable event object that several threads reach through one variable: one thread puts a
// fresh event in, others set or wait on whatever the variable holds.
//
// The variable holds a share of the event, and so does every taker, so replacing or emptying it
// never frees an event that a thread still waits on or is setting. Setting and replacing exclude
// each other, so nobody sets an event that is being taken out.
//
// Threads: any; every call is under the slot's own lock.
#pragma once

#include <memory>
#include <mutex>

#include "platform/event.h"

namespace platform {

class EventSlot {
 public:
  // Puts a new auto-reset, unsignalled event into the slot and returns it.
  std::shared_ptr<EventObject> Renew();
  // Sets the event the slot holds, if any.
  void Set();
  // What the slot holds now; empty before the first Renew and after Clear.
  std::shared_ptr<EventObject> Current() const;
  // Empties the slot if it still holds own (a later Renew's event stays).
  void ReleaseIf(const std::shared_ptr<EventObject>& own);
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<EventObject> event_;
};

// The one slot of a unit (Slot derives from EventSlot): made at first use and shared by everyone
// who still needs it. At program end it is only emptied (the unit's finalization), so a thread
// that outlives main still holds everything it touches.
template <typename Slot>
std::shared_ptr<Slot> UnitEventSlot() {
  struct UnitVariable {
    std::shared_ptr<Slot> holder = std::make_shared<Slot>();
    ~UnitVariable() { holder->Clear(); }
  };
  static UnitVariable variable;
  return variable.holder;
}

}  // namespace platform
