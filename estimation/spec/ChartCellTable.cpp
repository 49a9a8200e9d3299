/*
 * Keeps a table of estimates and standard errors, one cell per combination of categories, in two
 * parallel flat arrays. Callers set the category counts through GetDimension, call AllocateCells,
 * then store and read cells by a list of category indexes. CellIndex turns that list into the
 * array position for SetCell, GetEstimate and GetStandardError, so a category count changed after
 * AllocateCells needs a new allocation.
 */
#include "estimation/spec/ChartCellTable.h"

#include <cfloat>
#include <climits>
#include <stdexcept>

namespace qv {

void ChartDimension::SetCategoryCount(int n) { labels_.assign(static_cast<std::size_t>(n > 0 ? n : 0), std::string()); }

void ChartDimension::SetCategoryLabel(int i, std::string_view text) {
  if (i >= 0 && i < GetCategoryCount()) labels_[static_cast<std::size_t>(i)] = text;
}

std::string ChartDimension::GetCategoryLabel(int i) const {
  return i >= 0 && i < GetCategoryCount() ? labels_[static_cast<std::size_t>(i)] : std::string();
}

ChartCellTable::ChartCellTable(int dimensions)
    : dimensions_(static_cast<std::size_t>(dimensions > 0 ? dimensions : 0)) {}

ChartDimension& ChartCellTable::GetDimension(int i) {
  if (!IsDimension(i)) throw std::out_of_range("chart dimension out of range");
  return dimensions_[static_cast<std::size_t>(i)];
}

// The product is tested after each factor, so the 64-bit count cannot overflow: it is at most
// INT_MAX before the next int factor. Counts 3 and 4 give 12 cells, no dimensions give one, and a
// dimension without categories gives none.
int ChartCellTable::AllocateCells() {
  long long count = 1;
  for (const ChartDimension& d : dimensions_) {
    count *= d.GetCategoryCount();
    if (count > INT_MAX) throw std::length_error("chart table too large");
  }
  cellCount_ = static_cast<int>(count);
  estimates_.assign(static_cast<std::size_t>(cellCount_), DBL_MAX);
  errors_.assign(static_cast<std::size_t>(cellCount_), DBL_MAX);
  return cellCount_;
}

// The loop runs over the dimensions, not n, so a non-zero n needs one index per dimension. With
// counts 3 and 4, indexes {2, 1} go 0 * 3 + 2 = 2, then 2 * 4 + 1 = 9.
int ChartCellTable::CellIndex(const int* indexes, int n) const {
  if (cellCount_ == 0) return -1;
  // Tested before the pointer, so n = 0 may come with a null list.
  if (n == 0) return 0;
  if (indexes == nullptr) return -1;
  long long index = 0;
  for (std::size_t i = 0; i < dimensions_.size(); ++i) {
    const int count = dimensions_[i].GetCategoryCount();
    const int k = indexes[i];
    if (k < 0 || k >= count) return -1;
    index = index * count + k;
  }
  return static_cast<int>(index);
}

int ChartCellTable::SetCell(const int* indexes, int n, double estimate, double standardError) {
  const int c = CellIndex(indexes, n);
  if (c < 0) return -1;
  estimates_[static_cast<std::size_t>(c)] = estimate;
  errors_[static_cast<std::size_t>(c)] = standardError;
  return c;
}

double ChartCellTable::GetEstimate(const int* indexes, int n) const {
  const int c = CellIndex(indexes, n);
  return c < 0 ? DBL_MAX : estimates_[static_cast<std::size_t>(c)];
}

double ChartCellTable::GetStandardError(const int* indexes, int n) const {
  const int c = CellIndex(indexes, n);
  return c < 0 ? DBL_MAX : errors_[static_cast<std::size_t>(c)];
}

std::string ChartCellTable::GetDimensionName(int i) const {
  return IsDimension(i) ? dimensions_[static_cast<std::size_t>(i)].GetName() : std::string();
}

std::string ChartCellTable::GetCategoryLabel(int i, int j) const {
  return IsDimension(i) ? dimensions_[static_cast<std::size_t>(i)].GetCategoryLabel(j) : std::string();
}

int ChartCellTable::GetCategoryCount(int i) const {
  return IsDimension(i) ? dimensions_[static_cast<std::size_t>(i)].GetCategoryCount() : 0;
}

}  // namespace qv
