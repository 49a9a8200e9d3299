#pragma once

#include <vector>

#include "numerics/Matrix.h"

namespace qv {

class IRTPriorList;

// An item's parameters split into fixed and free ones, and the vectors and matrices its
// M-step works on (all over the free parameters, in ascending parameter order).
class IRTParameterSet {
 public:
  // Builds the maps from the priors (one per parameter, a fixed prior making a fixed
  // parameter), sizes the matrices and takes each parameter's value from its prior.
  void SetUp(const IRTPriorList& priors);
  void Clear();
  bool IsSetUp() const { return setUp_; }

  // Throws QvException before SetUp.
  bool IsFixed(int i) const;
  double GetValue(int i) const;
  // Throws QvException before SetUp or for i outside the parameters.
  void SetValue(int i, double x);

  // -1 before SetUp.
  int GetFreeCount() const { return freeCount_; }
  int GetFixedCount() const { return fixedCount_; }
  int GetCount() const { return totalCount_; }
  // The position of parameter i among the free (fixed) parameters, -1 when fixed (free).
  int GetFreePosition(int i) const { return freePositions_[static_cast<std::size_t>(i)]; }
  int GetFixedPosition(int i) const { return fixedPositions_[static_cast<std::size_t>(i)]; }

  Matrix& GetFreeValues() { return freeValues_; }
  const Matrix& GetFreeValues() const { return freeValues_; }
  const Matrix& GetSavedValues() const { return savedValues_; }
  Matrix& GetGradient() { return gradient_; }
  Matrix& GetInformation() { return information_; }
  Matrix& GetStep() { return step_; }

  void SaveValues() { savedValues_.Assign(freeValues_); }
  void RestoreValues() { freeValues_.Assign(savedValues_); }

 private:
  std::vector<int> fixedPositions_;
  std::vector<int> freePositions_;
  bool setUp_ = false;
  int fixedCount_ = -1;
  int freeCount_ = -1;
  int totalCount_ = -1;
  Matrix fixedValues_;
  Matrix freeValues_;
  Matrix savedValues_;
  Matrix information_;
  Matrix gradient_;
  Matrix step_;
};

}  // namespace qv
