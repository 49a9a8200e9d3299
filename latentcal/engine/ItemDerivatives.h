#pragma once

#include <cstddef>
#include <vector>

#include "numerics/Matrix.h"

namespace qv {

class IRTTestSpec;

// The derivatives of every item's response probabilities at the quadrature points, in
// the form the standard errors use them: for item j, response code c (a category, or the
// category count K for an omission counted partially right) and point q, the gradient of
// ln P, ∂P/∂β ÷ P, and the second derivatives of P divided by P, ∂²P/∂β² ÷ P, both over
// the item's free parameters. Items are placed in the parameter vector in item order,
// each at its offset with its free parameters.
class ItemDerivatives {
 public:
  // Tabulates every item at its current parameters (its probability table must be
  // current).
  void Build(IRTTestSpec& spec, int pointCount);

  int GetItemCount() const { return static_cast<int>(offsets_.size()); }
  int GetPointCount() const { return pointCount_; }
  int GetOffset(int j) const { return offsets_[static_cast<std::size_t>(j)]; }
  int GetFreeCount(int j) const { return freeCounts_[static_cast<std::size_t>(j)]; }
  // The free item parameters of all items.
  int GetTotalFree() const { return totalFree_; }
  const double* Score(int j, int code, int q) const {
    return scores_.data() + scoreBases_[static_cast<std::size_t>(j)] +
           Cell(code, q) * static_cast<std::size_t>(GetFreeCount(j));
  }
  const double* Curvature(int j, int code, int q) const {
    const auto p = static_cast<std::size_t>(GetFreeCount(j));
    return curvatures_.data() + curvatureBases_[static_cast<std::size_t>(j)] + Cell(code, q) * p * p;
  }

 private:
  std::size_t Cell(int code, int q) const {
    return static_cast<std::size_t>(code) * static_cast<std::size_t>(pointCount_) + static_cast<std::size_t>(q);
  }

  int pointCount_ = 0;
  int totalFree_ = 0;
  std::vector<int> offsets_;
  std::vector<int> freeCounts_;
  std::vector<std::size_t> scoreBases_;
  std::vector<std::size_t> curvatureBases_;
  std::vector<double> scores_;
  std::vector<double> curvatures_;
};

// The rows of one record's matrix of second derivatives that belong to the population
// parameters (parameters offset .. offset + rows - 1 of the parameter vector), over all
// columns. A population structure writes its derivatives here by their places in the
// whole matrix; an entry between two population parameters is one element, an entry
// between a population and an item parameter stands for both of its mirror images.
class PopulationHessian {
 public:
  // rows x columns zeros for the population parameters from `offset` on.
  void Reset(int offset, int rows, int columns);
  int GetOffset() const { return offset_; }
  int GetRowCount() const { return rows_.GetRowCount(); }
  // Element (i, j) of the whole matrix, i or j (or both) a population parameter: stored
  // at (i, j) and at (j, i) where those are population rows.
  void Set(int i, int j, double value);
  double Get(int i, int j) const;
  const Matrix& GetRows() const { return rows_; }

 private:
  int offset_ = 0;
  Matrix rows_;
};

}  // namespace qv
