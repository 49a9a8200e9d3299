#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/DesignHelper.h"
#include "estimation/run/DesignRecords.h"
#include "estimation/run/RobustModel.h"
#include "numerics/Matrix.h"

namespace qv {

class ChartCellTable;
class Varcoder;

// Names and texts of the robust descriptive statistics, kept byte for byte.
namespace descriptives_texts {
inline constexpr std::int16_t kTypeCode = 7;
inline constexpr std::string_view kLongName = "Robust Descriptive Statistics";
inline constexpr std::string_view kShortName = "Descr";

inline constexpr std::string_view kVariableHeading = "(Variable)";
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kMean = "Mean";
inline constexpr std::string_view kMeanStdErr = "SE (Mean)";
inline constexpr std::string_view kStandardDeviation = "Standard Deviation";
inline constexpr std::string_view kMinimum = "Minimum";
inline constexpr std::string_view kMaximum = "Maximum";
inline constexpr std::string_view kMeanOf = "Mean of ";
inline constexpr std::string_view kCorrelationsTitle = "Robust Descriptive Statistics: Correlations";
inline constexpr std::string_view kCorrelationsHeading = "(Correlations)";
inline constexpr std::string_view kDesignEffectsTitle = "Impact of Sample Design on Standard Errors";
inline constexpr std::string_view kUnweightedN = "Unweighted N";
inline constexpr std::string_view kRootDesignEffect = "Root Design Effect";
inline constexpr std::string_view kEffectiveSampleSize = "Effective Sample Size";
inline constexpr std::string_view kChartVariables = "Variables";
inline constexpr std::string_view kChartAverage = "Average";
inline constexpr std::string_view kCountFormat = "%12.0f";
// printf form of a group heading of the correlations table: display name, value.
inline constexpr char kGroupEquals[] = "%s = %s";
// The run report's note on the degrees of freedom of t-tests that have no per-group
// design counter to read (the design's own degrees of freedom are used).
inline constexpr char kDesignDfNote[] = "\n T-tests use the design's %d degrees of freedom";  // int

// Context commands, in the order the constructor adds them.
inline constexpr int kCorrelationsCommand = 704;
inline constexpr int kShowDescriptiveCommand = 715;
inline constexpr int kTTestsCommand = 708;
inline constexpr int kDesignEffectsCommand = 716;
inline constexpr int kLineChartCommand = 723;
inline constexpr int kBarChartCommand = 721;
inline constexpr std::string_view kCorrelations = "&Correlations";
inline constexpr std::string_view kShowDescriptive = "&Show Descriptive";
inline constexpr std::string_view kTTests = "&T-Tests";
inline constexpr std::string_view kDesignEffects = "&Design Effects";
inline constexpr std::string_view kLineChart = "Present means as line chart";
inline constexpr std::string_view kBarChart = "Present means as bar chart";

// Minimum and maximum before any record has been seen.
inline constexpr double kMinimumStart = 9999999999.9;
inline constexpr double kMaximumStart = -9999999999.9;
}  // namespace descriptives_texts

// Weighted means, standard deviations, minima and maxima of K analysis variables within
// the groups formed by the value combinations of G group variables, with the
// Taylor-series (stratum and PSU) variance of the means.
//
// Parameters: P = NG x K, parameter p = g K + j for group g (groups in ascending
// lexicographic order of their values, first group variable most significant; one group
// of all records when G = 0) and analysis variable j. The specification's list holds the
// analysis variables first (DependentCount of them), then the group variables.
//
// The run works on the base's gathered records: the groups are formed from the gathered
// group columns when the first pass starts, then one pass (in fixed chunks of rows on
// threads, combined in chunk order, so the numbers do not depend on the thread count)
// sums per group the weights, w x, w x x' and the minima and maxima. The variance pass
// files each record's score u_p = w (x_j - m_p) (non-zero only for its own group's K
// parameters) under its stratum and PSU; V_pq = M_pq / (N_g(p) N_g(q)), M the meat.
// A derived procedure (percentiles) may replace the values a row contributes
// (RowValues) and the column layout (ValueCount, GroupColumn).
class RobustDescriptivesModel : public RobustModel {
 public:
  explicit RobustDescriptivesModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~RobustDescriptivesModel() override;

  // --- Slots ------------------------------------------------------------------------
  // The correlations table in correlations mode, else DescriptiveTable.
  Table& GetResultTable() override;
  // 704 correlations, 715 descriptive, 716 design effects; others to the base.
  Table& GetCommandResult(int id) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  // "<group var>=<value>, ..." then "Mean of <analysis var>", cut at 255 characters.
  std::string NewParameterLabel(int p) override;
  // Means, the score pass, V, the per-group design counter and the covariance S.
  std::int16_t RobustVariance() override;
  // V and S from scores accumulated through AccumulateObservationScore (no data pass).
  std::int16_t PostEstimate() override;
  // A chart of the means and their standard errors; the caller owns it.
  std::unique_ptr<ChartCellTable> GetChartTable() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  // Forms the groups (first pass) and sums the records; the estimates are final after it.
  std::int16_t RunIterationPass() override;
  // The data row of the current gathered record: K values, then the G group values.
  std::int16_t ReadRecord() override;
  // Adds the current record (as read by ReadRecord) to its group's sums; 0.0, 0.
  std::int16_t Likelihood(double& likelihood) override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  // A fresh score vector and stratum set, and the means.
  void BeginScoreAccumulation() override;
  // Files the current record's score in this procedure's own stratum set.
  void AccumulateObservationScore() override;
  void PrepareSpecification() override;
  // Per-pair degrees of freedom of the design counter; without one, the design's.
  double GetTestDegreesOfFreedom(int p, int q) const override;
  // Means only (the run skipped its variance).
  void SkipVariance() override;

  // --- New operation ------------------------------------------------------------------
  virtual Table& DescriptiveTable();
  Table& CorrelationsTable();
  Table& DesignEffectsTable();

  // --- Accessors read by other procedures ------------------------------------------
  // S (P x P) into out.
  void GetCovariance(Matrix& out) const;
  // S from the last accumulation pass: within each group the weighted covariance of its
  // records (exactly 0 for a group without spread), 0 between groups.
  void ComputeCovariance();
  // The group tally (keys: the G group values; counts and weighted sums per group),
  // filled from the run's groups on the first call after the pass (empty before it).
  // Take gives up ownership; Get returns null once it has been taken.
  std::unique_ptr<Varcoder> TakeGroupTally();
  Varcoder* GetGroupTally();
  // The per-group design counter; null before RobustVariance. Take gives up ownership.
  // It reads every valid record again, so it is counted on its first use (this, or the
  // t-tests' degrees of freedom) rather than inside the run.
  std::unique_ptr<CDesignHelper> TakeCellStatistics();
  void SetCorrelationsMode() { correlationsMode_ = 1; }
  bool IsCorrelationsMode() const { return correlationsMode_ != 0; }
  double GetMinimum(int p) const;
  double GetMaximum(int p) const;
  // Weighted N of the group of parameter p.
  double GetGroupWeight(int p) const;
  int GetGroupOfParameter(int p) const { return k_ > 0 ? p / k_ : 0; }
  // out(p, q) = S_pq / sqrt(S_pp S_qq); out must be P x P.
  void ComputeCorrelations(Matrix& out) const;

  // Counts and layout of the last run.
  int GetGroupCount() const { return groupCount_; }
  int GetValueCount() const { return k_; }
  int GetGroupVariableCount() const { return groupVariables_; }
  // Unweighted record count of group g.
  std::int64_t GetGroupRecords(int g) const;
  // The G key values of group g.
  const double* GetGroupKey(int g) const;
  // Group of gathered row r (-1 before the groups are formed).
  int GroupOfRow(std::int64_t r) const;
  bool GroupsFormed() const { return groupsFormed_; }

 protected:
  // The number of values each group's parameters hold (K). Default: the dependent
  // variables of the specification.
  virtual int ValueCount() const;
  // The gathered column where the G group values start. Default: after the dependents.
  virtual int GroupColumn() const;
  // The K values gathered row `row` (of group `group`) contributes. Called on several
  // threads at once. Default: the row's first K columns.
  virtual void RowValues(std::int64_t r, const double* row, int group, double* out) const;
  // False when the procedure never reads the covariance S (the cross-products of the
  // values are then not summed and S is left zero). Default: true.
  virtual bool KeepsCrossProducts() const { return true; }
  // Called once the groups are formed, before the accumulation pass; a nonzero result
  // ends the pass with that code.
  virtual std::int16_t OnGroupsFormed() { return 0; }
  // Forms the groups from the gathered records (called by the first pass).
  std::int16_t FormGroups();
  // Means from the sums: m_p = sum_p / N_g(p).
  void ComputeMeans();

 private:
  struct GroupSums;
  // The sums of a block of rows into `sums` (zeroed and sized by the caller).
  void SumRows(std::int64_t first, std::int64_t last, GroupSums& sums) const;
  void AddRowToSums(std::int64_t r, const double* values, int group, double weight, GroupSums& sums) const;
  void MergeSums(const GroupSums& from);
  // The score pass over the gathered records into scoreStrata_.
  std::int16_t ScorePass();
  // V and S from scoreStrata_.
  void FinishVariance();
  void BuildGroupTally();
  void FillGroupTally(Varcoder& tally) const;
  // The per-group design counter, counted now when RobustVariance has made it due;
  // null when there is none (no variance run, or handed over).
  CDesignHelper* DesignCounter() const;
  void WriteScoreDesignSummary(Table& table, int row) const;
  std::string GroupValueText(int g, int i) const;
  std::string VariableDisplayName(int column) const;
  std::string AnalysisDisplayName(int j) const;
  void WriteGroupRows(Table& table, int row) const;

  std::uint8_t correlationsMode_ = 0;
  int k_ = 0;
  int groupVariables_ = 0;
  int groupCount_ = 0;
  bool groupsFormed_ = false;
  bool meansDone_ = false;
  std::vector<int> rowGroup_;          // group of each gathered row
  std::vector<double> groupKeys_;      // NG x G key values
  std::vector<std::int64_t> groupRecords_;  // n_g
  std::unique_ptr<GroupSums> sums_;
  Matrix weightedN_;   // NG x 1
  Matrix minimum_;     // P x 1
  Matrix maximum_;     // P x 1
  Matrix cross_;       // C = Σ w (x - c)(x - c)', P x P (only the K x K diagonal blocks are filled)
  std::vector<double> shift_;    // c: per group, its first record's values (P)
  std::vector<double> centred_;  // Σ w (x - c), P
  Matrix covariance_;  // S, P x P
  Matrix score_;       // P x 1
  std::vector<double> dataRow_;  // K + G
  CStrataSet scoreStrata_;
  std::unique_ptr<Varcoder> groupTally_;
  bool tallyTaken_ = false;
  // Counted on first use after RobustVariance (see DesignCounter).
  mutable std::unique_ptr<CDesignHelper> designCounter_;
  mutable bool counterDue_ = false;
  mutable std::unique_ptr<Varcoder> counterTally_;
};

}  // namespace qv
