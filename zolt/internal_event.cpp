/*
 * Gives TInternalEvent its unit-wide slot by delegating to platform::UnitEventSlot.
 */
#include "zolt/internal_event.h"

namespace zolt {

std::shared_ptr<TInternalEvent> TInternalEvent::Unit() {
  return platform::UnitEventSlot<TInternalEvent>();
}

}  // namespace zolt
