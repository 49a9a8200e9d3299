#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/Varcoder.h"
#include "estimation/run/DesignHelper.h"
#include "estimation/run/MmlModel.h"
#include "procedures/mml/MmlCellKernel.h"

namespace qv {

class ChartCellTable;

// Names and texts of the MML means procedures, kept byte for byte.
namespace mmlmeans_texts {
inline constexpr std::int16_t kTypeCode = 13;
inline constexpr std::int16_t kComponentTypeCode = 11;
inline constexpr std::string_view kLongName = "MML Means";
inline constexpr std::string_view kShortName = "MML Means";
inline constexpr std::string_view kComponentLongName = "MML Table Regression";
inline constexpr std::string_view kComponentShortName = "MML TBL REG";
inline constexpr int kLineChartCommand = 723;
inline constexpr int kBarChartCommand = 721;
inline constexpr std::string_view kLineChart = "Present means as line chart";
inline constexpr std::string_view kBarChart = "Present means as bar chart";
inline constexpr char kEliminated[] = "Eliminated %d small categories";  // int
inline constexpr std::string_view kNoValidObservations = "There are no valid observations!";
inline constexpr std::string_view kSigmaZero = "A standard deviation of the latent ability reached zero";
inline constexpr std::string_view kNoHeading = "--";
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kRootMse = "Root MSE";
inline constexpr std::string_view kEllipsis = "...";
inline constexpr std::string_view kMse = "MSE";
inline constexpr std::string_view kCountFormat = "%12.0f";
inline constexpr std::string_view kOutputCountFormat = "%12.2f";
inline constexpr std::string_view kPercentFormat = "%8.2f";
inline constexpr std::string_view kValueFormat = "%12.6f";
inline constexpr std::string_view kPosteriorMean = "postM";
inline constexpr std::string_view kPosteriorVariance = "postV";
inline constexpr std::string_view kPosteriorError = "postSE2";
inline constexpr std::string_view kPosteriorLabel = "Posteriors";
// Cells with fewer records than this are dropped under the "Warn" choice.
inline constexpr int kDropThreshold = 15;
}  // namespace mmlmeans_texts

// MML means: the mean μ_c of the latent ability in every cell of the cross-classification
// of the valid records by the classification variables (the independent variables),
// with one residual standard deviation σ shared by the cells; θ = (μ_0 .. μ_(n-1), σ).
// The MML table with separate variances derives from it with one σ_c per cell.
//
// Per record the work is MmlCellKernel's, on the gathered rows of the run (the point
// likelihoods, then the classification values) and a cell index per row made once at the
// first pass. The passes run in the base's fixed chunks on all threads and add each
// record's two non-zero score entries straight into the chunk's sums, so the results do
// not depend on the thread count.
//
// Small cells: the tally's minimum decides (5 here, 15 for separate variances). "Abort"
// ends the run through the database's text; "Warn" warns and drops every cell of fewer
// than 15 records, clearing the valid marks of its records. When nothing is left, the
// run fails with "There are no valid observations!".
class MmlMeansModel : public MmlModel {
 public:
  static constexpr std::int16_t kNoValidObservationsCode = 34;

  explicit MmlMeansModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  // The per-component form: runs on the caller's tally of cells (not owned).
  MmlMeansModel(std::unique_ptr<ModelSpec> spec, Varcoder* cellTally, RunStatusBlock* status);
  ~MmlMeansModel() override;

  // --- Slots of the statistical base -------------------------------------------------
  Table& GetResultTable() override;
  Table& GetOutput() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  void TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf, int kind) override;
  void TestDifference(TestStatistic& record) override;
  std::string NewParameterLabel(int i) override;
  std::int16_t RobustVariance() override;
  std::int16_t BeginIteration() override;
  std::unique_ptr<ChartCellTable> GetChartTable() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  void SetStartValues() override;
  void PrepareSpecification() override;
  double GetTestDegreesOfFreedom(int i, int j) const override;
  std::int16_t ReadRecord() override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  std::int16_t Likelihood(double& likelihood) override;
  std::int16_t Gradient(Matrix& g) override;
  bool HasRecordEvaluation() const override { return true; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;
  // Σ w ln(Σ_q φ_cq p_q / Σ_q φ_cq) over the records at the estimates, as MmlModel
  // reports it; not a number when a record cannot be evaluated.
  double ReportedLogLikelihood() override;

  // --- Slots of the MML base ---------------------------------------------------------
  // Command 703: posterior variables named from "postM", "postV", "postSE2".
  void ComputePosteriors() override;
  // Posterior mean, variance and error variance of the posterior mean of every record
  // passing the selection with its classification values and point likelihoods present;
  // other records (and records whose posterior cannot be formed) keep missing values.
  // -1, -2, -3 when the mean, SE2 or variance name is taken; -1 when a variable cannot be
  // added (the database's text says why).
  int CreatePosteriorVariables(const std::string& meanName, const std::string& varianceName,
                               const std::string& errorName, char type, int flag) override;
  // The document names the variable of command 701 and calls CreateResultVariable.
  void CreatePredictedValues() override {}

  // Command 701: a double user variable holding μ_c of each record's cell (ability
  // metric) for the records passing the selection; -1 when the name is taken or the
  // variable cannot be added.
  using StatModel::CreateResultVariable;
  int CreateResultVariable(std::string_view name, std::string_view label);

  // --- Accessors ---------------------------------------------------------------------
  // The base's readers count the model variables as coefficients; here the coefficients
  // are the cell means, with σ right after them (the σ of each cell, in order, for
  // separate variances). Element (row, 0) of the estimates; missing outside them.
  double GetCoefficient(int row, int column) const;
  // σ² of the shared σ; missing for separate variances, which have no single σ.
  double GetSigma2() const;
  Varcoder* GetCellTally() { return cellTally_; }
  int CellCount() const { return cellCount_; }
  double GetCellMean(int c) const;
  // σ of cell c (the shared σ here).
  double GetCellSigma(int c) const;
  const CDesignHelper* GetDesignCounts() const { return designCounts_.get(); }
  const MmlCellKernel* CellKernel() const { return cellKernel_.get(); }
  // The reporting scale (s, l) of the subtest.
  void GetReportingScale(double& scale, double& location) const;

 protected:
  MmlMeansModel(std::unique_ptr<ModelSpec> spec, Varcoder* cellTally, RunStatusBlock* status, bool separate);

  bool Separate() const { return separate_; }
  int SigmaIndex(int c) const { return separate_ ? cellCount_ + c : cellCount_; }
  // Heading and label cells of one cell of the tally into row, columns 0 .. g-1.
  void WriteCellLabels(Table& table, int row, int c);
  // The description of cell c for parameter labels: "name=label, ..." ("" without
  // classification variables).
  std::string CellDescription(int c);
  // Rows 0-3 of the result tables; returns the first body row.
  int WriteTableFrame(Table& table, std::initializer_list<std::string_view> valueHeadings);
  double StandardError(int i) const;

 private:
  void DropSmallCells();
  std::int16_t KernelFailure(MmlStatus status) const;
  void BuildCellIndex();

  bool separate_ = false;
  bool component_ = false;
  std::unique_ptr<Varcoder> ownedTally_;
  Varcoder* cellTally_ = nullptr;
  int cellCount_ = 0;
  std::unique_ptr<MmlCellKernel> cellKernel_;
  std::unique_ptr<CDesignHelper> designCounts_;
  // Gathered once per run: each row's cell.
  std::vector<std::int32_t> rowCell_;
  bool cellIndexBuilt_ = false;
  RunStatusBlock* statusBlock_ = nullptr;
  // The serial slots' current record.
  std::int64_t currentRow_ = 0;
  std::vector<double> recordGradient_;
  std::string posteriorLabel_;
};

}  // namespace qv
