/*
 * Turns the bit words a procedure fills in into entry counts, kind filters and yes/no answers,
 * without changing any field.
 */
#include "estimation/spec/ParamInputSpec.h"

namespace qv {

// The larger requirement wins when both bits are set: 0x180 gives 2.
int ParamInputSpec::RequiredEntries(std::uint32_t listWord) {
  if ((listWord & kListTwoRequired) != 0) return 2;
  if ((listWord & kListOneRequired) != 0) return 1;
  return 0;
}

// Tests-and-subtests is checked first, so 0x030 gives 48, not 32.
int ParamInputSpec::KindFilter(std::uint32_t listWord) {
  if ((listWord & kListTestsAndSubtests) != 0) return kFilterTestsAndSubtests;
  if ((listWord & kListSubtests) != 0) return kFilterSubtests;
  return kFilterVariables;
}

bool ParamInputSpec::NeedsAdvancedPage() const {
  return (DependentList & (kListTestsAndSubtests | kListSubtests)) != 0 ||
         (OptimizationSettings & 0x01) != 0;
}

// In the replicate word 0x80 is also kListOneRequired, so requiring a replicate entry requires a
// weight too.
bool ParamInputSpec::WeightRequired() const {
  return (DesignLists & kDesignRequired) != 0 || (ReplicateList & kDesignRequired) != 0;
}

}  // namespace qv
