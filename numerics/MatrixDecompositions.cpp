// Inverses and decompositions of Matrix: Gauss-Jordan elimination with full pivoting,
// the Cholesky factorisation and the inverse built from it, Householder reduction to
// tridiagonal form followed by QL iterations with implicit shifts (tred2 and tqli),
// and the generalized inverse and correlation matrix built on them.
//
// The numerical steps follow the classical formulations exactly (including the order
// of every sum), so results can be compared line by line with published versions of
// these algorithms. All loops work on raw row-major arrays.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "numerics/Exceptions.h"
#include "numerics/Matrix.h"
#include "numerics/MatrixMessages.h"

namespace qv {

namespace msg = matrix_messages;

namespace {

[[noreturn]] void Throw(std::string_view message, int code) {
  throw CExceptionMatrix(message, code);
}

std::size_t Index(int i, std::size_t stride, int j) {
  return static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j);
}

// y[k] -= x[k] * f and y[k] += f * x[k] for k < n, where y and x do not overlap. Written
// two elements at a time so that the compiler pairs them into vector instructions;
// every element gets exactly the operations of the plain loop.
void SubtractScaled(double* __restrict__ y, const double* __restrict__ x, double f, std::size_t n) {
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    y[k] -= x[k] * f;
    y[k + 1] -= x[k + 1] * f;
  }
  for (; k < n; ++k) y[k] -= x[k] * f;
}

void AddScaled(double* __restrict__ y, const double* __restrict__ x, double f, std::size_t n) {
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    y[k] += f * x[k];
    y[k + 1] += f * x[k + 1];
  }
  for (; k < n; ++k) y[k] += f * x[k];
}

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double Hypotenuse(double a, double b) {
  const double absA = std::fabs(a);
  const double absB = std::fabs(b);
  if (absA > absB) {
    const double ratio = absB / absA;
    return absA * std::sqrt(1.0 + ratio * ratio);
  }
  if (absB == 0.0) return 0.0;
  const double ratio = absA / absB;
  return absB * std::sqrt(1.0 + ratio * ratio);
}

// Householder reduction of the symmetric n x n matrix a (row-major, only its lower
// triangle is read) to tridiagonal form: d receives the diagonal, e the off-diagonal
// (e[0] = 0), and a is replaced by the orthogonal matrix of the transformation.
void Tred2(double* a, int n, double* d, double* e) {
  const std::size_t nn = static_cast<std::size_t>(n);
  auto at = [a, nn](int i, int j) -> double& { return a[Index(i, nn, j)]; };
  for (int i = n - 1; i > 0; --i) {
    const int l = i - 1;
    double h = 0.0;
    if (l > 0) {
      double scale = 0.0;
      for (int k = 0; k <= l; ++k) scale += std::fabs(at(i, k));
      if (scale == 0.0) {
        e[i] = at(i, l);
      } else {
        for (int k = 0; k <= l; ++k) {
          at(i, k) /= scale;
          h += at(i, k) * at(i, k);
        }
        double f = at(i, l);
        double g = (f >= 0.0 ? -std::sqrt(h) : std::sqrt(h));
        e[i] = scale * g;
        h -= f * g;
        at(i, l) = f - g;
        f = 0.0;
        for (int j = 0; j <= l; ++j) {
          at(j, i) = at(i, j) / h;
          g = 0.0;
          for (int k = 0; k <= j; ++k) g += at(j, k) * at(i, k);
          for (int k = j + 1; k <= l; ++k) g += at(k, j) * at(i, k);
          e[j] = g / h;
          f += e[j] * at(i, j);
        }
        const double hh = f / (h + h);
        for (int j = 0; j <= l; ++j) {
          f = at(i, j);
          g = e[j] - hh * f;
          e[j] = g;
          for (int k = 0; k <= j; ++k) at(j, k) -= (f * e[k] + g * at(i, k));
        }
      }
    } else {
      e[i] = at(i, l);
    }
    d[i] = h;
  }
  d[0] = 0.0;
  e[0] = 0.0;
  // Accumulate the transformations.
  for (int i = 0; i < n; ++i) {
    const int l = i - 1;
    if (d[i] != 0.0) {
      for (int j = 0; j <= l; ++j) {
        double g = 0.0;
        for (int k = 0; k <= l; ++k) g += at(i, k) * at(k, j);
        for (int k = 0; k <= l; ++k) at(k, j) -= g * at(k, i);
      }
    }
    d[i] = at(i, i);
    at(i, i) = 1.0;
    for (int j = 0; j <= l; ++j) at(j, i) = at(i, j) = 0.0;
  }
}

// QL iterations with implicit shifts on the tridiagonal matrix (d, e) left by Tred2;
// d receives the eigenvalues and the columns of z (n x n, row-major) are rotated into
// the eigenvectors. Throws when an eigenvalue needs more than 30 iterations.
void Tqli(double* d, double* e, int n, double* z) {
  const std::size_t nn = static_cast<std::size_t>(n);
  for (int i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0.0;
  for (int l = 0; l < n; ++l) {
    int iterations = 0;
    int m = l;
    do {
      for (m = l; m < n - 1; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m != l) {
        if (iterations++ == 30) Throw(msg::kTqliNoConvergence, CExceptionMatrix::kNoMemory);
        double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
        double r = Hypotenuse(g, 1.0);
        // r takes g's sign; a zero g counts as negative.
        g = d[m] - d[l] + e[l] / (g + (g > 0.0 ? std::fabs(r) : -std::fabs(r)));
        double s = 1.0;
        double c = 1.0;
        double p = 0.0;
        bool endedEarly = false;
        for (int i = m - 1; i >= l; --i) {
          double f = s * e[i];
          const double b = c * e[i];
          r = Hypotenuse(f, g);
          e[i + 1] = r;
          if (r == 0.0) {
            // Underflow: recover and start the sweep again.
            d[i + 1] -= p;
            e[m] = 0.0;
            endedEarly = true;
            break;
          }
          s = f / r;
          c = g / r;
          g = d[i + 1] - p;
          r = (d[i] - g) * s + 2.0 * c * b;
          p = s * r;
          d[i + 1] = g + p;
          g = c * r - b;
          for (std::size_t k = 0; k < nn; ++k) {
            double* zk = z + k * nn;
            f = zk[i + 1];
            zk[i + 1] = s * zk[i] + c * f;
            zk[i] = c * zk[i] - s * f;
          }
        }
        if (!endedEarly) {
          d[l] -= p;
          e[l] = g;
          e[m] = 0.0;
        }
      }
    } while (m != l);
  }
}

}  // namespace

int Matrix::GaussJordan() {
  const int n = GetRowCount();
  if (GetColumnCount() != n) Throw(msg::kInverseNotSquare, CExceptionMatrix::kNotSquare);

  // Pivot flags (how often each column has been the pivot column), the pivot row and
  // column of each pass, and the columns not yet pivoted in ascending order.
  std::unique_ptr<int[]> work(new (std::nothrow) int[4 * static_cast<std::size_t>(n)]);
  if (!work) Throw(msg::kNoMemory, CExceptionMatrix::kNoMemory);
  int* const pivotFlag = work.get();
  int* const pivotRow = pivotFlag + n;
  int* const pivotCol = pivotRow + n;
  int* const open = pivotCol + n;
  std::fill_n(pivotFlag, n, 0);
  for (int k = 0; k < n; ++k) open[k] = k;
  int openCount = n;
  bool pivotedTwice = false;

  Matrix& t = Result(n, n);
  std::copy_n(data_, static_cast<std::size_t>(n) * static_cast<std::size_t>(n), t.data_);
  double* const a = t.data_;
  const std::size_t nn = static_cast<std::size_t>(n);

  // Deliberately set once: a pass that compares nothing (NaN entries) reuses the last
  // pass's pivot, and the next search then finds that column pivoted twice.
  int row = -1;
  int col = -1;
  for (int pass = 0; pass < n; ++pass) {
    // Full pivoting: the largest element in the rows and columns not yet pivoted, in
    // row-major order, the last one winning among equals. The search meets a column
    // pivoted twice in the first row it scans (that column's own row is always
    // scanned), so such a column stops the search before anything is compared.
    if (pivotedTwice) Throw(msg::kGaussJordanSingular1, CExceptionMatrix::kNoMemory);
    double big = 0.0;
    for (int jj = 0; jj < openCount; ++jj) {
      const int j = open[jj];
      const double* aj = a + Index(j, nn, 0);
      for (int kk = 0; kk < openCount; ++kk) {
        const double v = std::fabs(aj[open[kk]]);
        if (v >= big) {
          big = v;
          row = j;
          col = open[kk];
        }
      }
    }
    if (row < 0 || col < 0) Throw(msg::kGaussJordanNegative1, CExceptionMatrix::kNotPositiveDefinite);
    if (++pivotFlag[col] == 1) {
      std::copy(std::upper_bound(open, open + openCount, col), open + openCount,
                std::lower_bound(open, open + openCount, col));
      --openCount;
    } else {
      pivotedTwice = true;
    }
    if (row != col) {
      std::swap_ranges(a + Index(row, nn, 0), a + Index(row + 1, nn, 0), a + Index(col, nn, 0));
    }
    pivotRow[pass] = row;
    pivotCol[pass] = col;

    double* const pc = a + Index(col, nn, 0);
    const double pivot = pc[col];
    if (pivot == 0.0 || std::isnan(pivot)) {
      Throw(msg::kGaussJordanSingular2, CExceptionMatrix::kSingular);
    }
    const double inverse = 1.0 / pivot;
    pc[col] = 1.0;
    for (std::size_t k = 0; k < nn; ++k) pc[k] *= inverse;
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      double* const pr = a + Index(r, nn, 0);
      const double factor = pr[col];
      pr[col] = 0.0;
      SubtractScaled(pr, pc, factor, nn);
    }
  }

  // Undo the row interchanges as column interchanges, last pass first.
  for (int pass = n - 1; pass >= 0; --pass) {
    const int c1 = pivotRow[pass];
    const int c2 = pivotCol[pass];
    if (c1 == c2) continue;
    for (std::size_t k = 0; k < nn; ++k) std::swap(a[k * nn + c1], a[k * nn + c2]);
  }
  return 0;
}

int Matrix::Cholesky(Matrix& diagonal) {
  const int n = GetRowCount();
  if (GetColumnCount() != n) Throw(msg::kCholeskyNotSquare, CExceptionMatrix::kNotSquare);
  if (diagonal.GetRowCount() < n || diagonal.GetColumnCount() < 1) diagonal.Resize(n, 1);
  double* const p = diagonal.data_;
  const std::size_t pStride = static_cast<std::size_t>(diagonal.GetColumnCount());
  double* const a = data_;
  const std::size_t nn = static_cast<std::size_t>(n);

  for (int i = 0; i < n; ++i) {
    const double* ai = a + Index(i, nn, 0);
    double sum = ai[i];
    for (int k = i - 1; k >= 0; --k) sum -= ai[k] * ai[k];
    if (!(sum > 0.0)) {
      Throw(msg::kCholeskyNotPositiveDefinite, CExceptionMatrix::kNotPositiveDefinite);
    }
    const double pivot = std::sqrt(sum);
    p[static_cast<std::size_t>(i) * pStride] = pivot;

    // Below the diagonal: four rows at a time. Each sum is still taken from k = i - 1
    // down to 0; the four independent chains only keep the adder busy.
    int j = i + 1;
    for (; j + 4 <= n; j += 4) {
      double* a0 = a + Index(j, nn, 0);
      double* a1 = a0 + nn;
      double* a2 = a1 + nn;
      double* a3 = a2 + nn;
      double s0 = ai[j];
      double s1 = ai[j + 1];
      double s2 = ai[j + 2];
      double s3 = ai[j + 3];
      for (int k = i - 1; k >= 0; --k) {
        const double x = ai[k];
        s0 -= x * a0[k];
        s1 -= x * a1[k];
        s2 -= x * a2[k];
        s3 -= x * a3[k];
      }
      a0[i] = s0 / pivot;
      a1[i] = s1 / pivot;
      a2[i] = s2 / pivot;
      a3[i] = s3 / pivot;
    }
    for (; j < n; ++j) {
      double* aj = a + Index(j, nn, 0);
      double s0 = ai[j];
      for (int k = i - 1; k >= 0; --k) s0 -= ai[k] * aj[k];
      aj[i] = s0 / pivot;
    }
  }
  return 0;
}

int Matrix::InvertTriangular(const Matrix& diagonal) {
  const int n = GetRowCount();
  if (GetColumnCount() != n) Throw(msg::kInverseNotSquare, CExceptionMatrix::kNotSquare);
  if (diagonal.GetRowCount() < n || diagonal.GetColumnCount() < 1) {
    FatalError(msg::kTriangularDiagonalTooShort);
  }
  const double* const p = diagonal.data_;
  const std::size_t pStride = static_cast<std::size_t>(diagonal.GetColumnCount());
  auto pivot = [p, pStride](int i) { return p[static_cast<std::size_t>(i) * pStride]; };
  double* const a = data_;
  const std::size_t nn = static_cast<std::size_t>(n);
  std::unique_ptr<double[]> sums(new (std::nothrow) double[nn]);
  if (!sums) Throw(msg::kNoMemory, CExceptionMatrix::kNoMemory);
  double* const s = sums.get();

  // X = L^-1 column by column: X(i, i) = 1 / l(i), and for j > i
  // X(j, i) = -(sum over k = i..j-1 of L(j, k) X(k, i)) / l(j).
  // The sums are built by adding the k terms to all j at once, in ascending k as the
  // formula takes them, which needs L by columns: the strictly upper triangle (cleared
  // at the end anyway) holds L' meanwhile, so each column of L is a contiguous row.
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) a[Index(i, nn, j)] = a[Index(j, nn, i)];
  }
  for (int i = 0; i < n; ++i) {
    std::fill(s + i + 1, s + n, 0.0);
    for (int k = i; k < n; ++k) {
      const double x = (k == i) ? 1.0 / pivot(i) : s[k] / pivot(k);
      a[Index(k, nn, i)] = x;
      const double* lk = a + Index(k, nn, 0);  // lk[j] = L(j, k) for j > k
      const std::size_t first = static_cast<std::size_t>(k) + 1;
      SubtractScaled(s + first, lk + first, x, nn - first);
    }
  }
  for (int i = 0; i < n; ++i) {
    std::fill(a + Index(i, nn, i + 1), a + Index(i + 1, nn, 0), 0.0);
  }
  return 0;
}

Matrix& Matrix::CholeskyInverse(bool& ok) {
  ok = false;
  const int n = GetRowCount();
  const int cols = GetColumnCount();
  Matrix& t = Result(n, cols);
  std::copy_n(data_, GetSize(), t.data_);
  Matrix diagonal(n, 1);
  t.Cholesky(diagonal);
  t.InvertTriangular(diagonal);

  // t holds X = L^-1, lower triangular. The inverse is X' X:
  // (X' X)(i, j) = sum over k >= max(i, j) of X(k, i) X(k, j), summed from the smallest
  // k up. It is formed in the upper triangle (zero now) by adding row k's products for
  // k = 0, 1, ... in turn, which keeps that order and reads rows, not columns. Row k of
  // X is copied out first (into the diagonal's storage, no longer needed) because its
  // diagonal element is the cell where (X' X)(k, k) starts; the strictly lower triangle
  // is read until the final mirror.
  double* const x = t.data_;
  double* const row = diagonal.data_;
  const std::size_t nn = static_cast<std::size_t>(n);
  for (int k = 0; k < n; ++k) {
    double* xk = x + Index(k, nn, 0);
    std::copy_n(xk, k + 1, row);
    xk[k] = 0.0;
    for (int i = 0; i <= k; ++i) {
      const double xi = row[i];
      AddScaled(x + Index(i, nn, i), row + i, xi, static_cast<std::size_t>(k - i + 1));
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) x[Index(j, nn, i)] = x[Index(i, nn, j)];
  }
  ok = true;
  return t;
}

Matrix& Matrix::Inverse(bool useCholesky) {
  if (GetRowCount() != GetColumnCount()) {
    Throw(msg::kInverseNotSquare, CExceptionMatrix::kNotSquare);
  }
  if (useCholesky) {
    try {
      bool ok = false;
      Matrix& t = CholeskyInverse(ok);
      if (ok) return t;
    } catch (const Exception&) {
      // Not positive definite (or not factorable): Gauss-Jordan decides.
    }
  }
  GaussJordan();
  return *result_;
}

Matrix& Matrix::Eigen(Matrix& values) {
  const int n = GetRowCount();
  if (GetColumnCount() != n) Throw(msg::kTred2NotSquare, CExceptionMatrix::kNotSquare);
  const std::size_t nn = static_cast<std::size_t>(n);
  std::unique_ptr<double[]> work(new (std::nothrow) double[2 * nn]);
  if (!work) Throw(msg::kNoMemory, CExceptionMatrix::kNoMemory);
  double* const d = work.get();
  double* const e = d + nn;

  Matrix& z = Result(n, n);
  std::copy_n(data_, nn * nn, z.data_);
  if (n > 0) {
    Tred2(z.data_, n, d, e);
    Tqli(d, e, n, z.data_);
  }
  values.Resize(n, n);
  values.Fill(0.0);
  for (int i = 0; i < n; ++i) values.At(i, i) = d[i];
  return z;
}

Matrix& Matrix::GeneralizedInverse() {
  Matrix values;
  Eigen(values);
  const int n = values.GetRowCount();
  const std::size_t nn = static_cast<std::size_t>(n);

  // Eigenvalues within rounding noise of zero (relative to the largest) are zero.
  double largest = 0.0;
  for (int k = 0; k < n; ++k) largest = std::max(largest, std::fabs(values.At(k, k)));
  const double threshold =
      static_cast<double>(n) * std::numeric_limits<double>::epsilon() * largest;

  // Move the eigenvectors V out of the temporary, form W = V D+ in the eigenvalue
  // matrix's storage, then the result W V' in the temporary.
  Matrix vectors;
  vectors.TakeOver(*result_);
  const double* const v = vectors.data_;
  double* const w = values.data_;
  for (int k = 0; k < n; ++k) {
    const double lambda = w[Index(k, nn, k)];
    const double reciprocal = std::fabs(lambda) <= threshold ? 0.0 : 1.0 / lambda;
    for (int i = 0; i < n; ++i) w[Index(i, nn, k)] = v[Index(i, nn, k)] * reciprocal;
  }
  Matrix& g = Result(n, n);
  for (int i = 0; i < n; ++i) {
    const double* wi = w + Index(i, nn, 0);
    for (int j = i; j < n; ++j) {
      const double* vj = v + Index(j, nn, 0);
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += wi[k] * vj[k];
      g.data_[Index(i, nn, j)] = sum;
      g.data_[Index(j, nn, i)] = sum;
    }
  }
  return g;
}

Matrix& Matrix::ToCorrelation() {
  const int n = GetRowCount();
  if (GetColumnCount() != n) Throw(msg::kCorrelationNotSquare, CExceptionMatrix::kNotSquare);
  const std::size_t nn = static_cast<std::size_t>(n);
  const double* const s = data_;
  for (int i = 0; i < n; ++i) {
    const double variance = s[Index(i, nn, i)];
    if (!(variance > 0.0) || std::isinf(variance)) {
      Throw(msg::kCorrelationBadVariance, CExceptionMatrix::kNotPositiveDefinite);
    }
  }
  Matrix& r = Result(n, n);
  double* const out = r.data_;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      const double value =
          s[Index(i, nn, j)] / std::sqrt(s[Index(j, nn, j)] * s[Index(i, nn, i)]);
      out[Index(i, nn, j)] = value;
      out[Index(j, nn, i)] = value;
    }
    out[Index(i, nn, i)] = 1.0;
  }
  return r;
}

}  // namespace qv
