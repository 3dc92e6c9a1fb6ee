#include "httpd/internal_event.h"

namespace httpd {

platform::EventSlot& InternalEvent() {
  static platform::EventSlot INTERNALEVENT;
  return INTERNALEVENT;
}

}  // namespace httpd
