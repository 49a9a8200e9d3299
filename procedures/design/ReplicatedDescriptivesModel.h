#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/Matrix.h"
#include "procedures/design/ReplicationModel.h"

namespace qv {

class ChartCellTable;

// Names and texts of the replicated descriptive statistics, kept byte for byte.
namespace replicated_descriptives_texts {
inline constexpr std::int16_t kTypeCode = 16;
inline constexpr std::int16_t kInnerTypeCode = 7;
inline constexpr std::string_view kLongName = "Replicated Descriptive Statistics";
inline constexpr std::string_view kShortName = "Repl. Descr";
}  // namespace replicated_descriptives_texts

// Weighted means of K analysis variables in every group of the grouping variables' value
// combinations, with replicate-weight standard errors; per group also the weighted N,
// the standard deviation, minimum and maximum, and the within-group correlations.
//
// The specification lists the K analysis variables (DependentCount of them) first, then
// the grouping variables. Parameter g K + j is the mean of analysis variable j in group g
// (groups in ascending order of their values, the first grouping variable most
// significant; one group of all records without grouping variables).
//
// The one pass sums, per group and weight column, Σw, Σw x_j and Σw x_j x_k. A replicate
// whose weights are all zero in a group does not have the group. With an overall weight
// the weighted N and the covariance S are the full sample's; without one, their means
// over the replicates that have the group. Minima and maxima are over the group's valid
// records.
class ReplicatedDescriptivesModel : public ReplicationModel {
 public:
  explicit ReplicatedDescriptivesModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~ReplicatedDescriptivesModel() override;

  Table& GetResultTable() override;
  // 704 the correlations; others to the base.
  Table& GetCommandResult(int id) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::string NewParameterLabel(int p) override;
  std::unique_ptr<ChartCellTable> GetChartTable() override;
  void PrepareSpecification() override;
  void FreeEstimation() override;

  Table& DescriptiveTable();
  Table& CorrelationsTable();

  // Results of the last run, by parameter p = g K + j.
  double GetWeightedN(int g) const;
  double GetStandardDeviation(int p) const;
  double GetMinimum(int p) const;
  double GetMaximum(int p) const;
  const double* GetGroupKey(int g) const;
  // The within-group covariance S (p x p; only the groups' K x K blocks are set).
  const Matrix& GetCovariance() const { return covariance_; }

 protected:
  std::int16_t FormGroups() override;
  std::size_t SumsSize(int columns) const override;
  void AddRows(std::int64_t first, std::int64_t last, const double* weights, int columns,
               double* sums) const override;
  void ColumnEstimates(int set, const double* sums, int column, double* theta,
                       std::uint8_t* present) const override;
  std::int16_t AfterVariance(const double* sums) override;
  std::string GroupName(int g) const override;
  int GroupOfRow(std::int64_t r) const override { return rowGroup_[static_cast<std::size_t>(r)]; }

 private:
  // Doubles per group and column: Σw, Σw x (K), Σw x x' (K x K).
  int Slots() const { return 1 + k_ + k_ * k_; }
  std::string GroupValueText(int g, int i) const;

  int k_ = 0;
  int groupVariables_ = 0;
  int groupCount_ = 0;
  std::vector<int> rowGroup_;
  std::vector<double> groupKeys_;  // groups x grouping variables
  std::vector<double> weightedN_;
  Matrix minimum_;
  Matrix maximum_;
  Matrix covariance_;
};

}  // namespace qv
