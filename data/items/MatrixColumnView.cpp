/*
 * Presents a run of another matrix's elements as a matrix without copying them. Attach checks the
 * range and records its start and length; Fill and Assign then write straight into the viewed
 * storage.
 */
#include "data/items/MatrixColumnView.h"

#include <algorithm>
#include <cstring>

#include "data/items/ItemMessages.h"
#include "numerics/Exceptions.h"

namespace qv {

MatrixColumnView::MatrixColumnView() { AttachBorrowed(nullptr, 0, 0); }

MatrixColumnView::MatrixColumnView(Matrix& matrix, int start, int n) { Attach(matrix, start, n); }

MatrixColumnView& MatrixColumnView::operator=(const Matrix& other) {
  Assign(other);
  return *this;
}

void MatrixColumnView::Attach(Matrix& matrix, int start, int n) {
  // Widened before adding, since start + n could overflow an int and slip past the bound.
  if (start < 0 || n < 0 || static_cast<long long>(start) + n > matrix.GetSize()) {
    FatalError(item_messages::kBadColumnView);
  }
  first_ = n > 0 ? matrix.Data() + start : nullptr;
  capacity_ = n;
  AttachBorrowed(first_, n, 1);
}

int MatrixColumnView::Fill(double x) {
  std::fill_n(Data(), GetSize(), x);
  return 0;
}

int MatrixColumnView::Assign(const Matrix& other) {
  if (&other == this) return 0;
  const int count = other.GetSize();
  // The limit is the attached length, not the current shape: a view of 6 elements that took a 2 x
  // 2 can still take a 3 x 2.
  if (count > capacity_) return -1;
  AttachBorrowed(first_, other.GetRowCount(), other.GetColumnCount());
  // memmove: the other may be another view of the same elements.
  if (count > 0) std::memmove(first_, other.Data(), static_cast<std::size_t>(count) * sizeof(double));
  return 0;
}

}  // namespace qv
