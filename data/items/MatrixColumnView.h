#pragma once

#include "numerics/Matrix.h"

namespace qv {

// An n x 1 matrix whose elements are n consecutive stored elements (row-major order) of
// another matrix, beginning at a given element index. It owns none of them: every
// Matrix operation on the view reads and writes the viewed matrix, and destroying the
// view leaves the elements alone. The viewed matrix must keep its storage while the
// view is in use.
class MatrixColumnView : public Matrix {
 public:
  // A 0 x 0 view of nothing.
  MatrixColumnView();
  // Views elements start .. start + n - 1 of the matrix's storage. A range outside the
  // storage is a caller's fault (FatalError).
  MatrixColumnView(Matrix& matrix, int start, int n);
  MatrixColumnView(const MatrixColumnView&) = delete;
  MatrixColumnView& operator=(const MatrixColumnView&) = delete;
  // Copies the other's elements into the viewed ones, as Assign does.
  MatrixColumnView& operator=(const Matrix& other);
  ~MatrixColumnView() override = default;

  // Re-targets the view as the constructor does.
  void Attach(Matrix& matrix, int start, int n);

  // Sets each viewed element to x. Returns 0.
  int Fill(double x) override;
  // Takes the other's shape and copies its elements, in storage order, into the viewed
  // elements. The other may hold at most as many elements as the view was attached to;
  // when it holds more, the view changes nothing and returns -1 (it can neither free
  // nor grow elements it does not own). Returns 0 otherwise.
  int Assign(const Matrix& other) override;

 private:
  double* first_ = nullptr;
  int capacity_ = 0;
};

}  // namespace qv
