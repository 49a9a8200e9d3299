#include "numerics/Matrix.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "numerics/Exceptions.h"
#include "numerics/MatrixMessages.h"
#include "numerics/NumberFormat.h"

namespace qv {

namespace msg = matrix_messages;

namespace {

constexpr std::int64_t kMaxElements = std::numeric_limits<int>::max();

// A zero-filled array of `count` doubles, or null when that many cannot be had (more
// than a 32-bit count can describe, or no memory).
double* AllocateZeroed(std::int64_t count) {
  if (count < 0 || count > kMaxElements) return nullptr;
  return new (std::nothrow) double[static_cast<std::size_t>(count)]();
}

[[noreturn]] void ThrowNoMemory() {
  throw CExceptionMatrix(msg::kNoMemory, CExceptionMatrix::kNoMemory);
}

// A row or column count computed from two others; a result that does not fit a 32-bit
// count could never be allocated.
int CheckedCount(std::int64_t count) {
  if (count < 0 || count > kMaxElements) ThrowNoMemory();
  return static_cast<int>(count);
}

std::size_t Index(int i, int stride, int j) {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(stride) +
         static_cast<std::size_t>(j);
}

// The product kernel: c (n x p) = a (n x m) * b (m x p), row-major, not overlapping.
//
// i-k-j order: the innermost loop runs along a row of b and rows of c, so everything is
// read contiguously. Four rows of c are formed together (each row of b is loaded once
// per four rows) and two values of k per sweep (each element of c is loaded and stored
// once per two products); the inner loop is written two columns at a time so that the
// compiler pairs them into vector instructions. The rows of b are taken in chunks that
// stay in the second-level cache while every block of rows of c passes over them.
//
// Every element is still the sum over k in ascending order, started at 0, with each
// product rounded before it is added: exactly what the plain triple loop computes.

constexpr std::size_t kChunkBytes = 256 * 1024;

// c_r[j] += x_r * b0[j] + y_r * b1[j] (in that order) for four rows r.
struct FourRows {
  double* __restrict__ c0;
  double* __restrict__ c1;
  double* __restrict__ c2;
  double* __restrict__ c3;
};

void AddTwoProducts(FourRows c, const double* __restrict__ b0, const double* __restrict__ b1,
                    const double (&x)[4], const double (&y)[4], std::size_t p) {
  std::size_t j = 0;
  for (; j + 2 <= p; j += 2) {
    const double u0 = b0[j];
    const double u1 = b0[j + 1];
    const double v0 = b1[j];
    const double v1 = b1[j + 1];
    c.c0[j] = (c.c0[j] + x[0] * u0) + y[0] * v0;
    c.c0[j + 1] = (c.c0[j + 1] + x[0] * u1) + y[0] * v1;
    c.c1[j] = (c.c1[j] + x[1] * u0) + y[1] * v0;
    c.c1[j + 1] = (c.c1[j + 1] + x[1] * u1) + y[1] * v1;
    c.c2[j] = (c.c2[j] + x[2] * u0) + y[2] * v0;
    c.c2[j + 1] = (c.c2[j + 1] + x[2] * u1) + y[2] * v1;
    c.c3[j] = (c.c3[j] + x[3] * u0) + y[3] * v0;
    c.c3[j + 1] = (c.c3[j + 1] + x[3] * u1) + y[3] * v1;
  }
  for (; j < p; ++j) {
    c.c0[j] = (c.c0[j] + x[0] * b0[j]) + y[0] * b1[j];
    c.c1[j] = (c.c1[j] + x[1] * b0[j]) + y[1] * b1[j];
    c.c2[j] = (c.c2[j] + x[2] * b0[j]) + y[2] * b1[j];
    c.c3[j] = (c.c3[j] + x[3] * b0[j]) + y[3] * b1[j];
  }
}

// ci[j] += x * b0[j] for one row.
void AddProduct(double* __restrict__ ci, const double* __restrict__ b0, double x, std::size_t p) {
  std::size_t j = 0;
  for (; j + 2 <= p; j += 2) {
    ci[j] += x * b0[j];
    ci[j + 1] += x * b0[j + 1];
  }
  for (; j < p; ++j) ci[j] += x * b0[j];
}

void MultiplyKernel(const double* a, const double* b, double* c, int n, int m, int p) {
  const std::size_t nn = static_cast<std::size_t>(n);
  const std::size_t mm = static_cast<std::size_t>(m);
  const std::size_t pp = static_cast<std::size_t>(p);
  std::fill(c, c + nn * pp, 0.0);
  if (pp == 0) return;
  std::size_t chunk = kChunkBytes / (pp * sizeof(double));
  chunk = std::max<std::size_t>(2, chunk & ~std::size_t{1});

  for (std::size_t k0 = 0; k0 < mm; k0 += chunk) {
    const std::size_t k1 = std::min(mm, k0 + chunk);
    std::size_t i = 0;
    for (; i + 4 <= nn; i += 4) {
      const FourRows rows{c + i * pp, c + (i + 1) * pp, c + (i + 2) * pp, c + (i + 3) * pp};
      const double* a0 = a + i * mm;
      const double* a1 = a0 + mm;
      const double* a2 = a1 + mm;
      const double* a3 = a2 + mm;
      std::size_t k = k0;
      for (; k + 2 <= k1; k += 2) {
        const double x[4] = {a0[k], a1[k], a2[k], a3[k]};
        const double y[4] = {a0[k + 1], a1[k + 1], a2[k + 1], a3[k + 1]};
        AddTwoProducts(rows, b + k * pp, b + (k + 1) * pp, x, y, pp);
      }
      if (k < k1) {
        const double* bk = b + k * pp;
        AddProduct(rows.c0, bk, a0[k], pp);
        AddProduct(rows.c1, bk, a1[k], pp);
        AddProduct(rows.c2, bk, a2[k], pp);
        AddProduct(rows.c3, bk, a3[k], pp);
      }
    }
    for (; i < nn; ++i) {
      const double* ai = a + i * mm;
      for (std::size_t k = k0; k < k1; ++k) AddProduct(c + i * pp, b + k * pp, ai[k], pp);
    }
  }
}

}  // namespace

// ---- Construction and lifetime ------------------------------------------------------

Matrix::Matrix(int rows, int cols) {
  if (rows < 0 || cols < 0) return;
  const std::int64_t count = static_cast<std::int64_t>(rows) * cols;
  double* p = AllocateZeroed(count);
  if (p == nullptr) return;
  data_ = p;
  rows_ = rows;
  cols_ = cols;
  size_ = static_cast<int>(count);
}

Matrix::Matrix(const Matrix& other) {
  if (other.data_ == nullptr) return;
  const int rows = other.GetRowCount();
  const int cols = other.GetColumnCount();
  const int count = other.GetSize();
  double* p = AllocateZeroed(count);
  if (p == nullptr) ThrowNoMemory();
  std::copy_n(other.data_, count, p);
  data_ = p;
  rows_ = rows;
  cols_ = cols;
  size_ = count;
}

Matrix::Matrix(Matrix&& other) noexcept
    : data_(other.data_),
      ownsData_(other.ownsData_),
      rows_(other.rows_),
      cols_(other.cols_),
      size_(other.size_),
      result_(std::move(other.result_)) {
  other.data_ = nullptr;
  other.ownsData_ = true;
  other.rows_ = other.cols_ = other.size_ = 0;
}

Matrix& Matrix::operator=(const Matrix& other) {
  Assign(other);
  return *this;
}

Matrix& Matrix::operator=(Matrix&& other) noexcept {
  if (&other == this) return *this;
  ReleaseStorage();
  data_ = other.data_;
  ownsData_ = other.ownsData_;
  rows_ = other.rows_;
  cols_ = other.cols_;
  size_ = other.size_;
  result_ = std::move(other.result_);
  other.data_ = nullptr;
  other.ownsData_ = true;
  other.rows_ = other.cols_ = other.size_ = 0;
  return *this;
}

Matrix::~Matrix() { ReleaseStorage(); }

void Matrix::ReleaseStorage() noexcept {
  if (ownsData_) delete[] data_;
  data_ = nullptr;
  ownsData_ = true;
  rows_ = cols_ = size_ = 0;
}

void Matrix::AttachBorrowed(double* data, int rows, int cols) noexcept {
  ReleaseStorage();
  ownsData_ = false;
  if (data == nullptr || rows < 0 || cols < 0) return;
  data_ = data;
  rows_ = rows;
  cols_ = cols;
  size_ = rows * cols;
}

// ---- Shape and whole-matrix operations ------------------------------------------------

int Matrix::Resize(int rows, int cols) {
  if (rows < 0 || cols < 0) FatalError(msg::kResizeNegative);
  const std::int64_t count = static_cast<std::int64_t>(rows) * cols;
  // An owning matrix without an array gets one even for zero elements, so that an
  // empty shape such as 0 x 3 keeps its counts.
  if (count > size_ || (data_ == nullptr && ownsData_)) {
    // Borrowed elements belong to someone else: never free them or move away from them.
    if (!ownsData_) FatalError(msg::kResizeBorrowed);
    // The new array is allocated before the old one is freed, so a failure leaves the
    // matrix exactly as it was.
    double* p = AllocateZeroed(count);
    if (p == nullptr) ThrowNoMemory();
    delete[] data_;
    data_ = p;
  }
  size_ = static_cast<int>(count);
  if (data_ != nullptr) {
    rows_ = rows;
    cols_ = cols;
  } else {
    rows_ = cols_ = 0;
  }
  return 0;
}

int Matrix::Fill(double x) {
  std::fill_n(data_, GetSize(), x);
  return 0;
}

int Matrix::SetAll(double x) {
  std::fill_n(data_, GetSize(), x);
  return 0;
}

int Matrix::Assign(const Matrix& other) { return CopyValues(other); }

int Matrix::CopyValues(const Matrix& other) {
  if (&other == this) return 0;
  Resize(other.GetRowCount(), other.GetColumnCount());
  const int count = GetSize();
  if (count != other.GetSize()) return -1;
  // memmove: two views may share their elements.
  if (count > 0) std::memmove(data_, other.data_, static_cast<std::size_t>(count) * sizeof(double));
  return 0;
}

bool Matrix::Equals(const Matrix& other) const {
  if (GetRowCount() != other.GetRowCount() || GetColumnCount() != other.GetColumnCount()) {
    return false;
  }
  const int count = GetSize();
  if (count != other.GetSize()) return false;
  for (int k = 0; k < count; ++k) {
    if (!(data_[k] == other.data_[k])) return false;
  }
  return true;
}

int Matrix::TakeOver(Matrix& other) {
  if (&other == this) return 0;
  ReleaseStorage();
  data_ = other.data_;
  ownsData_ = other.ownsData_;
  rows_ = other.rows_;
  cols_ = other.cols_;
  size_ = other.size_;
  other.data_ = nullptr;
  other.ownsData_ = true;
  other.rows_ = other.cols_ = other.size_ = 0;
  return 0;
}

int Matrix::SetDiagonal(double x) {
  const int rows = GetRowCount();
  const int cols = GetColumnCount();
  SetAll(0.0);
  const int n = std::min(rows, cols);
  for (int i = 0; i < n; ++i) data_[Index(i, cols, i)] = x;
  return 0;
}

void Matrix::SetOuterProduct(const Matrix& a) {
  if (&a == this) {
    const Matrix copy(a);
    SetOuterProduct(copy);
    return;
  }
  const int n = a.GetRowCount();
  const int m = a.GetColumnCount();
  Resize(n, n);
  const double* pa = a.data_;
  // Symmetric: each pair (i, j) is summed once and stored twice.
  for (int i = 0; i < n; ++i) {
    const double* ai = pa + Index(i, m, 0);
    for (int j = i; j < n; ++j) {
      const double* aj = pa + Index(j, m, 0);
      double sum = 0.0;
      for (int k = 0; k < m; ++k) sum += ai[k] * aj[k];
      data_[Index(i, n, j)] = sum;
      data_[Index(j, n, i)] = sum;
    }
  }
}

Matrix& Matrix::SetSubmatrix(const Matrix& m, int row, int col) {
  const int mr = m.GetRowCount();
  const int mc = m.GetColumnCount();
  const int rows = GetRowCount();
  const int cols = GetColumnCount();
  if (row < 0 || col < 0 || static_cast<std::int64_t>(row) + mr > rows ||
      static_cast<std::int64_t>(col) + mc > cols) {
    FatalError(msg::kSubmatrixDoesNotFit);
  }
  if (&m == this) return *this;  // it can only fit at (0, 0): nothing to copy
  for (int i = 0; i < mr; ++i) {
    std::memmove(data_ + Index(row + i, cols, col), m.data_ + Index(i, mc, 0),
                 static_cast<std::size_t>(mc) * sizeof(double));
  }
  return *this;
}

double Matrix::SumOfSquares() const {
  const std::int64_t count = static_cast<std::int64_t>(GetRowCount()) * GetColumnCount();
  double sum = 0.0;
  for (std::int64_t k = 0; k < count; ++k) sum += data_[k] * data_[k];
  return sum;
}

int Matrix::Print(const char* title, std::FILE* file) const {
  static const PrintFormat kElementFormat = *PrintFormat::Parse("%12.8lf ");
  const int rows = GetRowCount();
  const int cols = GetColumnCount();
  std::string text;
  if (title != nullptr) {
    text += '\n';
    text += title;
  }
  for (int i = 0; i < rows; ++i) {
    text += '\n';
    for (int j = 0; j < cols; ++j) kElementFormat.AppendTo(text, At(i, j));
  }
  std::fwrite(text.data(), 1, text.size(), file != nullptr ? file : stdout);
  return 0;
}

// ---- The temporary result ---------------------------------------------------------------

Matrix& Matrix::Result(int rows, int cols) {
  if (!result_) {
    Matrix* temporary = new (std::nothrow) Matrix();
    if (temporary == nullptr) ThrowNoMemory();
    result_.reset(temporary);
  }
  Matrix& t = *result_;
  if (t.rows_ != rows || t.cols_ != cols) t.Resize(rows, cols);
  return t;
}

void Matrix::PrepareResult(int rows, int cols) { Result(rows, cols); }

void Matrix::FreeResult() { result_.reset(); }

// ---- Operators writing the temporary ----------------------------------------------------

Matrix& Matrix::AddScalar(double x) {
  const int count = GetSize();
  Matrix& t = Result(GetRowCount(), GetColumnCount());
  for (int k = 0; k < count; ++k) t.data_[k] = data_[k] + x;
  return t;
}

Matrix& Matrix::Add(const Matrix& other) {
  if (IsOwnResult(other)) {
    const Matrix copy(other);
    return Add(copy);
  }
  const int count = GetSize();
  if (other.GetSize() != count) FatalError(msg::kAddMismatch);
  Matrix& t = Result(GetRowCount(), GetColumnCount());
  for (int k = 0; k < count; ++k) t.data_[k] = data_[k] + other.data_[k];
  return t;
}

Matrix& Matrix::SubtractScalar(double x) {
  const int count = GetSize();
  Matrix& t = Result(GetRowCount(), GetColumnCount());
  for (int k = 0; k < count; ++k) t.data_[k] = data_[k] - x;
  return t;
}

Matrix& Matrix::Subtract(const Matrix& other) {
  if (IsOwnResult(other)) {
    const Matrix copy(other);
    return Subtract(copy);
  }
  const int count = GetSize();
  if (other.GetSize() != count) FatalError(msg::kSubtractMismatch);
  Matrix& t = Result(GetRowCount(), GetColumnCount());
  for (int k = 0; k < count; ++k) t.data_[k] = data_[k] - other.data_[k];
  return t;
}

Matrix& Matrix::MultiplyScalar(double x) {
  const int count = GetSize();
  Matrix& t = Result(GetRowCount(), GetColumnCount());
  for (int k = 0; k < count; ++k) t.data_[k] = x * data_[k];
  return t;
}

Matrix& Matrix::Multiply(const Matrix& other) {
  if (IsOwnResult(other)) {
    const Matrix copy(other);
    return Multiply(copy);
  }
  const int n = GetRowCount();
  const int m = GetColumnCount();
  const int p = other.GetColumnCount();
  if (other.GetRowCount() != m) FatalError(msg::kProductMismatch);
  Matrix& t = Result(n, p);
  MultiplyKernel(data_, other.data_, t.data_, n, m, p);
  return t;
}

Matrix& Matrix::DivideScalar(double x) {
  const int count = GetSize();
  Matrix& t = Result(GetRowCount(), GetColumnCount());
  for (int k = 0; k < count; ++k) t.data_[k] = data_[k] / x;
  return t;
}

Matrix& Matrix::DivideElements(const Matrix& other) {
  if (IsOwnResult(other)) {
    const Matrix copy(other);
    return DivideElements(copy);
  }
  const int count = GetSize();
  if (other.GetSize() != count) FatalError(msg::kDivideMismatch);
  Matrix& t = Result(GetRowCount(), GetColumnCount());
  for (int k = 0; k < count; ++k) t.data_[k] = data_[k] / other.data_[k];
  return t;
}

Matrix& Matrix::AppendRows(const Matrix& other) {
  if (IsOwnResult(other)) {
    const Matrix copy(other);
    return AppendRows(copy);
  }
  const int rows = GetRowCount();
  const int cols = GetColumnCount();
  const int otherRows = other.GetRowCount();
  if (other.GetColumnCount() != cols) FatalError(msg::kAppendRowsMismatch);
  Matrix& t = Result(CheckedCount(static_cast<std::int64_t>(rows) + otherRows), cols);
  const std::size_t first = Index(rows, cols, 0);
  std::copy_n(data_, first, t.data_);
  std::copy_n(other.data_, Index(otherRows, cols, 0), t.data_ + first);
  return t;
}

Matrix& Matrix::AppendColumns(const Matrix& other) {
  if (IsOwnResult(other)) {
    const Matrix copy(other);
    return AppendColumns(copy);
  }
  const int rows = GetRowCount();
  const int cols = GetColumnCount();
  const int otherCols = other.GetColumnCount();
  if (other.GetRowCount() != rows) FatalError(msg::kAppendColumnsMismatch);
  const int width = CheckedCount(static_cast<std::int64_t>(cols) + otherCols);
  Matrix& t = Result(rows, width);
  for (int i = 0; i < rows; ++i) {
    double* out = t.data_ + Index(i, width, 0);
    std::copy_n(data_ + Index(i, cols, 0), cols, out);
    std::copy_n(other.data_ + Index(i, otherCols, 0), otherCols, out + cols);
  }
  return t;
}

Matrix& Matrix::Extract(int r0, int c0, int r1, int c1) {
  const int rows = GetRowCount();
  const int cols = GetColumnCount();
  if (r1 >= rows) FatalError(msg::kExtractTooFewRows);
  if (c1 >= cols) FatalError(msg::kExtractTooFewColumns);
  // An empty range (last = first - 1) is allowed; anything further inverted is not.
  if (r0 < 0 || c0 < 0 || r1 < r0 - 1 || c1 < c0 - 1) FatalError(msg::kExtractBadBounds);
  const int outRows = r1 - r0 + 1;
  const int outCols = c1 - c0 + 1;
  Matrix& t = Result(outRows, outCols);
  for (int i = 0; i < outRows; ++i) {
    std::copy_n(data_ + Index(r0 + i, cols, c0), outCols, t.data_ + Index(i, outCols, 0));
  }
  return t;
}

Matrix& Matrix::Transpose() {
  const int rows = GetRowCount();
  const int cols = GetColumnCount();
  Matrix& t = Result(cols, rows);
  for (int i = 0; i < rows; ++i) {
    const double* in = data_ + Index(i, cols, 0);
    for (int j = 0; j < cols; ++j) t.data_[Index(j, rows, i)] = in[j];
  }
  return t;
}

Matrix Matrix::KroneckerProduct(const Matrix& other) {
  if (IsOwnResult(other)) {
    const Matrix copy(other);
    return KroneckerProduct(copy);
  }
  const int rows = GetRowCount();
  const int cols = GetColumnCount();
  const int otherRows = other.GetRowCount();
  const int otherCols = other.GetColumnCount();
  const int outRows = CheckedCount(static_cast<std::int64_t>(rows) * otherRows);
  const int outCols = CheckedCount(static_cast<std::int64_t>(cols) * otherCols);
  CheckedCount(static_cast<std::int64_t>(outRows) * outCols);
  Matrix& t = Result(outRows, outCols);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const double x = data_[Index(i, cols, j)];
      for (int p = 0; p < otherRows; ++p) {
        double* out = t.data_ + Index(i * otherRows + p, outCols, j * otherCols);
        const double* in = other.data_ + Index(p, otherCols, 0);
        for (int q = 0; q < otherCols; ++q) out[q] = x * in[q];
      }
    }
  }
  return Matrix(t);
}

// ---- In-place operators -------------------------------------------------------------------

// The in-place forms never write the temporary, so an argument that is this matrix's
// own temporary needs no copy.

int Matrix::AddScalarInPlace(double x) {
  const int count = GetSize();
  for (int k = 0; k < count; ++k) data_[k] += x;
  return 0;
}

int Matrix::AddInPlace(const Matrix& other) {
  const int count = GetSize();
  if (other.GetSize() != count) return -1;
  for (int k = 0; k < count; ++k) data_[k] += other.data_[k];
  return 0;
}

int Matrix::SubtractScalarInPlace(double x) {
  const int count = GetSize();
  for (int k = 0; k < count; ++k) data_[k] -= x;
  return 0;
}

int Matrix::SubtractInPlace(const Matrix& other) {
  const int count = GetSize();
  if (other.GetSize() != count) return -1;
  for (int k = 0; k < count; ++k) data_[k] -= other.data_[k];
  return 0;
}

int Matrix::MultiplyScalarInPlace(double x) {
  const int count = GetSize();
  for (int k = 0; k < count; ++k) data_[k] *= x;
  return 0;
}

}  // namespace qv
