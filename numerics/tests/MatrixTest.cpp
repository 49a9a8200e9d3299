// Storage, shape and arithmetic of Matrix. Expected values are worked by hand (or by R,
// for the one random product) and never taken from this library's own output.

#include "numerics/Matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numerics/Exceptions.h"
#include "numerics/tests/MatrixTestSupport.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::MakeMatrix;
using test::MatricesNear;
using test::ThrowsFatal;
using test::ThrowsMatrixError;
namespace tol = test::tol;

// A quiet NaN compares unequal to everything, itself included. The Equals test relies on that to
// tell comparison by value from a shortcut that looks only at the address.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- Construction and lifetime ----------------------------------------------------------

TEST(Matrix, ShapingConstructorGivesZeros) {
  const Matrix m(2, 3);
  EXPECT_EQ(m.GetSize(), 6);
  EXPECT_EQ(m.GetRowCount(), 2);
  EXPECT_EQ(m.GetColumnCount(), 3);
  // Ownership is true for a matrix that allocated its own array. The borrowed-storage test at the
  // end shows the opposite case.
  EXPECT_TRUE(m.OwnsData());
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.At(i, j), 0.0);
  }
}

TEST(Matrix, EmptyAndImpossibleShapesGiveEmptyMatrices) {
  // A count that is negative, or an element count beyond what a 32-bit size can hold,
  // gives an empty matrix rather than an exception.
  for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{
           {-1, 3}, {3, -1}, {70000, 70000}, {std::numeric_limits<int>::max(), 2}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    // The products are 4,900,000,000 and 4,294,967,294, both above 2,147,483,647. Wrapped to 32
    // bits the first would be 605,032,704, a plausible positive size, so looking for a negative
    // product would not catch it. Resize treats the same 70000 x 70000 shape differently: it
    // throws.
    const Matrix m(rows, cols);
    EXPECT_EQ(m.GetSize(), 0);
    EXPECT_EQ(m.GetRowCount(), 0);
    EXPECT_EQ(m.GetColumnCount(), 0);
    EXPECT_EQ(m.Data(), nullptr);
  }
  const Matrix empty;
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_EQ(empty.Data(), nullptr);
}

TEST(Matrix, CopyIsIndependentAndMoveLeavesSourceEmpty) {
  Matrix a = MakeMatrix(2, 2, {1, 2, 3, 4});
  Matrix copy(a);
  // Writing through the copy shows that the two matrices do not share an array: a keeps its 1
  // while the copy reads 9.
  copy.At(0, 0) = 9;
  EXPECT_EQ(a.At(0, 0), 1);
  EXPECT_TRUE(copy.Equals(MakeMatrix(2, 2, {9, 2, 3, 4})));

  // The address has to be taken before the move, because a.Data() is null afterwards. Finding it
  // again in the new owner shows that the array was handed over and not copied.
  const double* storage = a.Data();
  Matrix moved(std::move(a));
  EXPECT_EQ(moved.Data(), storage);
  EXPECT_TRUE(moved.Equals(MakeMatrix(2, 2, {1, 2, 3, 4})));
  EXPECT_EQ(a.GetSize(), 0);  // NOLINT(bugprone-use-after-move): moved-from state is specified
  EXPECT_EQ(a.Data(), nullptr);

  // The target starts with an array of its own, so move assignment must give that up and adopt the
  // incoming one. The same storage has now passed from a to moved to target.
  Matrix target = MakeMatrix(1, 1, {5});
  target = std::move(moved);
  EXPECT_EQ(target.Data(), storage);
  EXPECT_EQ(moved.GetRowCount(), 0);  // NOLINT(bugprone-use-after-move)

  // Copy assignment is Assign: takes the other's shape and elements.
  Matrix assigned(3, 1);
  // The 3 x 1 destination must become 2 x 2, so this covers a change of both shape and element
  // count. The differing addresses below show that the elements were duplicated.
  assigned = target;
  EXPECT_TRUE(assigned.Equals(target));
  EXPECT_NE(assigned.Data(), target.Data());
}

// ---- Element-wise and scalar operators --------------------------------------------------

struct OperatorCase {
  const char* name;
  // Returns a reference so that the test can check which object holds the result. The lambdas
  // spell out their return type because deduction would drop the reference and yield a Matrix by
  // value.
  std::function<Matrix&(Matrix&, const Matrix&)> apply;
  // Elements of the 2 x 3 result in row order, the order MakeMatrix takes them.
  std::array<double, 6> expected;
};

TEST(Matrix, ElementWiseOperatorsWriteTheTemporaryAndLeaveOperandsAlone) {
  const Matrix a0 = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  // The values keep every result exact in binary, divisions included: 1/4 = 0.25, 2/-2 = -1, 3/0.5
  // = 6, 4/8 = 0.5, 5/10 = 0.5 and 6/-3 = -2. Replacement values such as 3 or 7 would bring
  // rounding into DivideElements.
  const Matrix b = MakeMatrix(2, 3, {4, -2, 0.5, 8, 10, -3});
  const std::vector<OperatorCase> cases = {
      {"AddScalar", [](Matrix& a, const Matrix&) -> Matrix& { return a.AddScalar(2.5); },
       {3.5, 4.5, 5.5, 6.5, 7.5, 8.5}},
      {"Add", [](Matrix& a, const Matrix& o) -> Matrix& { return a.Add(o); },
       {5, 0, 3.5, 12, 15, 3}},
      {"SubtractScalar", [](Matrix& a, const Matrix&) -> Matrix& { return a.SubtractScalar(1.5); },
       {-0.5, 0.5, 1.5, 2.5, 3.5, 4.5}},
      {"Subtract", [](Matrix& a, const Matrix& o) -> Matrix& { return a.Subtract(o); },
       {-3, 4, 2.5, -4, -5, 9}},
      {"MultiplyScalar", [](Matrix& a, const Matrix&) -> Matrix& { return a.MultiplyScalar(-2); },
       {-2, -4, -6, -8, -10, -12}},
      {"DivideScalar", [](Matrix& a, const Matrix&) -> Matrix& { return a.DivideScalar(4); },
       {0.25, 0.5, 0.75, 1, 1.25, 1.5}},
      {"DivideElements", [](Matrix& a, const Matrix& o) -> Matrix& { return a.DivideElements(o); },
       {0.25, -1, 6, 0.5, 0.5, -2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new copy, so an operator that wrongly changed its operand could not
    // spoil the cases after it.
    Matrix a(a0);
    Matrix& r = c.apply(a, b);
    // The result must be a separate object from the operand. It belongs to a, so r is good only
    // while a lives and until the next operator on a overwrites it.
    EXPECT_NE(&r, &a);
    EXPECT_TRUE(MatricesNear(r, MakeMatrix(2, 3, {c.expected[0], c.expected[1], c.expected[2],
                                                  c.expected[3], c.expected[4], c.expected[5]}),
                             tol::kExact));
    EXPECT_TRUE(a.Equals(a0));
  }
}

TEST(Matrix, InPlaceOperatorsChangeTheMatrixItself) {
  const Matrix a0 = MakeMatrix(2, 2, {1, 2, 3, 4});
  const Matrix b = MakeMatrix(2, 2, {0.5, -1, 2, 8});
  struct Case {
    const char* name;
    // The in-place forms return an int status, 0 for success, where the operators above return a
    // matrix. The cases that need b capture it by reference, which is sound because b outlives the
    // vector.
    std::function<int(Matrix&)> apply;
    std::array<double, 4> expected;
  };
  const std::vector<Case> cases = {
      {"AddScalarInPlace", [](Matrix& a) { return a.AddScalarInPlace(1); }, {2, 3, 4, 5}},
      {"AddInPlace", [&b](Matrix& a) { return a.AddInPlace(b); }, {1.5, 1, 5, 12}},
      {"SubtractScalarInPlace", [](Matrix& a) { return a.SubtractScalarInPlace(0.5); },
       {0.5, 1.5, 2.5, 3.5}},
      {"SubtractInPlace", [&b](Matrix& a) { return a.SubtractInPlace(b); }, {0.5, 3, 1, -4}},
      {"MultiplyScalarInPlace", [](Matrix& a) { return a.MultiplyScalarInPlace(3); },
       {3, 6, 9, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix a(a0);
    // The operation runs inside this check, so it must stay ahead of the comparison of a's
    // elements below.
    EXPECT_EQ(c.apply(a), 0);
    EXPECT_TRUE(MatricesNear(
        a, MakeMatrix(2, 2, {c.expected[0], c.expected[1], c.expected[2], c.expected[3]}),
        tol::kExact));
  }
}

// The in-place forms report a count mismatch through their return value, while Add and Subtract
// throw for the same operands. Callers of the in-place forms therefore have to look at the result.
TEST(Matrix, InPlaceCountMismatchReturnsMinusOneAndChangesNothing) {
  const Matrix a0 = MakeMatrix(2, 2, {1, 2, 3, 4});
  const Matrix b = MakeMatrix(3, 1, {7, 8, 9});
  Matrix a(a0);
  EXPECT_EQ(a.AddInPlace(b), -1);
  // The counts must be compared before any element is written. A loop over the three available
  // elements would already have left 8, 10, 12, 4 here.
  EXPECT_TRUE(a.Equals(a0));
  EXPECT_EQ(a.SubtractInPlace(b), -1);
  EXPECT_TRUE(a.Equals(a0));
}

TEST(Matrix, ElementWiseOperatorsRejectDifferentElementCounts) {
  Matrix a = MakeMatrix(2, 2, {1, 2, 3, 4});
  const Matrix b = MakeMatrix(3, 1, {7, 8, 9});
  EXPECT_TRUE(ThrowsFatal([&] { a.Add(b); }, "ADD ... Element Count Mismatch"));
  EXPECT_TRUE(ThrowsFatal([&] { a.Subtract(b); }, "SUBTRACT ... Element Count Mismatch"));
  EXPECT_TRUE(ThrowsFatal([&] { a.DivideElements(b); }, "DIVIDE ... Element Count Mismatch"));
  // After three refused operations the left operand still holds its original elements.
  EXPECT_TRUE(a.Equals(MakeMatrix(2, 2, {1, 2, 3, 4})));
}

TEST(Matrix, ElementWiseOperatorsWorkOnTheFlatArray) {
  // Only element counts must agree: a row and a column of three combine element by
  // element and the result has the left operand's shape.
  Matrix row = MakeMatrix(1, 3, {1, 2, 3});
  const Matrix column = MakeMatrix(3, 1, {10, 20, 30});
  // The sums are 1 + 10, 2 + 20 and 3 + 30, in a 1 x 3 result. No broadcasting to 3 x 3 takes
  // place.
  EXPECT_TRUE(MatricesNear(row.Add(column), MakeMatrix(1, 3, {11, 22, 33}), tol::kExact));
}

TEST(Matrix, EveryOperatorReusesTheSameTemporary) {
  Matrix a = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  const Matrix b = MakeMatrix(3, 2, {7, 8, 9, 10, 11, 12});
  // Held by reference on purpose, since the test follows the object and not its contents. The
  // first element is 1*7 + 2*9 + 3*11 = 58.
  Matrix& first = a.Multiply(b);
  EXPECT_TRUE(MatricesNear(first, MakeMatrix(2, 2, {58, 64, 139, 154}), tol::kExact));
  // A second product on a overwrites the first, in the same object and new shape.
  Matrix& second = a.Multiply(MakeMatrix(3, 1, {1, 1, 1}));
  // From here on first names the 2 x 1 product as well, and the 2 x 2 values are gone. Code that
  // needs both products must copy the first one before asking for the second.
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(MatricesNear(second, MakeMatrix(2, 1, {6, 15}), tol::kExact));
  // Neither a transpose (3 x 2) nor a scalar sum (2 x 3) moves the temporary to another object,
  // although both change its shape.
  EXPECT_EQ(&a.Transpose(), &first);
  EXPECT_EQ(&a.AddScalar(1), &first);
}

TEST(Matrix, PrepareResultKeepsContentsOfAMatchingTemporary) {
  Matrix a = MakeMatrix(2, 2, {1, 2, 3, 4});
  Matrix& t = a.AddScalar(10);
  // The temporary is already 2 x 2, so preparing it again neither clears nor replaces it. Code
  // that writes into a prepared result cannot count on finding zeros there.
  a.PrepareResult(2, 2);
  EXPECT_TRUE(MatricesNear(t, MakeMatrix(2, 2, {11, 12, 13, 14}), tol::kExact));
  // The reference t is not read after this call. The next operator has to work although the
  // temporary was given up.
  a.FreeResult();
  EXPECT_TRUE(MatricesNear(a.AddScalar(1), MakeMatrix(2, 2, {2, 3, 4, 5}), tol::kExact));
}

// ---- Product ---------------------------------------------------------------------------------

TEST(Matrix, ProductRejectsMismatchedInnerSizes) {
  Matrix a(2, 3);
  const Matrix b(2, 2);
  // The sizes that must agree are a's column count, 3, and b's row count, 2.
  EXPECT_TRUE(ThrowsFatal([&] { a.Multiply(b); }, "PRODUCT ... Row/Col Sizes Mismatch"));
}

TEST(Matrix, ProductMatchesR) {
  const auto table = test::ReadReferenceTable(test::TestDataPath("reference/matrix_product.txt"));
  // The 19 rows are 7 for p, 5 for q and 7 for the expected product, starting at rows 0, 7 and 12.
  // This is an assertion that stops the test, because the slices below would otherwise reach past
  // a short table.
  ASSERT_EQ(table.size(), 19u);
  Matrix p = test::MatrixFromTable(table, 0, 7);
  const Matrix q = test::MatrixFromTable(table, 7, 5);
  const Matrix expected = test::MatrixFromTable(table, 12, 7);
  // The factors and the product come from a text file and from another program's arithmetic, so
  // this comparison uses the linear algebra tolerance where the hand-worked ones use kExact.
  EXPECT_TRUE(MatricesNear(p.Multiply(q), expected, tol::kLinearAlgebra));
}

TEST(Matrix, ProductEqualsThePlainTripleLoopForAnyShape) {
  // The product is formed several rows, columns and inner indexes at a time, and over
  // wide matrices in chunks of the inner index; each element must still be the sum over
  // k in order, exactly as the textbook loop forms it, whatever the shape.
  for (const auto& [n, m, p] : std::vector<std::array<int, 3>>{{1, 1, 1},
                                                               {3, 4, 5},
                                                               {4, 3, 2},
                                                               {9, 13, 6},
                                                               {8, 1, 8},
                                                               {5, 0, 3},
                                                               {0, 3, 2},
                                                               {5, 9, 8000},
                                                               {3, 5, 20001}}) {
    SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(m) + " times " +
                 std::to_string(m) + " x " + std::to_string(p));
    // With {5, 0, 3} there is no inner index, so each sum is empty and the product must be a 5 x 3
    // matrix of zeros. With {0, 3, 2} the product has no elements. The last two shapes make b
    // 72,000 and 100,005 elements large, and sizes such as 9, 13 and 20001 leave a remainder after
    // steps of 2, 4 or 8.
    Matrix a(n, m);
    Matrix b(m, p);
    for (int i = 0; i < n; ++i) {
      // Sines and cosines give fractions with full mantissas, so the rounding of a sum depends on
      // the order of its terms. Small whole numbers would add up the same in any order and hide a
      // regrouping.
      for (int k = 0; k < m; ++k) a.At(i, k) = std::sin(1.0 + i * 7 + k) * 3.0;
    }
    for (int k = 0; k < m; ++k) {
      for (int j = 0; j < p; ++j) b.At(k, j) = std::cos(2.0 + k * 5 + j) / 7.0;
    }
    Matrix expected(n, p);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < p; ++j) {
        double sum = 0.0;
        // Terms are added from k = 0 upwards, starting at 0.0. This order is the reference:
        // summing blocks separately and joining them later could change the last bits.
        for (int k = 0; k < m; ++k) sum += a.At(i, k) * b.At(k, j);
        expected.At(i, j) = sum;
      }
    }
    EXPECT_TRUE(MatricesNear(a.Multiply(b), expected, tol::kExact));
  }
}

TEST(Matrix, OwnTemporaryAsArgumentIsCopiedFirst) {
  Matrix a = MakeMatrix(3, 2, {1, 2, 3, 4, 5, 6});
  // a * a' where a' lies in a's own temporary.
  EXPECT_TRUE(MatricesNear(a.Multiply(a.Transpose()),
                           MakeMatrix(3, 3, {5, 11, 17, 11, 25, 39, 17, 39, 61}), tol::kExact));
  EXPECT_TRUE(MatricesNear(a.Add(a.MultiplyScalar(2)), MakeMatrix(3, 2, {3, 6, 9, 12, 15, 18}),
                           tol::kExact));
  EXPECT_TRUE(MatricesNear(a.Subtract(a.MultiplyScalar(2)),
                           MakeMatrix(3, 2, {-1, -2, -3, -4, -5, -6}), tol::kExact));
  // Each element is divided by four times itself, which gives 0.25 throughout. An argument already
  // overwritten by the result would show up as other values.
  EXPECT_TRUE(MatricesNear(a.DivideElements(a.MultiplyScalar(4)),
                           MakeMatrix(3, 2, {0.25, 0.25, 0.25, 0.25, 0.25, 0.25}), tol::kExact));
  // Appending also changes the temporary's shape, from 3 x 2 to 6 x 2, so the argument's array may
  // not even survive the preparation of the result.
  EXPECT_TRUE(MatricesNear(a.AppendRows(a.MultiplyScalar(10)),
                           MakeMatrix(6, 2, {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60}),
                           tol::kExact));
  EXPECT_TRUE(MatricesNear(a.AppendColumns(a.AddScalar(1)),
                           MakeMatrix(3, 4, {1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7}), tol::kExact));
  // The inclusive bounds 0,0 to 0,0 select a single element, the 1 in the corner. The product with
  // it is therefore a itself.
  const Matrix k = a.KroneckerProduct(a.Extract(0, 0, 0, 0));  // a (x) [1]
  EXPECT_TRUE(k.Equals(a));
  EXPECT_TRUE(a.Equals(MakeMatrix(3, 2, {1, 2, 3, 4, 5, 6})));
}

// ---- Shape ------------------------------------------------------------------------------------

TEST(Matrix, ResizeKeepsElementsWithinTheCountAndZeroesOnGrowth) {
  Matrix m(4, 4);
  for (int k = 0; k < 16; ++k) m.Data()[k] = k + 1;
  // Shrinking keeps the first nine elements of the flat array, 1 to 9. It does not keep the upper
  // left block, which would be 1, 2, 3, 5, 6, 7, 9, 10, 11.
  EXPECT_EQ(m.Resize(3, 3), 0);
  EXPECT_TRUE(MatricesNear(m, MakeMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), tol::kExact));
  // Growing past the last shaping's count gives a fresh zero array, even though the old
  // one was large enough.
  m.Resize(4, 4);
  EXPECT_TRUE(MatricesNear(m, Matrix(4, 4), tol::kExact));

  Matrix r = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  // With an equal count only the shape changes: the rows become 1 2, 3 4 and 5 6. This is a
  // reinterpretation of the flat array and not a transpose.
  r.Resize(3, 2);
  EXPECT_TRUE(MatricesNear(r, MakeMatrix(3, 2, {1, 2, 3, 4, 5, 6}), tol::kExact));
}

TEST(Matrix, ResizeThatCannotBeAllocatedThrowsAndLeavesTheMatrixAlone) {
  Matrix m = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  const double* storage = m.Data();
  // The constructor answers this shape with an empty matrix, but Resize throws, since it has
  // existing elements to preserve.
  EXPECT_TRUE(ThrowsMatrixError([&] { m.Resize(70000, 70000); },
                                "Unable to allocate a matrix. No memory.", 4));
  // The unchanged address together with the unchanged elements shows that the failure comes before
  // the old array is released.
  EXPECT_EQ(m.Data(), storage);
  EXPECT_TRUE(m.Equals(MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6})));
  EXPECT_TRUE(ThrowsFatal([&] { m.Resize(-1, 2); }, "RESIZE... Negative Row/Col Count"));
  EXPECT_TRUE(m.Equals(MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6})));
}

TEST(Matrix, TransposeSwapsRowsAndColumns) {
  Matrix a = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  // Element (i, j) moves to (j, i), so the columns 1 4, 2 5 and 3 6 become the rows.
  EXPECT_TRUE(MatricesNear(a.Transpose(), MakeMatrix(3, 2, {1, 4, 2, 5, 3, 6}), tol::kExact));
}

TEST(Matrix, SetDiagonalClearsAndSetsTheDiagonal) {
  // Starting from nines makes it visible that the elements off the diagonal are cleared and not
  // just skipped.
  Matrix square = MakeMatrix(3, 3, {9, 9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(square.SetDiagonal(1.0), 0);
  EXPECT_TRUE(MatricesNear(square, MakeMatrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), tol::kExact));
  Matrix wide = MakeMatrix(2, 3, {9, 9, 9, 9, 9, 9});
  // A matrix that is not square has a diagonal as long as its shorter side. Here that is two
  // elements, at flat positions 0 and 4, and the third column is all zeros.
  wide.SetDiagonal(2.5);
  EXPECT_TRUE(MatricesNear(wide, MakeMatrix(2, 3, {2.5, 0, 0, 0, 2.5, 0}), tol::kExact));
}

TEST(Matrix, ExtractCopiesTheInclusiveBlock) {
  Matrix m = MakeMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The arguments are first row, first column, last row and last column. Rows 1 to 2 and columns 0
  // to 1 give 4, 5, 7, 8.
  EXPECT_TRUE(MatricesNear(m.Extract(1, 0, 2, 1), MakeMatrix(2, 2, {4, 5, 7, 8}), tol::kExact));
  EXPECT_TRUE(MatricesNear(m.Extract(0, 2, 2, 2), MakeMatrix(3, 1, {3, 6, 9}), tol::kExact));
  // last = first - 1 is an empty range, not an error.
  EXPECT_EQ(m.Extract(1, 0, 0, 2).GetSize(), 0);
}

TEST(Matrix, ExtractRejectsBoundsOutsideTheMatrix) {
  Matrix m = MakeMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  struct Case {
    // In the order Extract takes them: first row and column, then last row and column. The largest
    // valid index is 2, so a last index of 3 is already too far. A last index two below the first
    // is an error, while one below is the empty range accepted above.
    int r0, c0, r1, c1;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {1, 0, 3, 1, "Unable to Extract... Too few Rows in Matrix"},
           {0, 1, 1, 3, "Unable to Extract... Too few Columns in Matrix"},
           {-1, 0, 1, 1, "Unable to Extract... Bad Row/Col Bounds"},
           {0, -2, 1, 1, "Unable to Extract... Bad Row/Col Bounds"},
           {2, 0, 0, 1, "Unable to Extract... Bad Row/Col Bounds"},
           {0, 2, 1, 0, "Unable to Extract... Bad Row/Col Bounds"},
       }) {
    SCOPED_TRACE(std::to_string(c.r0) + "," + std::to_string(c.c0) + " .. " +
                 std::to_string(c.r1) + "," + std::to_string(c.c1));
    EXPECT_TRUE(ThrowsFatal([&] { m.Extract(c.r0, c.c0, c.r1, c.c1); }, c.text));
  }
}

TEST(Matrix, AppendRowsAndColumns) {
  Matrix a = MakeMatrix(2, 2, {1, 2, 3, 4});
  EXPECT_TRUE(MatricesNear(a.AppendRows(MakeMatrix(1, 2, {5, 6})),
                           MakeMatrix(3, 2, {1, 2, 3, 4, 5, 6}), tol::kExact));
  // The result is 2 x 3 and not 3 x 3, because AppendRows put its rows into the temporary and left
  // a at 2 x 2.
  EXPECT_TRUE(MatricesNear(a.AppendColumns(MakeMatrix(2, 1, {5, 6})),
                           MakeMatrix(2, 3, {1, 2, 5, 3, 4, 6}), tol::kExact));
  EXPECT_TRUE(ThrowsFatal([&] { a.AppendRows(Matrix(1, 3)); }, "APPEND ROWS... Col Size Mismatch"));
  EXPECT_TRUE(
      ThrowsFatal([&] { a.AppendColumns(Matrix(3, 1)); }, "APPEND COLS... Row Size Mismatch"));
}

// ---- Whole-matrix operations -----------------------------------------------------------

TEST(Matrix, EqualsComparesShapeAndElementsWithoutReshaping) {
  const Matrix a = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  struct Case {
    const char* name;
    Matrix other;
    bool equal;
  };
  std::vector<Case> cases;
  cases.push_back({"same", MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6}), true});
  cases.push_back({"one element differs", MakeMatrix(2, 3, {1, 2, 3, 4, 5, 7}), false});
  cases.push_back({"same elements, other shape", MakeMatrix(3, 2, {1, 2, 3, 4, 5, 6}), false});
  // The four elements agree with the start of a, so comparing only the shared part would wrongly
  // report equality.
  cases.push_back({"fewer elements", MakeMatrix(2, 2, {1, 2, 3, 4}), false});
  cases.push_back({"more elements", MakeMatrix(3, 3, {1, 2, 3, 4, 5, 6, 0, 0, 0}), false});
  cases.push_back({"empty", Matrix(), false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a.Equals(c.other), c.equal);
    // Both directions are checked, so whichever matrix is larger or empty is tried on each side of
    // the call.
    EXPECT_EQ(c.other.Equals(a), c.equal);
    EXPECT_EQ(a.GetRowCount(), 2);
    EXPECT_EQ(a.GetColumnCount(), 3);
  }
  const Matrix withNaN = MakeMatrix(1, 2, {1, kNaN});
  // An early return for comparing a matrix with itself would make this true. Elements are compared
  // by value, so a matrix holding a NaN does not equal even itself.
  EXPECT_FALSE(withNaN.Equals(withNaN));
}

TEST(Matrix, TakeOverMovesTheStorageAndEmptiesTheOther) {
  Matrix source = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  const double* storage = source.Data();
  Matrix target = MakeMatrix(1, 1, {42});
  // The other matrix is taken by non-const reference, because it is changed as well. The target's
  // own 1 x 1 contents are dropped in favour of the 2 x 3 array.
  EXPECT_EQ(target.TakeOver(source), 0);
  EXPECT_EQ(target.Data(), storage);
  EXPECT_TRUE(target.Equals(MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6})));
  EXPECT_EQ(source.GetSize(), 0);
  EXPECT_EQ(source.GetRowCount(), 0);
  EXPECT_EQ(source.GetColumnCount(), 0);
  EXPECT_EQ(source.Data(), nullptr);
  // The emptied matrix is usable again.
  source.Resize(1, 2);
  EXPECT_TRUE(source.Equals(Matrix(1, 2)));
}

TEST(Matrix, FillSetAllAssignAndCopyValues) {
  Matrix m(2, 2);
  EXPECT_EQ(m.Fill(1.5), 0);
  EXPECT_TRUE(m.Equals(MakeMatrix(2, 2, {1.5, 1.5, 1.5, 1.5})));
  EXPECT_EQ(m.SetAll(-2), 0);
  EXPECT_TRUE(m.Equals(MakeMatrix(2, 2, {-2, -2, -2, -2})));
  const Matrix column = MakeMatrix(3, 1, {7, 8, 9});
  // Assign replaces the shape along with the elements, so the 2 x 2 matrix becomes 3 x 1.
  EXPECT_EQ(m.Assign(column), 0);
  EXPECT_TRUE(m.Equals(column));
  const Matrix row = MakeMatrix(1, 2, {3, 4});
  // Despite its name, CopyValues takes over the shape too: the 3 x 1 matrix becomes 1 x 2.
  EXPECT_EQ(m.CopyValues(row), 0);
  EXPECT_TRUE(m.Equals(row));
  // Assigning a matrix to itself must keep its contents. Releasing the old array before copying
  // would destroy the source.
  EXPECT_EQ(m.Assign(m), 0);
  EXPECT_TRUE(m.Equals(row));
}

TEST(Matrix, SetOuterProduct) {
  Matrix m;
  const Matrix a = MakeMatrix(3, 2, {1, 2, 3, 4, 5, 6});
  // The product is a times its own transpose, so an n-row argument shapes the empty m to n x n.
  // The diagonal holds the row sums of squares: 1 + 4 = 5, 9 + 16 = 25 and 25 + 36 = 61.
  m.SetOuterProduct(a);
  const Matrix expected = MakeMatrix(3, 3, {5, 11, 17, 11, 25, 39, 17, 39, 61});
  EXPECT_TRUE(MatricesNear(m, expected, tol::kExact));
  Matrix self(a);
  // Source and destination are the same object, and the shape grows from 3 x 2 to 3 x 3. The
  // original elements must stay readable until the whole product is formed.
  self.SetOuterProduct(self);
  EXPECT_TRUE(MatricesNear(self, expected, tol::kExact));
  Matrix v = MakeMatrix(2, 1, {2, -3});
  m.SetOuterProduct(v);
  EXPECT_TRUE(MatricesNear(m, MakeMatrix(2, 2, {4, -6, -6, 9}), tol::kExact));
}

TEST(Matrix, SetSubmatrixPlacesTheBlock) {
  Matrix m(3, 4);
  // This method changes the matrix itself and returns it, not a temporary. The block's corner goes
  // to (1, 2), so it fills rows 1 to 2 and columns 2 to 3, exactly up to the last corner.
  EXPECT_EQ(&m.SetSubmatrix(MakeMatrix(2, 2, {1, 2, 3, 4}), 1, 2), &m);
  EXPECT_TRUE(MatricesNear(m, MakeMatrix(3, 4, {0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4}),
                           tol::kExact));
  // A 2 x 2 block at {2, 2} would need a row 3, at {1, 3} a column 4, and {-1, 0} starts before
  // the first row. The check after the loop shows that no part of a refused block was written.
  for (const auto& at : std::vector<std::pair<int, int>>{{2, 2}, {1, 3}, {-1, 0}}) {
    EXPECT_TRUE(
        ThrowsFatal([&] { m.SetSubmatrix(MakeMatrix(2, 2, {1, 2, 3, 4}), at.first, at.second); },
                    "SET SUBMATRIX... Does not fit in Matrix"));
  }
  EXPECT_TRUE(MatricesNear(m, MakeMatrix(3, 4, {0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4}),
                           tol::kExact));
}

TEST(Matrix, KroneckerProduct) {
  Matrix a = MakeMatrix(2, 2, {1, 2, 3, 4});
  const Matrix b = MakeMatrix(2, 2, {0, 5, 6, 7});
  // Each element of a scales a whole copy of b, so the top row is 1*(0, 5) followed by 2*(0, 5).
  // Holding the result by value keeps it apart from the second product below.
  const Matrix k = a.KroneckerProduct(b);
  EXPECT_TRUE(MatricesNear(
      k, MakeMatrix(4, 4, {0, 5, 0, 10, 6, 7, 12, 14, 0, 15, 0, 20, 18, 21, 24, 28}),
      tol::kExact));
  // The row counts multiply and so do the column counts: 2 x 2 with 2 x 1 gives 4 x 2.
  const Matrix tall = a.KroneckerProduct(MakeMatrix(2, 1, {1, -1}));
  EXPECT_TRUE(MatricesNear(tall, MakeMatrix(4, 2, {1, 2, -1, -2, 3, 4, -3, -4}), tol::kExact));
}

TEST(Matrix, SumOfSquares) {
  // 1 + 4 + 9 + 16 = 30. An empty matrix has an empty sum, 0.
  EXPECT_EQ(MakeMatrix(2, 2, {1, -2, 3, 4}).SumOfSquares(), 30.0);
  EXPECT_EQ(Matrix().SumOfSquares(), 0.0);
}

TEST(Matrix, PrintWritesTitleAndRowsInFixedFormat) {
  const Matrix m = MakeMatrix(2, 2, {1, -2.5, 3.125, 0});
  // Each row begins with a newline, and each number takes twelve characters with eight decimals,
  // followed by a space. There is no newline after the last row.
  const std::string rows = "\n  1.00000000  -2.50000000 \n  3.12500000   0.00000000 ";

  testing::internal::CaptureStdout();
  EXPECT_EQ(m.Print("Title"), 0);
  // Pushes text still held in the stdio buffer out to the captured stream before it is read.
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nTitle" + rows);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // A null title is allowed and leaves out the title line, so only the rows are written.
  m.Print(nullptr, file);
  // Switching a stream from writing to reading requires a reposition in between, and the text has
  // to be read from its start.
  std::rewind(file);
  std::string written;
  // The character is kept as an int so that EOF stays distinct from every byte value.
  for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) written += static_cast<char>(ch);
  std::fclose(file);
  EXPECT_EQ(written, rows);
}

// ---- Borrowed storage --------------------------------------------------------------------------

// A matrix over someone else's elements, as a column view is.
class BorrowedColumn : public Matrix {
 public:
  // Shapes the matrix as n rows by one column over n consecutive doubles. The caller keeps
  // ownership, so the array must outlive this object.
  BorrowedColumn(double* data, int n) { AttachBorrowed(data, n, 1); }
};

TEST(Matrix, BorrowedStorageIsUsedInPlaceAndNeverReplaced) {
  std::array<double, 5> storage{1, 2, 3, 4, 5};
  {
    // The view covers the middle elements 2, 3 and 4. The inner block ends its life before the
    // last check, so that check also sees what its destructor did.
    BorrowedColumn view(storage.data() + 1, 3);
    EXPECT_FALSE(view.OwnsData());
    EXPECT_EQ(view.GetSize(), 3);
    view.At(0, 0) = 20;
    view.MultiplyScalarInPlace(10);
    // The first viewed element goes from 2 to 20 and then to 200, while 3 and 4 become 30 and 40.
    // The neighbours 1 and 5 show that nothing outside the view was written.
    EXPECT_EQ(storage, (std::array<double, 5>{1, 200, 30, 40, 5}));
    // Operators on the view still write its own temporary.
    EXPECT_TRUE(MatricesNear(view.AddScalar(1), MakeMatrix(3, 1, {201, 31, 41}), tol::kExact));
    // Shrinking reads the same elements in a smaller shape; growing would have to
    // replace borrowed storage and is refused.
    view.Resize(2, 1);
    EXPECT_EQ(view.Data(), storage.data() + 1);
    // The limit is the current count of two, not the three elements first attached, so a view that
    // has shrunk cannot get its old length back.
    EXPECT_TRUE(ThrowsFatal([&] { view.Resize(3, 1); }, "RESIZE... Cannot grow borrowed storage"));
    EXPECT_EQ(view.Data(), storage.data() + 1);
    // A copy owns its elements.
    const Matrix copy(view);
    EXPECT_TRUE(copy.OwnsData());
    EXPECT_NE(copy.Data(), view.Data());
  }
  // The view's destruction left the storage alone (ASan would report a bad free).
  EXPECT_EQ(storage, (std::array<double, 5>{1, 200, 30, 40, 5}));
}

}  // namespace
}  // namespace qv
