/*
 * Hands out the unit's one shared event slot, made at first use.
 */
#include "httpd/internal_event.h"

namespace httpd {

std::shared_ptr<TInternalEvent> TInternalEvent::Unit() {
  return platform::UnitEventSlot<TInternalEvent>();
}

}  // namespace httpd
