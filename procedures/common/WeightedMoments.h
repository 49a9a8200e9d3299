#pragma once

#include <cstdint>
#include <vector>

#include "procedures/common/RegressionRow.h"

namespace qv {

class Matrix;
struct GatheredRecords;

// The weighted moments of a least-squares fit over gathered records: X'WX, X'Wy, Σ w x,
// Σ w y, Σ w y², W = Σ w and the record count, with x the regressors of the data row.
struct WeightedMoments {
  int k = 0;
  std::int64_t records = 0;
  double weight = 0.0;
  double sumWy = 0.0;
  double sumWyy = 0.0;
  std::vector<double> xwx;    // k x k, row-major; only the upper triangle until Complete
  std::vector<double> xwy;    // k
  std::vector<double> sumWx;  // k

  void Reset(int regressors);
  // Adds gathered rows [first, last) (dependent first, then the independents).
  void AddRows(const GatheredRecords& gathered, const RegressionLayout& layout, std::int64_t first,
               std::int64_t last);
  void Add(const WeightedMoments& other);
  // Copies the upper triangle of X'WX to the lower one.
  void Complete();
};

// The moments of every gathered row, summed in fixed chunks on up to `threads` threads
// and combined in chunk order, then completed.
WeightedMoments SumWeightedMoments(const GatheredRecords& gathered, const RegressionLayout& layout, int threads);

// b = (X'WX)^-1 X'Wy and the inverse itself (Cholesky first, Gauss-Jordan after it).
// Throws CExceptionMatrix when X'WX is singular (no records at all among the cases).
void SolveNormalEquations(const WeightedMoments& moments, Matrix& inverse, Matrix& b);

}  // namespace qv
