#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/DesignHelper.h"
#include "estimation/run/RobustModel.h"
#include "numerics/Matrix.h"

namespace qv {

class Varcoder;

// Names and texts of the robust frequencies and crosstabs, kept byte for byte.
namespace freqs_texts {
inline constexpr std::int16_t kTypeCode = 20;
inline constexpr std::string_view kLongName = "Robust Frequencies and Crosstabs";
inline constexpr std::string_view kShortName = "Freqs";

inline constexpr int kTTestsCommand = 708;
inline constexpr int kShowTotalsCommand = 713;
inline constexpr int kDesignEffectsCommand = 716;
inline constexpr std::string_view kTTests = "&T-Tests";
inline constexpr std::string_view kShowTotals = "&Show Totals";
inline constexpr std::string_view kDesignEffects = "&Design Effects";

inline constexpr std::string_view kMaxAcrossLabel = "Present: Max categories across";
inline constexpr int kMaxAcrossDefault = 5;
inline constexpr int kMaxAcrossMinimum = 2;
inline constexpr int kMaxAcrossMaximum = 100;

inline constexpr std::string_view kRowCaption = "Row variable(s)";
inline constexpr std::string_view kColumnCaption = "Column variable";

inline constexpr std::string_view kEllipsis = "...";
inline constexpr std::string_view kNoRowVariable = "---";
inline constexpr std::string_view kAll = "All";
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kUnweightedN = "Unweighted N";
inline constexpr std::string_view kRowPercent = "Row Percent";
inline constexpr std::string_view kTotal = "Total";
inline constexpr std::string_view kSe = "se";
inline constexpr std::string_view kRootDesignEffect = "Root Design Effect";
inline constexpr std::string_view kEffectiveSampleSize = "Effective Sample Size";
inline constexpr std::string_view kDesignEffectsTitle = "Impact of Sample Design on Standard Errors";
inline constexpr std::string_view kLabelLead = "Row Prop: ";
inline constexpr std::string_view kLabelFor = "For: ";
inline constexpr std::string_view kCountFormat = "%12.0f";
inline constexpr std::string_view kProportionSeFormat = "%10.4f";
}  // namespace freqs_texts

// Weighted totals of the cells of a crosstab of D column variables against R
// row variables (R may be 0), the row proportions, and their Taylor-series
// (stratum and PSU) covariances.
//
// Cells: NC column categories (value combinations of the column variables), NR
// row categories (of the row variables; one of all records when R = 0), both in
// ascending lexicographic order of their values; cell (c, r) is parameter m = c
// + r NC. The specification lists the column variables first (DependentCount of
// them), then the row variables.
//
// A record's score is its weight at its one cell and zero elsewhere, so the
// pass never forms P-vectors per record: it sums each PSU's weights by cell (a
// PSU touches few cells), and each stratum adds the outer products of its PSUs'
// few non-zero sums. The cost is the records plus the squared non-zero cells of
// each PSU, never N x P^2.
//
// A stratum with a single PSU is centred at its weight share of the total
// score: (z_h - v)(z_h - v)' with v = (W_h / W) Z, which cannot be negative.
class RobustFreqsModel : public RobustModel {
 public:
  explicit RobustFreqsModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~RobustFreqsModel() override;

  // The frequency table with row proportions.
  Table& GetResultTable() override;
  // 713 the table with totals, 716 the design effects; others to the base.
  Table& GetCommandResult(int id) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  // Tests on the row proportions and their covariance.
  void TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf, int kind) override;
  void TestDifference(TestStatistic& record) override;
  std::string NewParameterLabel(int m) override;
  // Row proportions with SetUseRowProportions, else the weighted totals.
  void GetEstimates(Matrix& out) const override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  // The one pass: categories, cells, totals and the per-PSU cell sums.
  std::int16_t RunIterationPass() override;
  // The data row of the current record: D column values, then R row values.
  std::int16_t ReadRecord() override;
  // Adds the current record's weight to its cell (the pass has done so already
  // for the gathered records; this serves record-at-a-time callers).
  std::int16_t Likelihood(double& likelihood) override;
  void PrepareSpecification() override;
  double GetTestDegreesOfFreedom(int i, int j) const override;
  // V of the totals, the row proportions and their covariance.
  std::int16_t RobustVariance() override;
  // Totals only (the run skipped its variance): the caller may
  // ComputeRowProportions.
  void SkipVariance() override {}

  // --- Tables
  // --------------------------------------------------------------------- mode
  // 0: row proportions; mode 1: totals.
  Table& FrequencyTable(int mode);
  Table& DesignEffectsTable();

  // --- Accessors
  // ------------------------------------------------------------------
  void SetUseRowProportions(bool flag) { useRowProportions_ = flag ? 1 : 0; }
  // The covariance of the row proportions (P x P), owned by the procedure.
  Matrix* GetCellCovariance() { return &proportionCovariance_; }
  int GetColumnCount() const { return nc_; }
  int GetRowCount() const { return nr_; }
  void GetColumnKey(int c, double* out) const;
  void GetRowKey(int r, double* out) const;
  // The weighted total of cell (column c, row r).
  double GetEstimate(int c, int r) const;
  // The row tally (weighted sums and record counts per row category); ownership
  // kept.
  Varcoder* GetRowTally() const { return rowTally_.get(); }
  // Row proportions from the totals, without their covariance.
  void ComputeRowProportions();
  // Row proportions and C = G V G'.
  void ComputeRowProportionCovariance();
  const Matrix& GetRowProportions() const { return proportions_; }
  // Weighted total and record count of row category r.
  double GetRowWeight(int r) const;
  std::int64_t GetRowRecords(int r) const;
  int GetColumnVariableCount() const { return d_; }
  int GetRowVariableCount() const { return r_; }
  // Strata and PSUs of the last variance.
  int GetStratumCount() const { return strataCount_; }

 private:
  // The sparse meat of the cell scores into Variance().
  void ComputeCellVariance();
  void BuildRowTally();
  CDesignHelper* DesignCounter() const;
  int MaxAcross() const;
  std::string DisplayName(int listPosition) const;
  std::string FormatListValue(int listPosition, double value) const;
  std::string ColumnValueText(int c, int i) const;
  std::string RowValueText(int r, int i) const;
  void WriteDesignSummaryRow(Table& table, int row) const;
  // Heading rows and body of one chunk of column categories; returns the next
  // row.
  int WriteChunk(Table& table, int row, int c0, int c1, int mode);

  std::uint8_t useRowProportions_ = 0;
  int d_ = 0;
  int r_ = 0;
  int nc_ = 0;
  int nr_ = 0;
  bool formed_ = false;
  std::vector<double> columnKeys_;        // NC x D
  std::vector<double> rowKeys_;           // NR x R
  std::vector<int> rowCell_;              // the cell of each gathered row
  std::vector<double> rowWeight_;         // T_r
  std::vector<std::int64_t> rowRecords_;  // n_r
  std::vector<double> dataRow_;           // D + R
  Matrix proportions_;                    // P x 1
  Matrix proportionCovariance_;           // P x P
  int strataCount_ = 0;
  int psuTotal_ = 0;
  std::unique_ptr<Varcoder> rowTally_;
  mutable std::unique_ptr<CDesignHelper> designCounter_;
  mutable bool counterDue_ = false;
};

}  // namespace qv
