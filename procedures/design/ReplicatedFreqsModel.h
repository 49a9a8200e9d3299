#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/Matrix.h"
#include "procedures/design/ReplicationModel.h"

namespace qv {

// Names and texts of the replicated frequencies and crosstabs, kept byte for byte.
namespace replicated_freqs_texts {
inline constexpr std::int16_t kTypeCode = 26;
inline constexpr std::int16_t kInnerTypeCode = 20;
inline constexpr std::string_view kLongName = "Replicated Frequenceies";
inline constexpr std::string_view kShortName = "Repl. Freq";
inline constexpr std::string_view kSeHeading = "(se)";
inline constexpr std::string_view kRowProportion = "Row Proportion: ";
inline constexpr char kRootDesignEffectHeading[] = "%s\nRoot Design Effect";  // column value
}  // namespace replicated_freqs_texts

// A column variable tabulated against the value combinations of the row variables: each
// row's distribution over the column categories (row proportions) and the cells'
// weighted totals, with replicate-weight standard errors.
//
// The specification lists the column variable first, then the row variables. Parameter
// i C + j is cell (row i, column category j), rows and column categories in ascending
// order of their values (one row "All" without row variables). The estimates and variance
// matrix of the procedure hold the cells' weighted totals; the row proportions and their
// variance are kept beside them. The one pass sums each cell's weight for every weight
// column; a replicate in which a row has no positive weight does not have the row. The
// row-proportion variance scales its blocks with the replicates that moved the rows'
// totals.
class ReplicatedFreqsModel : public ReplicationModel {
 public:
  explicit ReplicatedFreqsModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~ReplicatedFreqsModel() override;

  // The row proportions.
  Table& GetResultTable() override;
  // 713 the cell totals, 716 the design effects; others to the base.
  Table& GetCommandResult(int id) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  void TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf, int kind) override;
  void TestDifference(TestStatistic& record) override;
  std::string NewParameterLabel(int i) override;
  void PrepareSpecification() override;
  void FreeEstimation() override;

  // mode 0: row proportions; 1: cell totals.
  Table& FrequencyTable(int mode);
  Table& DesignEffectsTable();

  const Matrix& GetRowProportions() const { return proportions_; }
  const Matrix& GetRowProportionVariance() const { return proportionVariance_; }
  int GetRowCount() const { return rows_; }
  int GetColumnCount() const { return columns_; }
  // Weighted count (with the overall weight, else records) and records of row i.
  double GetRowWeight(int i) const;
  std::int64_t GetRowRecords(int i) const;

 protected:
  std::int16_t FormGroups() override;
  std::size_t SumsSize(int columns) const override;
  void AddRows(std::int64_t first, std::int64_t last, const double* weights, int columns,
               double* sums) const override;
  void ColumnEstimates(int set, const double* sums, int column, double* theta,
                       std::uint8_t* present) const override;
  std::int16_t AfterVariance(const double* sums) override;
  std::string GroupName(int g) const override;
  // A row of the crosstab is a group.
  int GroupOfRow(std::int64_t r) const override { return rowCell_[static_cast<std::size_t>(r)] / columns_; }

 private:
  // The values of row i's variables (null for no such row).
  const double* RowKey(int i) const;
  std::string RowValueText(int i, int v) const;
  std::string ColumnValueText(int j) const;
  // Row-variable headings (or "...") from cell 0; returns the next cell.
  int WriteRowHeadings(TableRow& heading) const;
  // The row's values (or "All") from cell 0; returns the next cell.
  int WriteRowValues(TableRow& line, int i) const;

  int rowVariables_ = 0;
  int rows_ = 0;
  int columns_ = 0;
  std::vector<double> rowKeys_;     // rows x row variables
  std::vector<double> columnKeys_;  // column categories
  std::vector<int> rowCell_;        // cell of each gathered row
  std::vector<double> rowWeight_;
  std::vector<std::int64_t> rowRecords_;
  Matrix proportions_;
  Matrix proportionVariance_;
};

}  // namespace qv
