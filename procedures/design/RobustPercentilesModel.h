#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/Varcoder.h"
#include "estimation/run/WeightedQuantiles.h"
#include "procedures/design/RobustDescriptivesModel.h"

namespace qv {

// Names and texts of the percentile procedure, kept byte for byte.
namespace percentile_texts {
inline constexpr std::int16_t kTypeCode = 22;
inline constexpr std::string_view kLongName = "Robust Percentile Cut Scores";
inline constexpr std::string_view kShortName = "Centiles";
inline constexpr std::string_view kCutScoresCaption = "Percentiles (e.g.,.5 for median)";
inline constexpr std::string_view kCutScoreRange =
    "Cut scores must be between 0.0 and 1.0, eg. enter .5 for the median";
inline constexpr char kCentileHeading[] = "Centile: %3.2f";  // 100 p
inline constexpr std::string_view kLowerBound = "Lower bound of 95% conf. interval";
inline constexpr std::string_view kUpperBound = "Upper bound of 95% conf. interval";
inline constexpr std::string_view kNoGroups = "...";
inline constexpr std::string_view kAllRecords = "All";
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr char kCountFormat[] = "%12.0f";
// The cut scores a specification without any gets: the quartiles.
inline constexpr double kDefaultCutScores[] = {0.25, 0.5, 0.75};
// Two-sided level of the bounds.
inline constexpr double kBoundAlpha = 0.05;
// Smallest number of valid records of a group.
inline constexpr int kMinimumGroupSize = 2;
}  // namespace percentile_texts

// Weighted percentiles ("cut scores": probabilities such as 0.5 for the median) of one
// analysis variable within the groups formed by the value combinations of zero or more
// group variables, each with a 95% interval.
//
// The interval comes from the share of a group's weight at or below its percentile,
// F = Σ w I(y <= q) / N: the Taylor-series (stratum and PSU) standard error of that
// share, s, gives the share interval p -/+ z s (z = |Φ⁻¹(0.025)|), which the group's
// weighted distribution maps back to values. The interval is centred on the requested
// p, not on F; a share below 0 gives the group's smallest value, above 1 its largest.
//
// Parameters: P = NG x K, parameter g K + k the share of group g at or below its
// percentile of cut score k. The estimates and the variance matrix are those shares and
// their domain variance (one stratum set for all groups, a record scoring zero outside
// its group), with the scores w (I - F).
//
// The variable list holds the analysis variable, then the group variables; the cut
// scores are the specification's, in the order entered (the quartiles when it has none).
//
// It belongs to the descriptive statistics' family (their class is its base, their
// accessors of counts and groups answer for its groups) but makes its own passes: the
// descriptive pass sums the K x K cross-products of every record, which for 99 cut
// scores would cost ten thousand products a record for a covariance this table never
// shows. The run is the robust base's one pass, made over the gathered records without a
// per-record vector: the percentiles are increasing in the cut score, so the cut scores
// a value lies at or below are those from the first percentile at or above it, found by
// bisection. Each record adds its weight at that position of its group's row, and the
// running sums along the row give the shares. The variance pass does the same per PSU
// (without clusters, per stratum with the sums of w and w², from which the records'
// products follow); DesignVariance forms the meat from them as for the design records
// (n_h/(n_h - 1) times the scatter of the PSU totals; a single PSU centred at its
// stratum's weight share of the overall total, with the same warning; degrees of
// freedom Σ max(n_h - 1, 1)), without a P x P matrix per stratum. A record costs
// O(log K) in the passes, whatever K; the numbers do not depend on the thread count.
class RobustPercentilesModel : public RobustDescriptivesModel {
 public:
  explicit RobustPercentilesModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~RobustPercentilesModel() override;

  Table& GetResultTable() override;
  Table& GetCommandResult(int id) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  // "Parameter %d", the statistical base's.
  std::string NewParameterLabel(int i) override;
  // The meat of the filed scores, V = M / (N N'), and the bounds.
  std::int16_t RobustVariance() override;
  // A run that skips its variance keeps the shares and takes the bounds from the current
  // (zero) variance: each bound is then the percentile itself.
  void SkipVariance() override;
  // Groups (failing with the database's message when a group has fewer than two valid
  // records and the specification says to abort), parameter count NG x K, and the
  // cut-score check.
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  void PrepareSpecification() override;
  // The percentiles, the shares and (unless the variance is skipped) the filed scores.
  std::int16_t RunIterationPass() override;
  // The data row of the current gathered record: its K indicators I(y <= q_gk), then its
  // group values. The passes do not go through it (see the class comment); it gives the
  // record view of the same numbers.
  std::int16_t ReadRecord() override;
  std::int16_t Likelihood(double& likelihood) override;

  // The weighted percentile of cut score k in group g; DBL_MAX before the percentiles
  // are computed or outside the table.
  double GetPercentile(int g, int k) const;
  // The 95% bounds of that percentile, DBL_MAX before the variance (or its skip).
  double GetLowerBound(int g, int k) const;
  double GetUpperBound(int g, int k) const;
  int GetCutScoreCount() const { return static_cast<int>(cuts_.size()); }
  // The family's accessors, answered for the percentile groups: the group count, the
  // weighted N of the group of parameter p (NaN outside), the group tally (kept here).
  int GetGroupCount() const { return groupCount_; }
  double GetGroupWeight(int p) const;
  Varcoder* GetGroupTally() { return &groupTally_; }
  const std::vector<double>& GetDataRow() { return X(); }

 private:
  // Builds the quantile table from the gathered records: every row's group, then the
  // percentiles, sorted by cut score per group.
  void ComputePercentiles();
  // The first position (cut scores in increasing order) whose percentile is at or above y.
  int FirstPositionAtOrAbove(int g, double y) const;
  void ComputeShares();
  // Sums each stratum's scores: its PSU totals with clusters, else the histograms of
  // its records by group and position.
  void FileScores();
  // M from the stratum sums, with the design's degrees of freedom and PSU count.
  void ComputeMeat(Matrix& meat, int& df, int& psus);
  void ComputeBounds();

  // The scores of one stratum. With clusters, `psus` holds its PSU totals (P each, in
  // ascending order of their codes);
  // without, every record is a PSU and `weights` and `squares` hold, per group g and
  // position j (K + 1 to a group), the sums of w and w² of its records whose first
  // percentile at or above their value is at j. `total` is the stratum's score sum.
  struct StratumScores {
    double code = 0.0;
    double weight = 0.0;
    int units = 0;  // PSUs, or records without clusters
    std::vector<double> total;
    std::vector<std::vector<double>> psus;
    std::vector<double> weights;
    std::vector<double> squares;
    std::vector<char> present;  // per group: has records in the stratum
  };

  std::vector<double> cuts_;
  std::vector<int> order_;       // cut-score indexes in increasing order of the cut score
  std::vector<double> ordered_;  // NG x K: percentiles of group g in that order
  int groupCount_ = 0;
  int groupVariables_ = 0;
  Varcoder groupTally_;
  CWeightedQuantiles quantiles_;
  bool percentilesDone_ = false;
  std::vector<int> rowGroup_;     // group of each gathered row
  std::vector<int> rowPosition_;  // first position at or above the row's value
  std::vector<StratumScores> strata_;  // in ascending order of their codes
  std::vector<double> weightedN_;
  std::vector<std::vector<double>> lower_;
  std::vector<std::vector<double>> upper_;
};

}  // namespace qv
