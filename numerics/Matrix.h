#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace qv {

// Dense row-major matrix of doubles: element (i, j) lives at index i * cols + j.
//
// Operators do not create matrices. Each writes its result into a temporary result
// matrix owned by the left operand and returns a reference to it; the reference stays
// valid, and its contents unchanged, until the next operation that writes the same
// temporary. Callers copy a result they want to keep with Assign before using the left
// operand again:
//
//   Matrix h(k, k), g(k, 1), step;
//   ...
//   step.Assign(h.Inverse(true).Multiply(g));   // h's temporary, then its temporary
//
// The temporary is created on first use and reused while its shape allows, so a loop
// of operators allocates nothing after its first pass.
//
// When an operator's argument is the left operand's own temporary (a.Multiply(
// a.Transpose())), the argument is copied first, so the result is still right.
//
// Failures: allocation and numerical failures throw CExceptionMatrix; shape mismatches,
// which no caller is expected to survive, go through FatalError (which throws
// FatalErrorException).
//
// Counts are 32-bit; element counts and offsets are computed in 64 bits, and no matrix
// holds more than INT_MAX elements.
//
// Virtual operations: a subclass over borrowed storage (a column view of another
// matrix's elements) replaces Fill and Assign and may report its own counts; every
// loop reads the counts through GetSize, GetRowCount and GetColumnCount once before it
// starts. Everything else is non-virtual, so element access stays inlinable.
class Matrix {
 public:
  // An empty 0 x 0 matrix with no elements.
  Matrix() noexcept = default;
  // rows x cols zeros. When the elements cannot be allocated (or a count is negative)
  // the matrix is empty instead; no exception.
  Matrix(int rows, int cols);
  // A copy of the other's shape and elements, owning its own storage; the other's
  // temporary is not copied. Throws CExceptionMatrix (code 4) when out of memory.
  Matrix(const Matrix& other);
  // Takes the other's storage and temporary; the other is left empty.
  Matrix(Matrix&& other) noexcept;
  // Same as Assign.
  Matrix& operator=(const Matrix& other);
  // Drops this matrix's storage and temporary and takes the other's; the other is left
  // empty.
  Matrix& operator=(Matrix&& other) noexcept;
  virtual ~Matrix();

  // ---- Replaceable by subclasses ---------------------------------------------------

  // Every element becomes x. Returns 0.
  virtual int Fill(double x);
  // Reshapes to the other's shape, then copies its elements. Returns -1 (changing
  // nothing) when the element counts still differ after reshaping, else 0.
  virtual int Assign(const Matrix& other);
  virtual int GetSize() const { return size_; }
  virtual int GetRowCount() const { return rows_; }
  virtual int GetColumnCount() const { return cols_; }

  // ---- Shape, storage and elements ---------------------------------------------------

  // Element (i, j), no bounds test.
  double& At(int i, int j) { return data_[Offset(i, j)]; }
  const double& At(int i, int j) const { return data_[Offset(i, j)]; }
  // The row-major element array (null for an empty matrix), for hot loops.
  double* Data() noexcept { return data_; }
  const double* Data() const noexcept { return data_; }
  bool OwnsData() const noexcept { return ownsData_; }

  // Changes the shape to rows x cols. When rows * cols exceeds the current element
  // count, a new zero-filled array replaces the old one (so shrinking and growing again
  // clears the elements); otherwise the first rows * cols elements are kept and read in
  // the new shape. When the new array cannot be allocated, throws CExceptionMatrix
  // "Unable to allocate a matrix. No memory." (code 4) and leaves the matrix unchanged.
  // Borrowed storage is never freed or replaced: growing it is a FatalError.
  int Resize(int rows, int cols);

  // Every element becomes x, whatever a subclass does with Fill. Returns 0.
  int SetAll(double x);
  // Assign's behaviour, whatever a subclass does with Assign.
  int CopyValues(const Matrix& other);
  // True when the shapes are equal and every element compares equal. Never reshapes.
  bool Equals(const Matrix& other) const;
  // Moves the other's storage and counts into this matrix (freeing this matrix's own
  // storage first); the other is left 0 x 0 with no storage. Temporaries stay with their
  // owners. Returns 0.
  int TakeOver(Matrix& other);
  // All elements 0, then element (i, i) = x for every i below both counts. Returns 0.
  int SetDiagonal(double x);
  // this := a * a-transposed (a.rows x a.rows). a may be this matrix.
  void SetOuterProduct(const Matrix& a);
  // Copies m into this matrix with m's element (0, 0) at (row, col); a block that does
  // not fit is a FatalError. Returns this matrix.
  Matrix& SetSubmatrix(const Matrix& m, int row, int col);
  // Sum of the squares of all elements.
  double SumOfSquares() const;
  // Writes "\n<title>" when a title is given, then for each row "\n" and every element
  // as "%12.8lf " (always with a '.' decimal point), to the file or, when it is null,
  // to standard output. Returns 0.
  int Print(const char* title = nullptr, std::FILE* file = nullptr) const;

  // ---- The temporary result ----------------------------------------------------------

  // Makes the temporary exist with shape rows x cols. An existing temporary of that
  // shape keeps its contents.
  void PrepareResult(int rows, int cols);
  // Deletes the temporary (and its own temporary).
  void FreeResult();

  // ---- Operators writing the temporary (each returns it) ----------------------------

  Matrix& AddScalar(double x);
  // Element counts must agree, else FatalError "ADD ... Element Count Mismatch".
  Matrix& Add(const Matrix& other);
  Matrix& SubtractScalar(double x);
  // Element counts must agree, else FatalError "SUBTRACT ... Element Count Mismatch".
  Matrix& Subtract(const Matrix& other);
  Matrix& MultiplyScalar(double x);
  // The matrix product; other.rows must equal this.cols, else FatalError
  // "PRODUCT ... Row/Col Sizes Mismatch".
  Matrix& Multiply(const Matrix& other);
  Matrix& DivideScalar(double x);
  // Element by element; element counts must agree, else FatalError
  // "DIVIDE ... Element Count Mismatch".
  Matrix& DivideElements(const Matrix& other);
  // This matrix with the other's rows below; column counts must agree.
  Matrix& AppendRows(const Matrix& other);
  // This matrix with the other's columns to the right; row counts must agree.
  Matrix& AppendColumns(const Matrix& other);
  // Rows r0..r1 and columns c0..c1, both ends included. r1 == r0 - 1 (or c1 == c0 - 1)
  // gives an empty range. Bounds outside the matrix are a FatalError.
  Matrix& Extract(int r0, int c0, int r1, int c1);
  // The transpose (cols x rows).
  Matrix& Transpose();
  // (rows * other.rows) x (cols * other.cols), block (i, j) = this(i, j) * other; built
  // in the temporary and returned as a new matrix.
  Matrix KroneckerProduct(const Matrix& other);

  // ---- In-place operators -------------------------------------------------------------

  int AddScalarInPlace(double x);
  // -1 and no change when the element counts differ, else 0.
  int AddInPlace(const Matrix& other);
  int SubtractScalarInPlace(double x);
  // -1 and no change when the element counts differ, else 0.
  int SubtractInPlace(const Matrix& other);
  int MultiplyScalarInPlace(double x);

  // ---- Decompositions and inverses (MatrixDecompositions.cpp) ------------------------

  // The inverse by Gauss-Jordan elimination with full pivoting, in the temporary.
  // Returns 0. Throws CExceptionMatrix: code 4 "GaussJ-Singular Matrix-1: ..." when a
  // column would be pivoted twice, code 2 "GaussJ-Negative Matrix-1: ..." when no pivot
  // can be found at all (NaN entries), code 0 "GaussJ-Singular Matrix-2: ..." for a zero
  // pivot, code 1 for a non-square matrix, code 4 when out of memory.
  int GaussJordan();
  // Factorises this symmetric positive-definite matrix in place: the strictly lower
  // triangle becomes the factor's, the upper triangle and diagonal are left as they
  // were, and the factor's diagonal goes to rows 0..n-1 of column 0 of `diagonal`
  // (reshaped to n x 1 when it is smaller than that). Returns 0. Throws code 1 for a
  // non-square matrix, code 2 for a pivot that is not positive.
  int Cholesky(Matrix& diagonal);
  // With a factor as Cholesky leaves it, overwrites this matrix with the inverse of the
  // lower-triangular factor and zeroes the strictly upper triangle. Returns 0.
  int InvertTriangular(const Matrix& diagonal);
  // The inverse of a symmetric positive-definite matrix through its Cholesky factor,
  // in the temporary. ok is cleared on entry and set once the inverse is complete;
  // failures throw as Cholesky does.
  Matrix& CholeskyInverse(bool& ok);
  // The inverse in the temporary. With useCholesky, the Cholesky inverse is tried first
  // and Gauss-Jordan is the fallback when it fails; Gauss-Jordan failures reach the
  // caller. A non-square matrix throws code 1 "We cannot invert a non-square matrix".
  Matrix& Inverse(bool useCholesky);
  // Eigen decomposition of a symmetric matrix (Householder tridiagonalisation, then QL
  // with implicit shifts). Returns the temporary holding the eigenvectors as columns;
  // `values` becomes n x n with eigenvalue k at (k, k) and zeros elsewhere. Eigenvalues
  // are not sorted. Throws code 1 "tred2 Requires a Square Matrix" and code 4 "tqli
  // Cannot factor matrix" when the iterations do not converge.
  Matrix& Eigen(Matrix& values);
  // The generalized inverse V D+ V' of a symmetric matrix, in the temporary. Eigenvalues
  // with |lambda| <= n * epsilon * max |lambda| count as zero, so rounding noise in a
  // singular matrix's null space is not inverted into huge values.
  Matrix& GeneralizedInverse();
  // The correlation matrix of a covariance matrix (only its lower triangle and diagonal
  // are read), in the temporary. Throws code 1 for a non-square matrix and code 2 when a
  // variance is not a positive finite number.
  Matrix& ToCorrelation();

 protected:
  // For subclasses that view another matrix's elements: drops any storage of their own
  // and points at `data` (rows x cols elements that this matrix will never free or
  // reallocate).
  void AttachBorrowed(double* data, int rows, int cols) noexcept;

 private:
  std::size_t Offset(int i, int j) const noexcept {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(j);
  }
  void ReleaseStorage() noexcept;
  // The temporary, reshaped to rows x cols; used by every operator.
  Matrix& Result(int rows, int cols);
  bool IsOwnResult(const Matrix& m) const noexcept { return &m == result_.get(); }

  double* data_ = nullptr;
  bool ownsData_ = true;
  int rows_ = 0;
  int cols_ = 0;
  int size_ = 0;
  std::unique_ptr<Matrix> result_;
};

}  // namespace qv
