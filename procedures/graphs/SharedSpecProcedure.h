#pragma once

#include <memory>
#include <utility>

#include "graphics/charts/GphModel.h"

namespace qv {

// A procedure built on the graph specification of the graphics procedure that owns it:
// the means charts and the density plots run an inner statistics procedure (and the means
// chart a chart) on their own specification, so that what the user sets in one sheet
// reaches all of them. Such a procedure holds the specification as its own, but never
// deletes it: the owner's specification is taken back from it before it goes.
struct SharedSpecDeleter {
  template <class Procedure>
  void operator()(Procedure* procedure) const {
    if (procedure == nullptr) return;
    (void)procedure->TakeSpec().release();
    delete procedure;
  }
};

template <class Procedure>
using SharedSpecProcedure = std::unique_ptr<Procedure, SharedSpecDeleter>;

// Builds a procedure on the owner's specification with `make`, which receives the
// specification as a unique pointer of type SpecPointer and returns the new procedure as
// a unique pointer. Null when the owner holds no specification.
//
// Every way out of a failed construction (the allocation inside make, or the
// procedure's constructor throwing after it took the specification) has deleted the
// specification by the time the exception arrives here; the owner then forgets it, so
// that it is not deleted twice, and the exception goes on.
template <class Procedure, class SpecPointer, class Make>
SharedSpecProcedure<Procedure> BuildOnSharedSpec(GphModel& owner, Make make) {
  GraphModelSpec* spec = owner.GetGraphSpec();
  if (spec == nullptr) return nullptr;
  try {
    return SharedSpecProcedure<Procedure>(make(SpecPointer(spec)).release());
  } catch (...) {
    (void)owner.TakeSpec().release();
    throw;
  }
}

}  // namespace qv
