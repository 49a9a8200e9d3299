// The composite algebra against tests/reference/mml_composite_reference.R, which works
// the same combinations from stored component results with R's own matrix algebra, and
// against the hand-worked weights of a two-subtest composite.

#include <cmath>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "procedures/composite/MmlCompositeAlgebra.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

using composite::Outcome;

// Each row of the table comes back as its own vector, so rows can differ in length. The tests find
// their inputs and expected results by row position, which ties the row order of a table to the
// indices used below.
std::vector<std::vector<double>> Reference(const char* name) {
  return ReadReferenceTable(TestDataPath(std::string("procedures/mml-composite/") + name));
}

// Rows are stored row by row: with 4 columns, element (1, 2) is entry 1 * 4 + 2 = 6.
Matrix FromRow(const std::vector<double>& row, int rows, int cols) {
  EXPECT_EQ(row.size(), static_cast<std::size_t>(rows * cols));
  Matrix m(rows, cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) m.At(i, j) = row[static_cast<std::size_t>(i * cols + j)];
  return m;
}

// Gives the same matrix for every pair of cells by ignoring the two cell arguments.
class CommonCorrelation : public composite::CorrelationSource {
 public:
  explicit CommonCorrelation(const Matrix& r) : r_(r) {}
  double Correlation(int k, int l, int, int) const override { return r_.At(k, l); }

 private:
  // Held by reference, so the matrix must outlive this object.
  const Matrix& r_;
};

class CellCorrelations : public composite::CorrelationSource {
 public:
  explicit CellCorrelations(const std::vector<Matrix>& r) : r_(r) {}
  double Correlation(int k, int l, int a, int b) const override {
    // The mean of the two cells' entries. For a equal to b it reduces to that cell's own entry.
    return 0.5 * (r_[static_cast<std::size_t>(a)].At(k, l) + r_[static_cast<std::size_t>(b)].At(k, l));
  }

 private:
  const std::vector<Matrix>& r_;
};

TEST(MmlCompositeAlgebra, WeightsOfTheReportingScale) {
  // Weights 1 and 3, scales 10 and 20, locations 100 and 200: W = 4, S = 17.5, L = 175.
  const auto w = composite::ComposeWeights({1, 3}, {10, 20}, {100, 200});
  ASSERT_TRUE(w.usable);
  EXPECT_DOUBLE_EQ(w.scale, 17.5);
  EXPECT_DOUBLE_EQ(w.location, 175.0);
  // Each c is weight * scale / W, divided by S: 1 * 10 / 4 = 2.5 and 3 * 20 / 4 = 15. Their sum is
  // S itself, so the c add up to 1.
  EXPECT_DOUBLE_EQ(w.c[0], 2.5 / 17.5);
  EXPECT_DOUBLE_EQ(w.c[1], 15.0 / 17.5);
  // One subtest: the composite is the subtest on its own scale.
  const auto one = composite::ComposeWeights({2}, {10}, {50});
  EXPECT_DOUBLE_EQ(one.c[0], 1.0);
  EXPECT_DOUBLE_EQ(one.scale, 10.0);
  EXPECT_DOUBLE_EQ(one.location, 50.0);
  // These weights also sum to 0, and so do the scales in the next call, which would leave W or S
  // as a zero divisor.
  EXPECT_FALSE(composite::ComposeWeights({1, -1}, {1, 1}, {0, 0}).usable);
  EXPECT_FALSE(composite::ComposeWeights({1, 1}, {1, -1}, {0, 0}).usable);
}

TEST(MmlCompositeAlgebra, CommonResidualVarianceMatchesReference) {
  // Rows 0 to 2 hold weights, scales and locations, row 3 the component matrix, row 4 the
  // estimates and rows 5 to 7 one covariance matrix per component. The expected results start at
  // row 8.
  const auto ref = Reference("algebra_common.txt");
  // Each component carries one parameter more than there are cells. Passing cells to the combining
  // calls keeps the results to 3 estimates and a 3 by 3 covariance.
  const int n = 3, cells = 3, p = cells + 1;
  const auto w = composite::ComposeWeights(ref[0], ref[1], ref[2]);
  const Matrix r = FromRow(ref[3], n, n);
  const Matrix b = FromRow(ref[4], n, p);
  std::vector<Matrix> v;
  for (int k = 0; k < n; ++k) v.push_back(FromRow(ref[static_cast<std::size_t>(5 + k)], p, p));
  // The three c come first, then the composite scale and location.
  const auto& weights = ref[8];
  for (int k = 0; k < n; ++k) EXPECT_PRED_FORMAT3(AssertNear, w.c[static_cast<std::size_t>(k)], weights[static_cast<std::size_t>(k)], tol::kLinearAlgebra);
  EXPECT_PRED_FORMAT3(AssertNear, w.scale, weights[3], tol::kLinearAlgebra);
  EXPECT_PRED_FORMAT3(AssertNear, w.location, weights[4], tol::kLinearAlgebra);

  const auto theta = composite::CombineEstimates(w.c, b, cells);
  for (int a = 0; a < cells; ++a) EXPECT_PRED_FORMAT3(AssertNear, theta[static_cast<std::size_t>(a)], ref[9][static_cast<std::size_t>(a)], tol::kLinearAlgebra);
  double residual = 0.0;
  ASSERT_EQ(composite::CompositeResidualVariance(w.c, r, residual), Outcome::kOk);
  // The residual variance follows the three cell estimates in the same row.
  EXPECT_PRED_FORMAT3(AssertNear, residual, ref[9][3], tol::kLinearAlgebra);

  Matrix cov;
  ASSERT_EQ(composite::CombineCovariance(w.c, v, cells, CommonCorrelation(r), cov), Outcome::kOk);
  const Matrix expected = FromRow(ref[10], cells, cells);
  for (int a = 0; a < cells; ++a)
    for (int bb = 0; bb < cells; ++bb)
      EXPECT_PRED_FORMAT3(AssertNear, cov.At(a, bb), expected.At(a, bb), tol::kLinearAlgebra) << a << "," << bb;
}

TEST(MmlCompositeAlgebra, PerCellResidualsMatchReference) {
  // Rows 3 to 5 hold one matrix per cell, row 6 the estimates and rows 7 and 8 the covariances;
  // expected results start at row 9.
  const auto ref = Reference("algebra_sepvar.txt");
  const int n = 2, cells = 3, p = 2 * cells;
  const auto w = composite::ComposeWeights(ref[0], ref[1], ref[2]);
  std::vector<Matrix> rc;
  for (int a = 0; a < cells; ++a) rc.push_back(FromRow(ref[static_cast<std::size_t>(3 + a)], n, n));
  const Matrix b = FromRow(ref[6], n, p);
  std::vector<Matrix> v;
  for (int k = 0; k < n; ++k) v.push_back(FromRow(ref[static_cast<std::size_t>(7 + k)], p, p));
  EXPECT_PRED_FORMAT3(AssertNear, w.scale, ref[9][2], tol::kLinearAlgebra);
  const auto theta = composite::CombineEstimates(w.c, b, cells);
  for (int a = 0; a < cells; ++a) {
    EXPECT_PRED_FORMAT3(AssertNear, theta[static_cast<std::size_t>(a)], ref[10][static_cast<std::size_t>(a)], tol::kLinearAlgebra);
    double residual = 0.0;
    // A cell's residual variance uses that cell's matrix alone, while the covariance below also
    // needs values between cells, which CellCorrelations averages.
    ASSERT_EQ(composite::CompositeResidualVariance(w.c, rc[static_cast<std::size_t>(a)], residual), Outcome::kOk);
    EXPECT_PRED_FORMAT3(AssertNear, residual, ref[11][static_cast<std::size_t>(a)], tol::kLinearAlgebra);
  }
  Matrix cov;
  ASSERT_EQ(composite::CombineCovariance(w.c, v, cells, CellCorrelations(rc), cov), Outcome::kOk);
  const Matrix expected = FromRow(ref[12], cells, cells);
  for (int a = 0; a < cells; ++a)
    for (int bb = 0; bb < cells; ++bb)
      EXPECT_PRED_FORMAT3(AssertNear, cov.At(a, bb), expected.At(a, bb), tol::kLinearAlgebra) << a << "," << bb;
}

TEST(MmlCompositeAlgebra, RecordPosteriorsMatchReference) {
  const auto ref = Reference("posterior.txt");
  const int n = 3;
  const Matrix r = FromRow(ref[1], n, n);
  composite::CellPosterior cell;
  // Prepared once for the cell, then used for every record.
  ASSERT_TRUE(cell.Prepare(ref[0], r, ref[2]));
  // After three setup rows come all the inputs, then all the outputs in the same order. With 15
  // rows there are 6 records, and record 2 pairs row 5 with row 11.
  const std::size_t records = (ref.size() - 3) / 2;
  ASSERT_EQ(records, 6U);
  for (std::size_t i = 0; i < records; ++i) {
    const auto& in = ref[3 + i];
    const auto& out = ref[3 + records + i];
    double mean = 0.0, variance = 0.0;
    // An input row holds the n component means followed by their n variances.
    ASSERT_TRUE(cell.Combine(in.data(), in.data() + n, mean, variance)) << i;
    EXPECT_PRED_FORMAT3(AssertNear, mean, out[0], tol::kLinearAlgebra) << i;
    EXPECT_PRED_FORMAT3(AssertNear, variance, out[1], tol::kLinearAlgebra) << i;
  }
}

TEST(MmlCompositeAlgebra, UnestimatedCorrelationIsNeverAValue) {
  Matrix r(2, 2);
  r.At(0, 0) = 0.8;
  r.At(1, 1) = 0.6;
  // Both triangles get the marker, so the result does not depend on which one is read.
  r.At(0, 1) = r.At(1, 0) = composite::kNotEstimated;
  double residual = 0.0;
  EXPECT_EQ(composite::CompositeResidualVariance({0.5, 0.5}, r, residual), Outcome::kCorrelationMissing);
  // A refusal overwrites the output with the missing marker instead of leaving the initial 0.
  EXPECT_EQ(residual, composite::kMissing);
  // A component of weight 0 does not need its correlations.
  EXPECT_EQ(composite::CompositeResidualVariance({1.0, 0.0}, r, residual), Outcome::kOk);
  EXPECT_DOUBLE_EQ(residual, 0.8);
  std::vector<Matrix> v(2, Matrix(1, 1));
  v[0].At(0, 0) = 0.01;
  v[1].At(0, 0) = 0.02;
  Matrix cov;
  EXPECT_EQ(composite::CombineCovariance({0.5, 0.5}, v, 1, CommonCorrelation(r), cov), Outcome::kCorrelationMissing);
  composite::CellPosterior cell;
  EXPECT_FALSE(cell.Prepare({0.5, 0.5}, r, {0.0, 0.0}));
  double mean = 0.0, variance = 0.0;
  const double m[2] = {0.1, 0.2}, vv[2] = {0.3, 0.3};
  // A failed Prepare leaves the cell unusable, so Combine refuses too.
  EXPECT_FALSE(cell.Combine(m, vv, mean, variance));
}

TEST(MmlCompositeAlgebra, NonPositiveResidualVarianceIsRefused) {
  // Variances 1 and 4 with correlation -1 and weights 2/3, 1/3: c'Pc = 4/9 + 4/9 - 8/9 = 0.
  Matrix r(2, 2);
  r.At(0, 0) = 1.0;
  r.At(1, 1) = 4.0;
  // The diagonal holds variances but the off-diagonal holds correlations: -1 times the standard
  // deviations 1 and 2 gives the covariance -2 behind the -8/9.
  r.At(0, 1) = r.At(1, 0) = -1.0;
  double residual = 0.0;
  EXPECT_EQ(composite::CompositeResidualVariance({2.0 / 3.0, 1.0 / 3.0}, r, residual), Outcome::kNotPositive);
  EXPECT_EQ(residual, composite::kMissing);
  // A negative component variance (a failed component) is refused the same way.
  r.At(0, 1) = r.At(1, 0) = 0.0;
  // The weighted sum would still be positive, 0.25 * -3 + 0.25 * 4 = 0.25, so this case passes
  // only if each component's variance is checked, not just the total.
  r.At(0, 0) = -3.0;
  EXPECT_EQ(composite::CompositeResidualVariance({0.5, 0.5}, r, residual), Outcome::kNotPositive);
}

TEST(MmlCompositeAlgebra, SingleComponentPosteriorIsTheComponents) {
  // One component: the composite posterior is the component's own.
  Matrix r(1, 1);
  r.At(0, 0) = 0.7;
  composite::CellPosterior cell;
  // The 0.7 and 0.4 given here must cancel out of the result, which has to return the record's own
  // 0.9 and 0.25 up to rounding.
  ASSERT_TRUE(cell.Prepare({1.0}, r, {0.4}));
  const double m[1] = {0.9}, v[1] = {0.25};
  double mean = 0.0, variance = 0.0;
  ASSERT_TRUE(cell.Combine(m, v, mean, variance));
  EXPECT_NEAR(mean, 0.9, 1e-14);
  EXPECT_NEAR(variance, 0.25, 1e-14);
}

}  // namespace
}  // namespace qv::test
