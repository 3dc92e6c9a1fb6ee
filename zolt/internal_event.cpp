#include "zolt/internal_event.h"

namespace zolt {

namespace {

// Made at first use; at program end its destructor is the unit's finalization.
struct TUnitVariable {
  std::shared_ptr<TInternalEvent> holder = std::make_shared<TInternalEvent>();
  ~TUnitVariable() { holder->Clear(); }
};

}  // namespace

std::shared_ptr<TInternalEvent> TInternalEvent::Unit() {
  static TUnitVariable variable;
  return variable.holder;
}

}  // namespace zolt
