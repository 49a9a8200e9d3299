#pragma once

#include <string_view>

namespace qv {

class BitVector;
class CQuadrecord;
class IndexList;

// What the analysis database reads from a run's model specification when it sets up
// quadrature, marks the valid records and codes categories, and the marks it writes
// back. The specification of the estimation layer implements it, so the data layer
// needs none of that layer's headers.
class RunMarkingSpec {
 public:
  virtual ~RunMarkingSpec() = default;

  // Dependent variables first, then independents.
  virtual const IndexList& MarkingModelVariables() const = 0;
  virtual const IndexList& MarkingByVariables() const = 0;
  virtual const IndexList& MarkingReplicateWeights() const = 0;
  // Design variable indexes, -1 when not given.
  virtual int MarkingStrataVariable() const = 0;
  virtual int MarkingClusterVariable() const = 0;
  virtual int MarkingWeightVariable() const = 0;
  virtual bool MarkingNoConstant() const = 0;
  // 0 abort, 1 warn.
  virtual int MarkingTooFewCasesAction() const = 0;
  // The grids of the latent dimensions: the first serves dimension 0, every further one
  // dimension 1.
  virtual int MarkingQuadrecordCount() const = 0;
  virtual const CQuadrecord& MarkingQuadrecord(int i) const = 0;

  virtual BitVector& MarkingValidMarks() = 0;
  virtual BitVector& MarkingFilterMarks() = 0;
  virtual void MarkingSetSelectionText(std::string_view text) = 0;
};

}  // namespace qv
