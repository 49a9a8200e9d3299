#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/DesignHelper.h"
#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"

namespace qv {

class ChartCellTable;
class Varcoder;

// Names and texts of the plausible-value means, kept byte for byte.
namespace pv_means_texts {
inline constexpr std::int16_t kTypeCode = 18;
inline constexpr std::string_view kLongName = "Plausible Value Means";
inline constexpr std::string_view kShortName = "PV Means";
inline constexpr char kProcessing[] = "Processing Plausible Value %d";      // int
inline constexpr char kDependentLine[] = "Dependent Plaus. Value %d: %s\n";  // int, text
inline constexpr char kChartLabel[] = "%d plausible values: (1) %s";        // int, text
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kMean = "Mean";
inline constexpr std::string_view kMeanStdErr = "SE (Mean)";
inline constexpr std::string_view kStdDev = "Std. Dev";
inline constexpr std::string_view kMeanOf = "Mean of ";
inline constexpr std::string_view kCountFormat = "%12.0f";
inline constexpr int kTTestsCommand = 708;
inline constexpr int kLineChartCommand = 723;
inline constexpr int kBarChartCommand = 721;
inline constexpr std::string_view kTTests = "&T-Tests";
inline constexpr std::string_view kLineChart = "Present means as line chart";
inline constexpr std::string_view kBarChart = "Present means as bar chart";
}  // namespace pv_means_texts

// Group means of a latent ability given as M plausible values (the dependent variables,
// M >= 2), by the value combinations of the classification variables (the independent
// variables). One robust descriptive run per plausible value, on this run's status
// block, with that plausible value as its only analysis variable; the first computes
// its Taylor-series variance, the others only their means. The M vectors of group means
// are combined into their mean Q̄ with V = U_1 + (1 + 1/M) B (CombinePlausibleValues).
//
// Parameters: one per group of the first plausible value's run, in its group order. The
// groups of the other runs are matched to these by their key values; a run whose groups
// differ fails this one. A failed or cancelled inner run ends this run with its code and
// leaves its message as this run's status.
class PvMeansModel : public StatModel {
 public:
  explicit PvMeansModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~PvMeansModel() override;

  std::int16_t Run() override;
  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::string NewParameterLabel(int p) override;
  std::unique_ptr<ChartCellTable> GetChartTable() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  std::int16_t Gradient(Matrix&) override { return 0; }
  void SetStartValues() override {}
  std::int16_t ReadRecord() override { return 0; }
  std::int16_t Likelihood(double& likelihood) override {
    likelihood = 0.0;
    return 0;
  }
  void PrepareSpecification() override;
  // Per-pair degrees of freedom of the first plausible value's per-group design counter.
  double GetTestDegreesOfFreedom(int i, int j) const override;
  int GetGroupOfParameter(int i) const { return i; }

  int GetPlausibleValueCount() const { return plausibleValueCount_; }
  // The per-plausible-value group means, in this procedure's group order.
  const std::vector<Matrix>& GetPlausibleValueEstimates() const { return pvEstimates_; }
  const Matrix& GetFirstVariance() const { return firstVariance_; }
  const Matrix& GetBetweenVariance() const { return between_; }
  // The within-group covariance S averaged over the plausible values.
  const Matrix& GetAverageCovariance() const { return averageCovariance_; }
  Varcoder* GetGroupTally() { return groupTally_.get(); }

 private:
  std::string VariableDisplayName(int listPosition) const;
  std::string GroupValueText(int p, int i) const;
  int ClassificationCount() const;

  int plausibleValueCount_ = 0;
  std::vector<Matrix> pvEstimates_;
  Matrix firstVariance_;
  Matrix between_;
  Matrix averageCovariance_;
  std::unique_ptr<Varcoder> groupTally_;
  std::unique_ptr<CDesignHelper> cellStatistics_;
  // The first inner run's specification: the design counter reads it.
  std::unique_ptr<ModelSpec> firstSpec_;
};

}  // namespace qv
