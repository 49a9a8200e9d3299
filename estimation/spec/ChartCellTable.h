#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One dimension of a chart table: its name and category labels.
class ChartDimension {
 public:
  ChartDimension() = default;
  virtual ~ChartDimension() = default;

  // Replaces the labels by n empty ones.
  void SetCategoryCount(int n);
  void SetName(std::string_view name) { name_ = name; }
  // Ignored for an index outside the categories.
  void SetCategoryLabel(int i, std::string_view text);
  const std::string& GetName() const { return name_; }
  // "" for an index outside the categories.
  std::string GetCategoryLabel(int i) const;
  int GetCategoryCount() const { return static_cast<int>(labels_.size()); }

 private:
  std::string name_;
  std::vector<std::string> labels_;
};

// Estimates and standard errors by combination of categories, for a chart of means.
// Cells are addressed row-major, the last dimension fastest; an unset cell holds
// DBL_MAX in both arrays.
class ChartCellTable {
 public:
  explicit ChartCellTable(int dimensions);
  virtual ~ChartCellTable() = default;

  // Dimension i; throws std::out_of_range outside 0 .. D - 1.
  ChartDimension& GetDimension(int i);
  // Computes the cell count, fills both arrays with DBL_MAX, returns the count.
  int AllocateCells();
  int GetCellCount() const { return cellCount_; }
  // The cell index of the indexes (n of them; n = 0 addresses the single cell 0), or -1
  // when an index is outside its dimension or the cells are not allocated.
  int CellIndex(const int* indexes, int n) const;
  // Stores both values and returns the cell index (-1, nothing stored, when out of range).
  int SetCell(const int* indexes, int n, double estimate, double standardError);
  // DBL_MAX for a cell out of range.
  double GetEstimate(const int* indexes, int n) const;
  double GetStandardError(const int* indexes, int n) const;

  int GetDimensionCount() const { return static_cast<int>(dimensions_.size()); }
  std::string GetDimensionName(int i) const;
  std::string GetCategoryLabel(int i, int j) const;
  int GetCategoryCount(int i) const;

  void SetTitle(std::string_view text) { title_ = text; }
  const std::string& GetTitle() const { return title_; }
  void SetDependentLabel(std::string_view text) { dependentLabel_ = text; }
  const std::string& GetDependentLabel() const { return dependentLabel_; }
  void SetChartType(int type) { chartType_ = type; }
  int GetChartType() const { return chartType_; }

 private:
  bool IsDimension(int i) const { return i >= 0 && i < GetDimensionCount(); }

  int chartType_ = 0;
  std::string title_;
  std::string dependentLabel_;
  int cellCount_ = 0;
  std::vector<ChartDimension> dimensions_;
  std::vector<double> estimates_;
  std::vector<double> errors_;
};

}  // namespace qv
