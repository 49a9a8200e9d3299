/*
 * Accumulates the weighted cross-products of a least-squares fit and solves for the coefficients.
 * Rows are split into chunks with their own moments, which are then added into one total. The
 * summing stages fill the upper triangle of X'WX, so Complete has to run before the matrix is
 * handed to the solver.
 */
#include "procedures/common/WeightedMoments.h"

#include <cstddef>

#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"
#include "procedures/common/ChunkedPass.h"

namespace qv {

// Sizes and zeroes the sums; it must run before AddRows or Add, which take their extents from k
// and the vector sizes. Add also expects both sides to have been reset to the same k.
void WeightedMoments::Reset(int regressors) {
  k = regressors;
  records = 0;
  weight = sumWy = sumWyy = 0.0;
  const auto uk = static_cast<std::size_t>(k);
  xwx.assign(uk * uk, 0.0);
  xwy.assign(uk, 0.0);
  sumWx.assign(uk, 0.0);
}

namespace {

// The per-row sums of AddRows over plain arrays that do not overlap, so that the sums
// stay in registers and the inner loops can be vectorised.
void AddRowMoments(int k, double w, double y, const double* __restrict x, double* __restrict a,
                   double* __restrict c, double* __restrict s) {
  const double wy = w * y;
  for (int i = 0; i < k; ++i) {
    const double wx = w * x[i];
    double* __restrict ai = a + static_cast<std::ptrdiff_t>(i) * k;
    // Starting at the diagonal skips entries that symmetry supplies later.
    for (int j = i; j < k; ++j) ai[j] += wx * x[j];
    c[i] += wy * x[i];
    s[i] += wx;
  }
}

}  // namespace

void WeightedMoments::AddRows(const GatheredRecords& gathered, const RegressionLayout& layout, std::int64_t first,
                              std::int64_t last) {
  std::vector<double> x(static_cast<std::size_t>(k));
  double* xv = x.data();
  const double* weights = gathered.weight.data();
  double w = 0.0;
  double wy = 0.0;
  double wyy = 0.0;
  for (std::int64_t r = first; r < last; ++r) {
    const double* row = gathered.Row(r);
    const double wr = weights[static_cast<std::size_t>(r)];
    const double y = row[0];
    layout.Regressors(row, xv);
    AddRowMoments(k, wr, y, xv, xwx.data(), xwy.data(), sumWx.data());
    wy += wr * y;
    wyy += wr * y * y;
    w += wr;
  }
  // The scalar sums are added to the members, not assigned, so AddRows can be called again for
  // further ranges.
  sumWy += wy;
  sumWyy += wyy;
  weight += w;
  records += last - first;
}

void WeightedMoments::Add(const WeightedMoments& other) {
  records += other.records;
  weight += other.weight;
  sumWy += other.sumWy;
  sumWyy += other.sumWyy;
  for (std::size_t i = 0; i < xwx.size(); ++i) xwx[i] += other.xwx[i];
  for (std::size_t i = 0; i < xwy.size(); ++i) {
    xwy[i] += other.xwy[i];
    sumWx[i] += other.sumWx[i];
  }
}

void WeightedMoments::Complete() {
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < i; ++j) {
      xwx[static_cast<std::size_t>(i * k + j)] = xwx[static_cast<std::size_t>(j * k + i)];
    }
  }
}

WeightedMoments SumWeightedMoments(const GatheredRecords& gathered, const RegressionLayout& layout, int threads) {
  const std::int64_t chunks = ChunkCount(gathered.rowCount);
  // One part per chunk means that no two chunks write to the same sums. The chunk count depends on
  // the row count and not on the threads, so rounding does not change with the thread count.
  std::vector<WeightedMoments> parts(static_cast<std::size_t>(chunks));
  ForEachChunk(gathered.rowCount, 0, chunks, threads, [&](std::int64_t c, std::int64_t first, std::int64_t last) {
    WeightedMoments& part = parts[static_cast<std::size_t>(c)];
    part.Reset(layout.regressors);
    part.AddRows(gathered, layout, first, last);
  });
  WeightedMoments total;
  total.Reset(layout.regressors);
  for (const WeightedMoments& part : parts) total.Add(part);
  total.Complete();
  return total;
}

// Expects completed moments, because the full matrix is copied, lower triangle included.
void SolveNormalEquations(const WeightedMoments& moments, Matrix& inverse, Matrix& b) {
  const int k = moments.k;
  Matrix a(k, k);
  Matrix c(k, 1);
  for (int i = 0; i < k; ++i) {
    c.At(i, 0) = moments.xwy[static_cast<std::size_t>(i)];
    for (int j = 0; j < k; ++j) a.At(i, j) = moments.xwx[static_cast<std::size_t>(i * k + j)];
  }
  inverse.Assign(a.Inverse(true));
  b.Assign(inverse.Multiply(c));
}

}  // namespace qv
