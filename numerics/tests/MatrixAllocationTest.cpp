// What Matrix does when memory runs out. The matrix library takes all of its arrays
// through the non-throwing array form of operator new; this program replaces that one
// allocation function so a test can make the next few allocations fail. It is a
// program of its own so that no other test runs with the replacement.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "numerics/Matrix.h"
#include "numerics/tests/MatrixTestSupport.h"
#include "tests/support/Tolerance.h"

namespace {
std::atomic<int> gFailuresToInject{0};
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (gFailuresToInject.load() > 0) {
    --gFailuresToInject;
    return nullptr;
  }
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace qv {
namespace {

using test::MakeMatrix;
using test::MatricesNear;
using test::ThrowsMatrixError;
namespace tol = test::tol;

constexpr int kNoMemory = 4;
constexpr const char* kNoMemoryText = "Unable to allocate a matrix. No memory.";

// The next `count` array allocations fail; whatever is left is cancelled at scope end.
class FailArrayAllocations {
 public:
  explicit FailArrayAllocations(int count) { gFailuresToInject = count; }
  ~FailArrayAllocations() { gFailuresToInject = 0; }
  FailArrayAllocations(const FailArrayAllocations&) = delete;
  FailArrayAllocations& operator=(const FailArrayAllocations&) = delete;
};

TEST(MatrixAllocation, ResizeFailureLeavesTheMatrixUnchanged) {
  Matrix m = MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  const double* storage = m.Data();
  {
    FailArrayAllocations fail(1);
    EXPECT_TRUE(ThrowsMatrixError([&] { m.Resize(4, 4); }, kNoMemoryText, kNoMemory));
  }
  // The old array was not freed before the new one was had.
  EXPECT_EQ(m.Data(), storage);
  EXPECT_TRUE(m.Equals(MakeMatrix(2, 3, {1, 2, 3, 4, 5, 6})));
  m.Resize(4, 4);
  EXPECT_TRUE(m.Equals(Matrix(4, 4)));
}

TEST(MatrixAllocation, ShapingConstructorFailureGivesAnEmptyMatrix) {
  FailArrayAllocations fail(1);
  const Matrix m(3, 3);
  EXPECT_EQ(m.GetSize(), 0);
  EXPECT_EQ(m.GetRowCount(), 0);
  EXPECT_EQ(m.GetColumnCount(), 0);
  EXPECT_EQ(m.Data(), nullptr);
}

TEST(MatrixAllocation, CopyFailureThrows) {
  const Matrix a = MakeMatrix(1, 2, {1, 2});
  FailArrayAllocations fail(1);
  EXPECT_TRUE(ThrowsMatrixError([&] { Matrix copy(a); }, kNoMemoryText, kNoMemory));
}

TEST(MatrixAllocation, TemporaryFailureThrowsAndLeavesTheOperandAlone) {
  Matrix a = MakeMatrix(2, 2, {1, 2, 3, 4});
  {
    FailArrayAllocations fail(1);
    EXPECT_TRUE(ThrowsMatrixError([&] { a.AddScalar(1); }, kNoMemoryText, kNoMemory));
  }
  EXPECT_TRUE(a.Equals(MakeMatrix(2, 2, {1, 2, 3, 4})));
  EXPECT_TRUE(MatricesNear(a.AddScalar(1), MakeMatrix(2, 2, {2, 3, 4, 5}), tol::kExact));
}

TEST(MatrixAllocation, GaussJordanWorkVectorFailureThrowsNoMemory) {
  Matrix a = MakeMatrix(2, 2, {4, 2, 2, 3});
  a.GaussJordan();  // the temporary now exists in its shape: the next array is the work
  {
    FailArrayAllocations fail(1);
    EXPECT_TRUE(ThrowsMatrixError([&] { a.GaussJordan(); }, kNoMemoryText, kNoMemory));
  }
  // Nothing is left behind that spoils the next call.
  EXPECT_TRUE(MatricesNear(a.Inverse(false), MakeMatrix(2, 2, {0.375, -0.25, -0.25, 0.5}),
                           tol::kLinearAlgebra));
}

TEST(MatrixAllocation, EigenWorkFailureThrowsNoMemory) {
  Matrix a = MakeMatrix(2, 2, {2, 1, 1, 2});
  Matrix values;
  FailArrayAllocations fail(1);
  EXPECT_TRUE(ThrowsMatrixError([&] { a.Eigen(values); }, kNoMemoryText, kNoMemory));
}

}  // namespace
}  // namespace qv
