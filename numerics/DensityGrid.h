#pragma once

#include <cstdint>

#include "numerics/Matrix.h"

namespace qv {

// A grid of n equally spaced points with one value per point and the covariance of
// those values, which the caller fills in place (for the graphs of fitted densities).
class CDensityGrid {
 public:
  // No points: count 0, start and range 0, three 1 x 1 zero matrices.
  CDensityGrid();
  virtual ~CDensityGrid() = default;

  // Stores the three values, reshapes points and values to n x 1 and covariance to
  // n x n (Matrix::Resize: contents kept within the old capacity) and sets point i to
  // start + i * range/(n - 1). A grid needs both ends: n below 2 throws QvException and
  // changes nothing.
  void Init(int n, double start, double range);

  int GetCount() const { return count; }
  Matrix& GetPoints() { return points; }
  Matrix& GetValues() { return values; }
  Matrix& GetCovariance() { return covariance; }
  const Matrix& GetPoints() const { return points; }
  const Matrix& GetValues() const { return values; }
  const Matrix& GetCovariance() const { return covariance; }

 private:
  std::int32_t count = 0;
  double start = 0.0;
  double range = 0.0;
  Matrix points;
  Matrix values;
  Matrix covariance;
};

}  // namespace qv
