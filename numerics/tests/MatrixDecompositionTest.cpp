// Inverses and decompositions of Matrix, checked against hand-worked cases and against
// R's solve, chol, eigen, cov2cor and MASS::ginv (values made by
// tests/reference/matrix_reference.R and stored under testdata/reference/).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numerics/Exceptions.h"
#include "numerics/Matrix.h"
#include "numerics/tests/MatrixTestSupport.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::Identity;
using test::MakeMatrix;
using test::MatricesNear;
using test::MatrixFromTable;
using test::MaxAbsDifference;
using test::ThrowsMatrixError;
namespace tol = test::tol;

// Bounds on residuals that should be zero: max |A A^-1 - I| for an inverse, and
// max |V D V' - S| for an eigen decomposition.
constexpr double kMaxInverseResidual = 1e-9;
// Also the bound for the orthogonality of eigenvectors and for the defining identities of the
// generalized inverse.
constexpr double kMaxRebuildResidual = 1e-10;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows come back as stored; callers assert the row count before they slice the table into blocks,
// so a short table stops the test instead of being indexed past its end.
std::vector<std::vector<double>> Reference(const std::string& name) {
  return test::ReadReferenceTable(test::TestDataPath("reference/" + name));
}

// max |A X - I|.
double InverseResidual(const Matrix& a, const Matrix& inverse) {
  // Works on a copy, since the argument is const. Checking one side is enough: for square matrices
  // a right inverse is also a left inverse.
  Matrix left(a);
  return MaxAbsDifference(left.Multiply(inverse), Identity(a.GetRowCount()));
}

// Both inverse paths: Cholesky (Inverse(true) on a positive-definite matrix takes it)
// and Gauss-Jordan.
struct InversePath {
  const char* name;
  // A request, not a guarantee: Inverse(true) goes over to Gauss-Jordan when the matrix is not
  // positive definite.
  bool useCholesky;
};
constexpr InversePath kBothPaths[] = {{"Cholesky", true}, {"Gauss-Jordan", false}};

// ---- Hand-worked inverses ----------------------------------------------------------------

TEST(MatrixDecomposition, HandWorkedInverses) {
  struct Case {
    const char* name;
    // Not const, because Inverse keeps its result in a temporary that belongs to this matrix.
    Matrix a;
    Matrix inverse;
    bool useCholesky;
  };
  std::vector<Case> cases;
  // Running the symmetric cases with both settings holds the two methods to the same answers.
  for (bool useCholesky : {true, false}) {
    // The determinant is 4 * 3 - 2 * 2 = 8, so the inverse is [[3, -2], [-2, 4]] / 8.
    cases.push_back({"SPD 2 x 2", MakeMatrix(2, 2, {4, 2, 2, 3}),
                     MakeMatrix(2, 2, {0.375, -0.25, -0.25, 0.5}), useCholesky});
    cases.push_back({"1 x 1", MakeMatrix(1, 1, {4}), MakeMatrix(1, 1, {0.25}), useCholesky});
    cases.push_back({"diagonal", MakeMatrix(3, 3, {2, 0, 0, 0, 0.5, 0, 0, 0, 8}),
                     MakeMatrix(3, 3, {0.5, 0, 0, 0, 2, 0, 0, 0, 0.125}), useCholesky});
    // Indefinite: with Cholesky requested, the fallback to Gauss-Jordan gives it.
    cases.push_back({"indefinite 2 x 2", MakeMatrix(2, 2, {1, 2, 2, 1}),
                     MakeMatrix(2, 2, {-1.0 / 3, 2.0 / 3, 2.0 / 3, -1.0 / 3}), useCholesky});
  }
  // Gauss-Jordan only: not symmetric, or needing row interchanges.
  cases.push_back({"permutation", MakeMatrix(2, 2, {0, 1, 1, 0}), MakeMatrix(2, 2, {0, 1, 1, 0}),
                   false});
  // The determinant is 2 * 1 + 1 * 3 = 5, so the entries are cofactors over 5, such as 1 / 5 =
  // 0.2. The matrix is not symmetric, so a result with rows and columns swapped would not match.
  cases.push_back({"general 3 x 3", MakeMatrix(3, 3, {2, 0, 1, 1, 1, 0, 0, 3, 1}),
                   MakeMatrix(3, 3, {0.2, 0.6, -0.2, -0.2, 0.4, 0.2, 0.6, -1.2, 0.4}), false});
  // Elimination that took the pivots in their given order would divide by the 0 in the corner. As
  // a check on the expected values, row 0 times column 0 is 2 * 1 + 1 * (-1) = 1.
  cases.push_back({"zero in the first pivot position",
                   MakeMatrix(3, 3, {0, 2, 1, 1, 0, 0, 0, 1, 1}),
                   MakeMatrix(3, 3, {0, 1, 0, 1, 0, -1, -1, 0, 2}), false});
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.useCholesky ? " (Cholesky)" : " (Gauss-Jordan)"));
    // Taken before the call, so that a change made in place would be noticed.
    const Matrix original(c.a);
    EXPECT_TRUE(MatricesNear(c.a.Inverse(c.useCholesky), c.inverse, tol::kLinearAlgebra));
    EXPECT_TRUE(c.a.Equals(original));  // the inverse goes to the temporary
  }
}

TEST(MatrixDecomposition, InverseIsTheTemporary) {
  Matrix a = MakeMatrix(2, 2, {4, 2, 2, 3});
  Matrix& inverse = a.Inverse(true);
  // Inverse and Transpose return the same object inside a, so a later call on a replaces what an
  // earlier reference shows. After this line the reference holds the transpose; GaussJordan below
  // fills it with the inverse again, which is why the values are checked only then. Code that
  // needs a result for longer has to copy it.
  EXPECT_EQ(&inverse, &a.Transpose());
  EXPECT_EQ(a.GaussJordan(), 0);
  EXPECT_TRUE(MatricesNear(inverse, MakeMatrix(2, 2, {0.375, -0.25, -0.25, 0.5}),
                           tol::kLinearAlgebra));
}

TEST(MatrixDecomposition, CholeskyInverseOfTheHandWorkedCase) {
  Matrix a = MakeMatrix(2, 2, {4, 2, 2, 3});
  // Starts as false, so a true afterwards must have been set by the call.
  bool ok = false;
  EXPECT_TRUE(MatricesNear(a.CholeskyInverse(ok), MakeMatrix(2, 2, {0.375, -0.25, -0.25, 0.5}),
                           tol::kLinearAlgebra));
  EXPECT_TRUE(ok);
}

TEST(MatrixDecomposition, InvertTriangularOfAHandWorkedFactor) {
  // L = [[2, 0, 0], [1, 3, 0], [4, 5, 6]], its diagonal kept apart as Cholesky keeps it;
  // the upper triangle holds leftovers that must be cleared.
  Matrix l = MakeMatrix(3, 3, {99, 99, 99, 1, 99, 99, 4, 5, 99});
  // The pivots come from this column; the 99s on the diagonal of l must not be used.
  const Matrix diagonal = MakeMatrix(3, 1, {2, 3, 6});
  EXPECT_EQ(l.InvertTriangular(diagonal), 0);
  // Forward substitution gives entry (1, 0) as -1 / (2 * 3) = -1/6, and entry (2, 0) as -(4 * 1/2
  // + 5 * (-1/6)) / 6 = -7/36.
  EXPECT_TRUE(MatricesNear(
      l, MakeMatrix(3, 3, {0.5, 0, 0, -1.0 / 6, 1.0 / 3, 0, -7.0 / 36, -5.0 / 18, 1.0 / 6}),
      tol::kLinearAlgebra));
}

// ---- Failures -------------------------------------------------------------------------------

TEST(MatrixDecomposition, FailuresThrowTheirTextsAndCodes) {
  // Ends the texts that begin with GaussJ-; the other failures have a complete text of their own.
  const std::string notSupported = ": The data will not support estimation of this model";
  struct Case {
    const char* name;
    Matrix a;
    // Takes a non-const reference because the operations write to the matrix or to its temporary.
    std::function<void(Matrix&)> action;
    std::string text;
    int code;
  };
  const auto gaussJordan = [](Matrix& m) { m.GaussJordan(); };
  const auto inverse = [](Matrix& m) { m.Inverse(true); };
  const auto eigen = [](Matrix& m) {
    Matrix values;
    m.Eigen(values);
  };
  std::vector<Case> cases;
  // Row 1 is twice row 0, so elimination leaves exactly 0 for the second pivot: 4 - 2 * 2 = 0, or
  // 1 - 2 * 2 / 4 = 0 when it starts from the 4.
  cases.push_back({"singular, zero pivot", MakeMatrix(2, 2, {1, 2, 2, 4}), gaussJordan,
                   "GaussJ-Singular Matrix-2" + notSupported, 0});
  // Cholesky refuses this matrix first and Gauss-Jordan then fails as well, so the text that gets
  // out is that of the fallback.
  cases.push_back({"singular through Inverse(true)", MakeMatrix(2, 2, {1, 2, 2, 4}), inverse,
                   "GaussJ-Singular Matrix-2" + notSupported, 0});
  cases.push_back({"zero matrix", Matrix(3, 3), gaussJordan,
                   "GaussJ-Singular Matrix-2" + notSupported, 0});
  // NaN entries compare with nothing: no pivot at all on the first pass ...
  cases.push_back({"no pivot", MakeMatrix(1, 1, {kNaN}), gaussJordan,
                   "GaussJ-Negative Matrix-1" + notSupported, 2});
  // ... and, after a first pass that found one, the same column pivoted twice.
  cases.push_back({"column pivoted twice",
                   MakeMatrix(3, 3, {1, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}),
                   gaussJordan, "GaussJ-Singular Matrix-1" + notSupported, 4});
  cases.push_back({"Inverse of 2 x 3", Matrix(2, 3), inverse,
                   "We cannot invert a non-square matrix", 1});
  cases.push_back({"Inverse(false) of 3 x 2", Matrix(3, 2), [](Matrix& m) { m.Inverse(false); },
                   "We cannot invert a non-square matrix", 1});
  cases.push_back({"GaussJordan of 2 x 3", Matrix(2, 3), gaussJordan,
                   "We cannot invert a non-square matrix", 1});
  cases.push_back({"Cholesky of 2 x 3", Matrix(2, 3),
                   [](Matrix& m) {
                     Matrix d;
                     m.Cholesky(d);
                   },
                   "Cholesky Decomposition Requires a Square Matrix", 1});
  // The second pivot would be 1 - 2 * 2 = -3, which has no real square root. CholeskyInverse has
  // no fallback, so the exception reaches the caller, unlike with Inverse(true).
  cases.push_back({"Cholesky of an indefinite matrix", MakeMatrix(2, 2, {1, 2, 2, 1}),
                   [](Matrix& m) {
                     bool ok = true;
                     m.CholeskyInverse(ok);
                   },
                   "Cholesky Function encountered non positive definite matrix", 2});
  // A test for pivot <= 0 is false for NaN and would let it pass, so this case holds the check to
  // a form that also refuses NaN.
  cases.push_back({"Cholesky of a NaN matrix", MakeMatrix(1, 1, {kNaN}),
                   [](Matrix& m) {
                     Matrix d;
                     m.Cholesky(d);
                   },
                   "Cholesky Function encountered non positive definite matrix", 2});
  cases.push_back({"Eigen of 2 x 3", Matrix(2, 3), eigen, "tred2 Requires a Square Matrix", 1});
  // The generalized inverse is built on the eigen decomposition, so a matrix that is not square is
  // refused with the same text as in Eigen.
  cases.push_back({"GeneralizedInverse of 3 x 2", Matrix(3, 2),
                   [](Matrix& m) { m.GeneralizedInverse(); }, "tred2 Requires a Square Matrix", 1});
  // An off-diagonal NaN can never compare as negligible, so the iteration has to give up with an
  // error instead of going on without end.
  cases.push_back({"Eigen without convergence", MakeMatrix(2, 2, {1, kNaN, kNaN, 1}), eigen,
                   "tqli Cannot factor matrix", 4});
  const auto correlation = [](Matrix& m) { m.ToCorrelation(); };
  cases.push_back({"ToCorrelation of 2 x 3", Matrix(2, 3), correlation,
                   "Matrix not square. Cannot be a covariance matrix.", 1});
  // Scaling divides by the square root of the variance: 0 would divide by zero and -1 has no real
  // root. NaN and infinity are refused with the same text, although infinity is greater than 0.
  for (double variance : {0.0, -1.0, kNaN, std::numeric_limits<double>::infinity()}) {
    cases.push_back({"ToCorrelation with a bad variance", MakeMatrix(2, 2, {4, 1, 1, variance}),
                     correlation, "Variance not positive. Cannot be a covariance matrix.", 2});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case owns its matrix, so what one action does to its operand cannot reach the next
    // case.
    EXPECT_TRUE(ThrowsMatrixError([&] { c.action(c.a); }, c.text, c.code));
  }
}

TEST(MatrixDecomposition, CholeskyInverseClearsOkWhenItFails) {
  Matrix a = MakeMatrix(2, 2, {1, 2, 2, 1});
  // Starts as true, so the false seen below must have been stored before the exception left the
  // call.
  bool ok = true;
  EXPECT_THROW(a.CholeskyInverse(ok), CExceptionMatrix);
  EXPECT_FALSE(ok);
}

// ---- Against R: Cholesky factor and inverses of random SPD matrices -----------------------

class SpdReference : public testing::TestWithParam<int> {};

TEST_P(SpdReference, CholeskyFactorMatchesR) {
  const int n = GetParam();
  const auto table = Reference("matrix_spd_n" + std::to_string(n) + ".txt");
  // The table stacks three n x n blocks: the matrix, R's inverse and R's lower factor. For n = 5
  // that makes 15 rows, with the factor from row 10.
  ASSERT_EQ(table.size(), static_cast<std::size_t>(3 * n));
  const Matrix a = MatrixFromTable(table, 0, n);
  const Matrix rFactor = MatrixFromTable(table, 2 * n, n);  // t(chol(A)), lower triangular

  // Cholesky works in place, so it gets a copy and the input stays available for the comparison
  // below.
  Matrix factor(a);
  Matrix diagonal;
  EXPECT_EQ(factor.Cholesky(diagonal), 0);
  ASSERT_EQ(diagonal.GetRowCount(), n);
  for (int i = 0; i < n; ++i) {
    // The diagonal of the factor is returned apart from the matrix, so both outputs are needed to
    // put the full factor together.
    QV_EXPECT_NEAR(diagonal.At(i, 0), rFactor.At(i, i), tol::kDecomposition);
    for (int j = 0; j < n; ++j) {
      // Strictly lower: the factor's; diagonal and upper: the input's, untouched.
      const double expected = j < i ? rFactor.At(i, j) : a.At(i, j);
      QV_EXPECT_NEAR(factor.At(i, j), expected, tol::kDecomposition) << "(" << i << ", " << j << ")";
    }
  }
}

TEST_P(SpdReference, BothInversePathsMatchRSolve) {
  const int n = GetParam();
  const auto table = Reference("matrix_spd_n" + std::to_string(n) + ".txt");
  ASSERT_EQ(table.size(), static_cast<std::size_t>(3 * n));
  const Matrix a = MatrixFromTable(table, 0, n);
  const Matrix rInverse = MatrixFromTable(table, n, n);
  for (const auto& path : kBothPaths) {
    SCOPED_TRACE(path.name);
    Matrix work(a);
    // Copied out, because Inverse returns a reference to a temporary inside work.
    const Matrix inverse(work.Inverse(path.useCholesky));
    // The residual tests the inverse by its definition, over all entries and without relying on
    // R's values.
    EXPECT_LT(InverseResidual(a, inverse), kMaxInverseResidual);
    EXPECT_TRUE(MatricesNear(inverse, rInverse, tol::kDecomposition));
  }
  // Inverse(true) could reach the right answer through its fallback. CholeskyInverse throws
  // instead of falling back, so this call shows that the Cholesky method itself succeeds.
  Matrix work(a);
  bool ok = false;
  EXPECT_TRUE(MatricesNear(work.CholeskyInverse(ok), rInverse, tol::kDecomposition));
  EXPECT_TRUE(ok);
}

// The size becomes part of the table's file name, so a size added here needs a stored table of
// that name.
INSTANTIATE_TEST_SUITE_P(MatrixDecomposition, SpdReference, testing::Values(1, 5, 50));

// The 200 x 200 matrix is rebuilt from the formula the R script uses; its entries are
// exact sums, so the rebuilt matrix is R's matrix bit for bit.
Matrix Spd200() {
  const int n = 200;
  Matrix b(n, n);
  // Indices run from 1, as in R, because the formula uses their values; the subscripts below
  // subtract 1.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      // Rounding to multiples of 1/1024 absorbs last-digit differences between sine
      // implementations: 0.5004 becomes 512 / 1024 = 0.5. Products of two entries are then
      // multiples of 2^-20, and a sum of 200 of them fits a double without rounding.
      b.At(i - 1, j - 1) = std::nearbyint(1024 * std::sin(0.37 * i * j + i - 2 * j)) / 1024;
    }
  }
  Matrix a;
  a.SetOuterProduct(b);
  // A matrix times its own transpose has no negative eigenvalues; adding 1 to the diagonal lifts
  // them all to at least 1, so the matrix is positive definite and the Cholesky method applies.
  for (int i = 0; i < n; ++i) a.At(i, i) += 1.0;
  return a;
}

TEST(MatrixDecomposition, LargeSpdInverseByBothPathsMatchesRSolve) {
  const int n = 200;
  const auto table = Reference("matrix_spd_n200.txt");
  // Five rows stand in for the full inverse: check values of the matrix, the right-hand side b,
  // the solution, the diagonal of the inverse and its first row.
  ASSERT_EQ(table.size(), 5u);
  const Matrix a = Spd200();
  // Same matrix as R's: checked on its sum and three entries, exactly.
  double sum = 0.0;
  // The order of summation does not matter. The total stays below 201 * 40000, about 8 million, in
  // steps of 2^-20, which takes 43 of the 53 bits of a double.
  for (int k = 0; k < n * n; ++k) sum += a.Data()[k];
  EXPECT_EQ(sum, table[0][0]);
  EXPECT_EQ(a.At(0, 0), table[0][1]);
  EXPECT_EQ(a.At(199, 199), table[0][2]);
  EXPECT_EQ(a.At(36, 111), table[0][3]);

  Matrix b(n, 1);
  for (int i = 0; i < n; ++i) b.At(i, 0) = table[1][static_cast<std::size_t>(i)];
  for (const auto& path : kBothPaths) {
    SCOPED_TRACE(path.name);
    Matrix work(a);
    // Not const, since Multiply is called on it below.
    Matrix inverse(work.Inverse(path.useCholesky));
    EXPECT_LT(InverseResidual(a, inverse), kMaxInverseResidual);
    const Matrix x(inverse.Multiply(b));
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      // Three samples are compared with R: the solution, the diagonal and the first row. The
      // residual above covers the remaining entries.
      QV_EXPECT_NEAR(x.At(i, 0), table[2][k], tol::kDecomposition) << "solve(A, b)[" << i << "]";
      QV_EXPECT_NEAR(inverse.At(i, i), table[3][k], tol::kDecomposition) << "diagonal " << i;
      QV_EXPECT_NEAR(inverse.At(0, i), table[4][k], tol::kDecomposition) << "first row " << i;
    }
  }
}

TEST(MatrixDecomposition, IndefiniteMatrixFallsBackToGaussJordan) {
  const auto table = Reference("matrix_indefinite_n6.txt");
  ASSERT_EQ(table.size(), 12u);
  const Matrix s = MatrixFromTable(table, 0, 6);
  const Matrix rInverse = MatrixFromTable(table, 6, 6);

  Matrix work(s);
  EXPECT_TRUE(ThrowsMatrixError(
      [&] {
        bool ok = true;
        work.CholeskyInverse(ok);
      },
      "Cholesky Function encountered non positive definite matrix", 2));
  // Uses the object that has just thrown, so the refused factorisation must have left its entries
  // intact. The request for Cholesky is answered by Gauss-Jordan here.
  const Matrix inverse(work.Inverse(true));
  EXPECT_TRUE(MatricesNear(inverse, rInverse, tol::kDecomposition));
  EXPECT_LT(InverseResidual(s, inverse), kMaxInverseResidual);
  EXPECT_TRUE(work.Equals(s));
}

// ---- Eigen decomposition ------------------------------------------------------------------

// V D V' for eigenvectors V (columns) and eigenvalues on the diagonal of D.
Matrix Rebuild(const Matrix& vectors, const Matrix& values) {
  Matrix v(vectors);
  // The result is copied before the next call on v, which may reuse the storage that a returned
  // reference points to.
  Matrix vd(v.Multiply(values));
  Matrix vt(v.Transpose());
  return Matrix(vd.Multiply(vt));
}

TEST(MatrixDecomposition, EigenOfTheHandWorkedTwoByTwo) {
  Matrix a = MakeMatrix(2, 2, {2, 1, 1, 2});
  Matrix values;
  const Matrix vectors(a.Eigen(values));
  ASSERT_EQ(values.GetRowCount(), 2);
  ASSERT_EQ(values.GetColumnCount(), 2);
  EXPECT_EQ(values.At(0, 1), 0.0);
  EXPECT_EQ(values.At(1, 0), 0.0);
  // Eigenvalues 1 and 3 in whatever order the iterations leave them; the eigenvector in
  // column k belongs to eigenvalue k: (1, -1)/sqrt(2) for 1, (1, 1)/sqrt(2) for 3.
  const double lambda0 = values.At(0, 0);
  const double lambda1 = values.At(1, 1);
  // The smaller and the larger value are compared because the order of the eigenvalues is not
  // fixed.
  EXPECT_NEAR(std::min(lambda0, lambda1), 1.0, 1e-14);
  EXPECT_NEAR(std::max(lambda0, lambda1), 3.0, 1e-14);
  const double h = 1 / std::sqrt(2.0);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("column " + std::to_string(k));
    const double lambda = values.At(k, k);
    // An eigenvector is determined only up to its sign, so magnitudes are compared first and then
    // the sign of one component relative to the other.
    QV_EXPECT_NEAR(std::fabs(vectors.At(0, k)), h, tol::kLinearAlgebra);
    QV_EXPECT_NEAR(std::fabs(vectors.At(1, k)), h, tol::kLinearAlgebra);
    // The threshold 2 lies midway between the eigenvalues 1 and 3, so rounding cannot select the
    // wrong sign.
    const double sign = lambda < 2 ? -1.0 : 1.0;
    QV_EXPECT_NEAR(vectors.At(1, k), sign * vectors.At(0, k), tol::kLinearAlgebra);
  }
}

TEST(MatrixDecomposition, EigenOfRandomSymmetricMatchesR) {
  const int n = 50;
  const auto table = Reference("matrix_eigen_sym50.txt");
  // Fifty rows of the matrix, followed by one row with R's eigenvalues.
  ASSERT_EQ(table.size(), 51u);
  const Matrix s = MatrixFromTable(table, 0, n);
  std::vector<double> rValues = table[50];
  ASSERT_EQ(rValues.size(), 50u);

  Matrix work(s);
  Matrix values;
  const Matrix vectors(work.Eigen(values));
  EXPECT_TRUE(work.Equals(s));

  // Only the diagonal of the value matrix is set.
  std::vector<double> ours;
  for (int i = 0; i < n; ++i) {
    ours.push_back(values.At(i, i));
    for (int j = 0; j < n; ++j) {
      if (i != j) {
        EXPECT_EQ(values.At(i, j), 0.0);
      }
    }
  }
  // The two programs may order eigenvalues differently, so both lists are sorted. Sorting drops
  // the link between values and vectors, which the rebuild below checks.
  std::sort(ours.begin(), ours.end());
  std::sort(rValues.begin(), rValues.end());
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    QV_EXPECT_NEAR(ours[k], rValues[k], tol::kDecomposition) << "eigenvalue " << i;
  }

  // The product gives back S only if each column stands with its own eigenvalue; flipping the sign
  // of a column makes no difference.
  EXPECT_LT(MaxAbsDifference(Rebuild(vectors, values), s), kMaxRebuildResidual);
  // Transpose returns a reference into the unnamed copy, which is destroyed at the end of this
  // statement, so vt must be a matrix of its own.
  Matrix vt(Matrix(vectors).Transpose());
  EXPECT_LT(MaxAbsDifference(vt.Multiply(vectors), Identity(n)), kMaxRebuildResidual);
}

TEST(MatrixDecomposition, EigenOfEmptyAndOneByOne) {
  Matrix empty;
  // Starts as 3 x 3 to show that an empty input also empties the value matrix.
  Matrix values(3, 3);
  EXPECT_EQ(empty.Eigen(values).GetSize(), 0);
  EXPECT_EQ(values.GetSize(), 0);
  // For a single entry the eigenvalue is the entry itself, with its sign kept, and the eigenvector
  // is 1.
  Matrix one = MakeMatrix(1, 1, {-2.5});
  EXPECT_TRUE(MatricesNear(one.Eigen(values), MakeMatrix(1, 1, {1}), tol::kExact));
  EXPECT_TRUE(MatricesNear(values, MakeMatrix(1, 1, {-2.5}), tol::kExact));
}

// ---- Generalized inverse -------------------------------------------------------------------

TEST(MatrixDecomposition, GeneralizedInverseOfTheAllOnesMatrix) {
  // Eigenvalues 2 and (up to rounding) 0: the near-zero one must count as zero.
  Matrix a = MakeMatrix(2, 2, {1, 1, 1, 1});
  // Only the eigenvalue 2 with vector (1, 1)/sqrt(2) counts, which gives 1/2 * 1/2 = 0.25 in each
  // entry. Inverting a rounding residue near 1e-16 instead would swamp that with numbers near
  // 1e16.
  EXPECT_TRUE(MatricesNear(a.GeneralizedInverse(), MakeMatrix(2, 2, {0.25, 0.25, 0.25, 0.25}),
                           tol::kLinearAlgebra));
}

TEST(MatrixDecomposition, GeneralizedInverseOfASingularMatrixMatchesMassGinv) {
  const auto table = Reference("matrix_ginv_n6.txt");
  // Two 6 x 6 blocks: the singular matrix, then its generalized inverse from R.
  ASSERT_EQ(table.size(), 12u);
  const Matrix g = MatrixFromTable(table, 0, 6);
  const Matrix rGinv = MatrixFromTable(table, 6, 6);
  Matrix work(g);
  const Matrix ginv(work.GeneralizedInverse());
  EXPECT_TRUE(MatricesNear(ginv, rGinv, tol::kDecomposition));
  // The defining properties G A G = G and A G A = A, and symmetry.
  Matrix left(ginv);
  // The inner product is copied into a matrix of its own, which then serves as the left operand of
  // the second product.
  Matrix gag(Matrix(left.Multiply(g)).Multiply(ginv));
  EXPECT_LT(MaxAbsDifference(gag, ginv), kMaxRebuildResidual);
  Matrix a(g);
  Matrix aga(Matrix(a.Multiply(ginv)).Multiply(g));
  EXPECT_LT(MaxAbsDifference(aga, g), kMaxRebuildResidual);
  for (int i = 0; i < 6; ++i) {
    // The symmetry is expected bit for bit, not merely to within rounding.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(ginv.At(i, j), ginv.At(j, i));
  }
}

TEST(MatrixDecomposition, GeneralizedInverseOfANonSingularMatrixIsItsInverse) {
  const auto table = Reference("matrix_spd_n5.txt");
  ASSERT_EQ(table.size(), 15u);
  Matrix a = MatrixFromTable(table, 0, 5);
  // With full rank no eigenvalue may be dropped, so the result must equal the ordinary inverse in
  // rows 5 to 9. A cutoff set too high would fail here, and one set too low in the all-ones case.
  EXPECT_TRUE(MatricesNear(a.GeneralizedInverse(), MatrixFromTable(table, 5, 5),
                           tol::kDecomposition));
}

// ---- Correlation -------------------------------------------------------------------------------

TEST(MatrixDecomposition, CorrelationOfTheHandWorkedCovariance) {
  // Only the lower triangle is read: the 99 above the diagonal is ignored.
  Matrix s = MakeMatrix(2, 2, {4, 99, 2, 9});
  // The covariance 2 is divided by both standard deviations: 2 / (2 * 3) = 1/3. The result is
  // filled on both sides of the diagonal.
  EXPECT_TRUE(MatricesNear(s.ToCorrelation(), MakeMatrix(2, 2, {1, 1.0 / 3, 1.0 / 3, 1}),
                           tol::kLinearAlgebra));
}

TEST(MatrixDecomposition, CorrelationMatchesRCov2cor) {
  const auto table = Reference("matrix_cov2cor.txt");
  // Two 4 x 4 blocks: the covariance matrix, then its correlation matrix.
  ASSERT_EQ(table.size(), 8u);
  Matrix v = MatrixFromTable(table, 0, 4);
  EXPECT_TRUE(MatricesNear(v.ToCorrelation(), MatrixFromTable(table, 4, 4), tol::kLinearAlgebra));
}

}  // namespace
}  // namespace qv
