#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/Varcoder.h"
#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"
#include "procedures/common/RegressionRow.h"

namespace qv {

class LeastSquaresModel;
class RegressionModel;

// Names, texts and settings of the random-effects regression, kept byte for byte.
namespace random_effects_texts {
// No menu code was ever given to this procedure; 51 is the first code no other procedure
// uses, so a copied or saved specification can name it and the factory rebuild it.
inline constexpr std::int16_t kTypeCode = 51;
inline constexpr std::string_view kLongName = "Rand. Effect Regression";
inline constexpr std::string_view kShortName = "RE Reg";
inline constexpr int kAddEbCommand = 703;
inline constexpr std::string_view kAddEb = "&Add EB Estimates";
inline constexpr std::string_view kHierarchical = "Are effects hierarchical?";

inline constexpr std::string_view kInitialization = "Initialization underway";
inline constexpr char kIteration[] = "Iteration %d";  // int
inline constexpr char kMaxChange[] = "maxchange: %f";  // double
inline constexpr std::string_view kConverged = "Converged";
inline constexpr std::string_view kEstimatingErrors = "Estimating standard errors";
inline constexpr std::string_view kComplete = "Estimation Complete";

inline constexpr std::string_view kAdjustedBase = "~PostY";
inline constexpr std::string_view kPredictionBase = "~PredY";
inline constexpr char kEbBase[] = "RF%d_";  // int

inline constexpr std::string_view kRootMse = "Root MSE";
inline constexpr char kEffectLabel[] = "StDev(Rand Effect) %s";  // text
inline constexpr std::string_view kRandomEffects = "Random Effects";
inline constexpr std::string_view kLowerLimit = "Confidence Limit, lower";
inline constexpr std::string_view kUpperLimit = "Confidence Limit, upper";
inline constexpr std::string_view kTotalVariance = "total var";
inline constexpr std::string_view kSamplingVariance = "samp var";
inline constexpr std::string_view kSeSuffix = " (SE)";
inline constexpr std::string_view kLowerSuffix = " (lower bound)";
inline constexpr std::string_view kUpperSuffix = " (upper bound)";
inline constexpr std::string_view kUncensoredSuffix = " (uncensored varnc)";
inline constexpr std::string_view kUncensoredSeSuffix = " (uncensored std err)";
inline constexpr std::string_view kPosteriorsAdded = "Posteriors Added";

// Faults of the moment scheme, refused or reported instead of turning into NaNs.
inline constexpr std::string_view kNoGroupingVariable =
    "Random effects regression needs at least one grouping (\"By\") variable";
inline constexpr char kSingleGroup[] =
    "Grouping variable %s has a single group: its variance component cannot be estimated";  // text
inline constexpr char kTotalWeightTooSmall[] =
    "Grouping variable %s: the total weight must exceed 1 to estimate its variance component";  // text
inline constexpr char kGroupWithoutWeight[] =
    "Grouping variable %s has a group without positive weight (value %s)";  // text, text
inline constexpr char kZeroComponent[] =
    "The variance component of %s is 0: its total variance is not above its sampling variance";  // text
inline constexpr char kLimitsMissing[] =
    "The confidence limits of %s are missing: the estimated variance of its variance component "
    "is negative";  // text
inline constexpr char kInnerLimit[] =
    "The group effects did not settle within %d update passes; the last values were used";  // int
}  // namespace random_effects_texts

// A linear model with random group effects of one or more grouping variables (the "By"
// list), crossed or nested:
//   y = x'b + u_1[g_1] + ... + u_R[g_R] + e,  var(u_i) = tau2_i, var(e) = s2.
//
// The run alternates a weighted least-squares fit of the fixed part, on the dependent
// net of the current shrunken group effects (an inner LeastSquaresModel), with an inner
// iteration that re-estimates the group effects from partial residuals and the variance
// components by the method of moments, until no estimate moves by more than the
// convergence criterion. The standard errors of b come from a design-based regression
// (an inner RegressionModel) on the final adjusted dependent, with the variance of the
// mean random effect added to the constant's.
//
// Estimates vector (k + 1 + R rows): the k coefficients (constant first), the root mean
// square error sqrt(s2), then sqrt(tau2_i) per grouping variable in list order. The
// shrunken (empirical Bayes) effect of group g of grouping variable i is
//   u_ig = E_ig (1 - s2 / (s2 + (n_ig - 1) tau2_i)),
// 0 for a group of one record and whenever s2 + (n_ig - 1) tau2_i is 0.
//
// The inner iteration is bounded: each repeated update (of one grouping variable, or of
// a neighbouring pair) and the sweeps over the pairs stop after the specification's
// iteration limit (at least 2) even when the effects have not settled; the run then
// warns once and goes on with the last values. A cancel ends the run between any two
// update passes.
//
// Faults of the moment scheme: a grouping variable with one group, or whose total
// weight is not above 1, or with a group without positive weight, is refused when the
// run starts (the run fails with a message naming it). A variance component estimated
// below 0 is set to 0 with a warning; a negative estimated variance of a component
// leaves its confidence limits missing ("--" in the table, the missing placeholder in
// the simulation line) with a warning.
//
// Two work variables (system class) live in the database while the estimation exists:
// the adjusted dependent and the fixed-part prediction. FreeEstimation and the
// destructor drop them.
class RandomEffectsRegression : public StatModel {
 public:
  // What the run keeps of one grouping variable. Groups are indexed in the tally's cell
  // order.
  struct GroupingEffect {
    int variable = -1;
    std::unique_ptr<Varcoder> tally;
    int groups = 0;
    std::vector<int> count;      // n_ig
    std::vector<double> weight;  // W_ig
    double totalWeight = 0.0;    // W_i
    std::vector<double> effect;  // E_ig
    std::vector<double> sum;     // S_ig
    std::vector<double> square;  // Q_ig (after a pass: the within-group variance)
    double tau2 = 1.0;
    double sampling = 0.0;        // samp_i
    double total = 0.0;           // tot_i
    double tauVariance = 0.0;     // vtau_i
    double lower = 0.0;           // limits for tau2_i
    double upper = 0.0;
    bool limitsMissing = false;
  };

  explicit RandomEffectsRegression(std::unique_ptr<ModelSpec> spec);
  ~RandomEffectsRegression() override;

  std::int16_t Run() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  void PrepareSpecification() override {}
  void SetStartValues() override {}
  std::int16_t Gradient(Matrix&) override { return 0; }
  std::int16_t Likelihood(double& likelihood) override {
    likelihood = 1.0;
    return 0;
  }
  // The data row (y, x) of the current gathered record; the run itself reads the
  // gathered rows directly.
  std::int16_t ReadRecord() override;
  // The model variables, then the grouping variables.
  void GatherColumns(std::vector<int>& columns) const override;

  // Results.
  Table& GetResultTable() override;
  std::string NewParameterLabel(int i) override;
  void WriteEstimates(std::ostream& out) override;
  void WriteMissingEstimates(std::ostream& out) override;
  Table& BuildEstimatesTable() override;
  Table& GetCommandResult(int id) override;
  // Command 703: one new user variable per grouping variable holding each analysed
  // record's shrunken effect; 0, -1 when the run has no results, kNoRoomCode (nothing
  // added, and the command's table says there is no room) when the database's reserve
  // for new variables cannot hold them all.
  static constexpr int kNoRoomCode = -2;
  int AddEbEstimates();

  // State after a run, for the results and for tests.
  int GetRegressorCount() const { return layout_.regressors; }
  int GetEffectCount() const { return static_cast<int>(effects_.size()); }
  const GroupingEffect& GetEffect(int i) const { return effects_[static_cast<std::size_t>(i)]; }
  double GetResidualVariance() const { return s2_; }
  // The shrunken effect of group g of grouping variable i.
  double ShrunkenEffect(int i, int g) const;
  // The group (tally cell) of gathered row r in grouping variable i.
  int GroupOf(std::int64_t r, int i) const;
  int GetAdjustedVariable() const { return adjustedVariable_; }
  int GetPredictionVariable() const { return predictionVariable_; }
  int GetOuterIterations() const { return outerIterations_; }
  // Update passes of the last inner iteration and of the whole run.
  int GetLastInnerUpdates() const { return lastInnerUpdates_; }
  std::int64_t GetUpdateCount() const { return updateCount_; }

  // One update of grouping variables first..last (step of the inner iteration): new
  // group effects from the partial residuals, then their variance components. Returns
  // the largest change of a group effect.
  double UpdateEffects(int first, int last);
  void VarianceComponents(int first, int last);

 private:
  // Drops everything InitEstimation built (work variables last but the prediction first).
  void ReleaseWork();
  std::int16_t BuildTallies();
  std::unique_ptr<ModelSpec> MakeInnerSpec(bool skipVariance) const;
  void FixedPartFit();
  void StartingEffects();
  // 0, or 2 when a cancel was seen.
  std::int16_t InnerIteration();
  void WriteAdjustedDependent();
  std::int16_t ComputeStandardErrors();
  void ComputeConfidenceLimits();
  // The shrunken effects of every group of grouping variable i, into out.
  void ShrunkenEffects(int i, std::vector<double>& out) const;
  std::string GroupingName(int i) const;
  int InnerLimit() const;

  RegressionLayout layout_;
  std::vector<GroupingEffect> effects_;
  std::vector<int> groupIndex_;  // rows x R
  std::vector<double> prediction_;
  Matrix previous_;
  Matrix dataRow_;
  double s2_ = 1.0;
  int adjustedVariable_ = -1;
  int predictionVariable_ = -1;
  std::string adjustedName_;
  std::string predictionName_;
  std::unique_ptr<LeastSquaresModel> fit_;
  std::unique_ptr<RegressionModel> regression_;
  int outerIterations_ = 0;
  int lastInnerUpdates_ = 0;
  std::int64_t updateCount_ = 0;
  bool innerLimitWarned_ = false;
};

}  // namespace qv
