#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/Varcoder.h"
#include "estimation/run/RobustModel.h"
#include "numerics/Matrix.h"

namespace qv {

// Names and texts of the generalized Mantel-Haenszel DIF procedure, kept byte for byte.
namespace mh_dif_texts {
inline constexpr std::int16_t kTypeCode = 43;
inline constexpr std::string_view kLongName = "Gen. MH DIF";
inline constexpr std::string_view kShortName = "GMH DIF";
inline constexpr std::string_view kStrataOption = "Number of strata";
inline constexpr int kDefaultStrata = 5;
inline constexpr int kMaxStrata = 50;
inline constexpr std::string_view kComparisonOption = "Comparison group";
inline constexpr std::string_view kEveryoneElse = "Everyone else";
inline constexpr std::string_view kModalGroup = "Modal Group";
inline constexpr std::string_view kByCaption = "Stratification variable (optional)";
inline constexpr std::string_view kLessThanTwoCategories = "Less than two target categories";

inline constexpr std::string_view kTitle = "Generalized Mantel-Haenzel Chi-Square";
// Forms: target, group and matching names (text), strata, chi-square df, F df (int).
inline constexpr std::string_view kDescription =
    "Target Item: %s\nGroup Var: %s\nMatch Var: %s\nStrata: %d\nChi^2 df: %d\nF denominator df: %d";
inline constexpr std::string_view kNone = "none";
inline constexpr std::string_view kWeightedN = "wgt N";
inline constexpr std::string_view kStdErr = "(se)";
inline constexpr std::string_view kStratum = "Stratum %d";  // int, counting from 0
inline constexpr std::string_view kChiSquareResults = "Chi-Square Results";
inline constexpr std::string_view kFocalGroup = "Focal Group";
inline constexpr std::string_view kReferenceGroup = "Reference Group";
inline constexpr std::string_view kFStatistic = "F-statistic";
inline constexpr std::string_view kPF = "p < F";
inline constexpr std::string_view kChiSquare = "Chi^2";
inline constexpr std::string_view kPChiSquare = "p < Chi^2 (Large sample)";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kWgtN = "Wgt N";
inline constexpr std::string_view kAllOthers = "All others";
inline constexpr std::string_view kCountFormat = "%10.0f";

// Warnings of the conditions that would otherwise leave a number without meaning.
inline constexpr std::string_view kNoModalGroup =
    "No group has a positive weighted N: there is no modal group, and every group is compared with all others";
inline constexpr char kEmptyStratum[] = "Matching stratum %d holds no weight and is left out";  // int
inline constexpr char kSingularVariance[] =
    "The variance of the reference deviations of group %s is singular: its chi-square uses a generalized inverse";

// The statistics before the variance step has computed them.
inline constexpr double kUnsetChiSquare = -1.0;
inline constexpr double kUnsetOddsRatio = -1.0;
inline constexpr double kUnsetMeanDifference = -99.0;
}  // namespace mh_dif_texts

// Differential item functioning of a target item (K >= 2 categories) between the groups
// of a grouping variable, conditioned on strata of an optional matching variable: for
// every group (the focal group) against a reference (all other groups, or the modal
// group), the generalized Mantel-Haenszel chi-square on K - 1 degrees of freedom with
// the design-based covariance of the weighted counts, its F form against the design
// degrees of freedom, the MH common odds ratio of category 0 and its delta, and the
// standardized mean difference of the category scores.
//
// Parameters: the weighted counts of the cells (target category j, group g, matching
// stratum s), parameter p = j + (g + s G) K. The specification's list holds the target
// item, then the grouping variable; the "By" list the matching variable (optional). The
// matching strata are cut at the weighted quantiles 1/S .. (S-1)/S of the matching
// variable over the valid records; a value equal to a cut point goes to the lower one.
//
// A record adds its weight to one cell. The pass keeps the cell of each gathered row and
// sums the weights; the variance keeps, per design stratum, the PSU totals as sparse
// lists of the cells their records touched (without clusters, per cell the sum of the
// squared weights), so its cost is the number of records plus, per PSU, the square of
// the cells it touched, plus one pass over the P x P matrix per design stratum, never
// records times P². V = Σ_h n_h/(n_h - 1) (Σ_psu z z' - z_h z_h'/n_h); a stratum with a
// single PSU has its total centred at the stratum's weight share of the overall
// total S: (z - (w_h/W) S)(z - (w_h/W) S)', which stays positive semi-definite though S
// is not zero (the counts are totals, not estimating equations).
class GenMantelHaenszelModel : public RobustModel {
 public:
  explicit GenMantelHaenszelModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~GenMantelHaenszelModel() override;

  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  // V from the PSU totals of the counts, the design degrees of freedom, the statistics.
  std::int16_t RobustVariance() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  // The one pass: each gathered row's cell, and the weighted counts.
  std::int16_t RunIterationPass() override;
  void PrepareSpecification() override;
  void GatherColumns(std::vector<int>& columns) const override;
  void SkipVariance() override {}

  // --- New operations -----------------------------------------------------------------
  virtual double GetCategoryScore(int j) const { return static_cast<double>(j); }
  // DBL_MAX (all other groups) with the comparison "Everyone else", for the modal group
  // itself, or when there is no modal group; otherwise the modal group's value.
  virtual double GetReferenceGroupValue(int g) const;
  virtual double GetFirstCategoryCount(const double* counts) const { return counts[0]; }
  // Codes the target item's categories into the target tally; K its cell count.
  // Negative on failure (the database holds the reason).
  virtual int CodeTargetCategories();

  // --- Accessors ----------------------------------------------------------------------
  void SetStrataCount(int s);
  int GetStrataCount() const { return strata_; }
  int GetCategoryCount() const { return k_; }
  int GetGroupCount() const { return groupCount_; }
  int GetParameterIndex(int j, int g, int s) const { return j + (g + s * groupCount_) * k_; }
  // The stratum of a matching value: 0 when S < 2, else the number of cut points it
  // exceeds (taken in ascending order up to the first it does not exceed), at most S - 1.
  int GetStratum(double x) const;
  const std::vector<double>& GetCutPoints() const { return cutPoints_; }
  // The K counts of group g in stratum s of `source` (the estimates or a data row).
  const double* GetCellVector(const Matrix& source, int g, int s) const;
  double GetChiSquare(int g, double* p = nullptr) const;
  double GetFStatistic(int g, double* p = nullptr) const;
  double GetCommonOddsRatio(int g) const;
  double GetMhDeltaDif(int g) const;
  double GetStandardizedMeanDifference(int g) const;
  void GetGroupCounts(int g, int* n, double* w) const;
  double GetGroupValue(int g) const;
  void GetTotalCounts(int* n, double* w) const;
  double GetCategoryValue(int j) const;
  // -1 when no group has a positive weighted N.
  int GetModalGroup() const { return modal_; }

 private:
  struct PsuSum;
  int ReadCutPoints();
  std::int16_t PrepareCounts();
  void ComputeStatistics();
  void ComputeMeat(Matrix& meat, int& df, int& psus, int& strata);
  void WriteDesignSummaryRow(Table& table, int row) const;
  std::string GroupText(int g) const;
  // `value` into the cell, or nothing when it is not finite.
  static void SetNumber(TableRow& line, int column, double value, std::string_view format = {});

  Varcoder targetTally_;
  Varcoder groupTally_;
  // The valid records and their weight, for the quantiles; made anew by each run.
  std::unique_ptr<Varcoder> recordCounter_;
  int strata_ = 1;
  bool strataSet_ = false;
  std::uint8_t modalComparison_ = 0;
  int modal_ = -1;
  int k_ = 0;
  int groupCount_ = 0;
  std::vector<double> cutPoints_;
  std::vector<double> targetValues_;
  std::vector<double> groupValues_;
  std::vector<int> rowCell_;
  std::vector<double> chiSquare_;
  std::vector<double> oddsRatio_;
  std::vector<double> meanDifference_;
  // Per group: the stratum sums of the reference counts, expectations and variances.
  std::vector<Matrix> referenceSum_;
  std::vector<Matrix> expectationSum_;
  std::vector<Matrix> varianceSum_;
  int designStrata_ = 0;
  int designPsus_ = 0;
  std::int64_t passRecords_ = 0;
};

}  // namespace qv
