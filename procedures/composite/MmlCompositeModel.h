#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"
#include "procedures/composite/MmlCompositeAlgebra.h"

namespace qv {

class CEADDatabase;
class CQuadrecord;
class MmlCorrelationModel;
class ParamInputSpec;

// Names and texts of the composite procedures, kept byte for byte.
namespace mmlcomposite_texts {
inline constexpr std::int16_t kTypeCode = 14;
inline constexpr std::string_view kLongName = "MML Composite Means";
inline constexpr std::string_view kShortName = "MMLComp Means";
inline constexpr std::int16_t kSepVarTypeCode = 25;
inline constexpr std::string_view kSepVarLongName = "MML Composite Means (separate variances)";
inline constexpr std::string_view kSepVarShortName = "MMLComp Means (sep. var)";
inline constexpr std::int16_t kRegressionTypeCode = 5;
inline constexpr std::string_view kRegressionLongName = "MML Composite Regression";
inline constexpr std::string_view kRegressionShortName = "MMLComp Reg";

inline constexpr int kTTestsCommand = 708;
inline constexpr int kCorrelationsCommand = 704;
inline constexpr int kComponentResultsCommand = 712;
inline constexpr int kWaldTestCommand = 725;
inline constexpr std::string_view kTTests = "&T-Tests";
inline constexpr std::string_view kCorrelations = "&Correlations among equations";
inline constexpr std::string_view kComponentResults = "Component Regression Results";
inline constexpr std::string_view kWaldTest = "&Wald test for multiple parameters";

inline constexpr std::string_view kRunningCorrelation = "Running Correlation";
inline constexpr std::string_view kRunningRegression = "Running Regression";
inline constexpr std::string_view kPreparingResults = "Preparing Results";
inline constexpr std::string_view kCalculatingPosteriors = "Calculating Posteriors";
inline constexpr std::string_view kCalculatingPredictions = "Calculating Predictions";
inline constexpr std::string_view kPosteriorsFailed = "Error creating predicted values from regression";
inline constexpr char kDependentTrace[] = "\nDependent Variable is %s";                          // text
inline constexpr char kCorrelationTrace[] = "\nCalculating correlation between: %s and %s";  // text, text
inline constexpr char kCaption[] = "%s, %s";                                                 // test, subtest

inline constexpr std::string_view kCompositeResults = "Composite Results";
inline constexpr std::string_view kCorrelationTitle = "Correlations among regression residuals";
inline constexpr std::string_view kCorrelationTitleSepVar =
    "Correlations among regression residuals (variances on diagonal)";
inline constexpr std::string_view kCorrelationHeading = "Correlations w/Variances on diagonal";
inline constexpr std::string_view kNoHeading = "--";
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kMean = "Mean";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kStandardDeviation = "Standard Deviation";
inline constexpr std::string_view kRootMse = "Root MSE";
inline constexpr std::string_view kEllipsis = "...";
inline constexpr std::string_view kNoTest = "(--)";
inline constexpr std::string_view kMse = "MSE";
inline constexpr std::string_view kMeanLabel = "Mean";
inline constexpr std::string_view kSdLabel = "Std. Dev.";
inline constexpr std::string_view kCountFormat = "%12.0f";
inline constexpr std::string_view kChartLabel = "Composite Scale Score";
inline constexpr char kComponentEstimate[] = "   Component Regression %s, %s";           // caption, label
inline constexpr char kComponentStdErr[] = "   Component Regression %s, Std. Err %s";  // caption, label
inline constexpr char kComponentHeading[] = "Dependent Variable: %s, %s";              // test, subtest
inline constexpr std::string_view kParameterName = "Parameter Name";
inline constexpr std::string_view kTStatistic = "t Statistic";
inline constexpr std::string_view kPValue = "p > |t|";
inline constexpr std::string_view kConstant = "Constant";
inline constexpr std::string_view kPosteriorMeanBase = "~pstM%d";
inline constexpr std::string_view kPosteriorVarianceBase = "~pstV%d";
inline constexpr std::string_view kPosteriorErrorBase = "~pSE2%d";
inline constexpr std::string_view kPredictionBase = "~P%d";
inline constexpr std::string_view kPosteriorLabel = "Posteriors";

// Failures and warnings reported instead of computing with values that mean nothing.
inline constexpr std::string_view kNoComponents = "A composite needs at least one subtest";
inline constexpr std::string_view kTooManyComponents = "A composite combines at most 20 subtests";
inline constexpr std::string_view kNoCompositeScale =
    "The weights and scales of the subtests do not give a composite scale";
inline constexpr char kCorrelationFailed[] =
    "The residual correlation of %s and %s was not estimated (%s); the composite standard errors and "
    "residual variance that need it are not reported";  // caption, caption, reason
inline constexpr std::string_view kResidualNotPositive =
    "The composite residual variance is not positive; it is not reported";
inline constexpr char kCellResidualNotPositive[] =
    "The composite residual variance of cell %s is not positive; it is not reported";  // cell label
}  // namespace mmlcomposite_texts

// Helpers the composite procedures share (the pair walk and the common tables).
namespace composite {

// The walk over the pairs of n components: every pair i < j once, row by row, forwards
// on even rows and backwards on odd ones, so that one of each pair's components is
// usually the one just estimated. n = 1 visits (0, 0) once.
struct PairWalk {
  int row = 0;
  int column = 0;
  int turn = 1;
  void Reset() {
    row = 0;
    column = 0;
    turn = 1;
  }
  // 99 while there is a pair to visit (row, column), else -1.
  int Next(int n, bool firstDone);
};

std::string Caption(CEADDatabase* db, int testId, int subtestId);
std::string FormatText(const char* form, std::string_view a, std::string_view b = {}, std::string_view c = {});
using CaptionOf = std::function<std::string(int)>;

// Adds an inner procedure's warnings (its warnings text, one "WARNING: " line each) to
// the composite's.
void CopyWarnings(qvBaseModel& to, const std::string& warnings);
// The table of command 704: title, the given heading, the run report, then the matrix
// of residual variances (diagonal) and correlations (the not-estimated marker shows as
// -2.000) under the components' captions.
void WriteCorrelationTable(StatModel& model, Table& table, std::string_view heading, const Matrix& r, int n,
                           const CaptionOf& caption);
// Simulation output: θ_i and its standard error for each composite parameter, then B_ki
// and √V_k(i, i) for each component; "%12.6f " each, 99999.9999 where a value could not
// be formed (a null variance: no composite standard errors).
void WriteEstimates(std::ostream& out, const Matrix& theta, const Matrix* variance, const Matrix& b,
                    const std::vector<Matrix>& v);
void WriteMissingEstimates(std::ostream& out, int p, int n);
// The labels of the values WriteEstimates writes, two rows per value pair.
void WriteEstimatesTable(StatModel& model, Table& table, int p, int n, const CaptionOf& caption);

// A component's quadrature grid and test and subtest, without its weight.
CQuadrecord CopyGrid(const CQuadrecord& from);
// base with its "%d" replaced by k.
std::string NumberedName(std::string_view base, int k);
// A quantity that could not be formed (a correlation not estimated, a residual variance
// not positive) is the missing value; its table cell stays empty and the warnings say why.
bool Known(double x);
// The launch lists of the composite procedures; they differ only in the constant option
// and the too-few-cases choice.
void FillLaunch(ParamInputSpec& launch, int constantOption, int tooFewCasesChoice);

}  // namespace composite


// What the MML composite procedures share: the components (one inner procedure per
// subtest), the walk over their pairs with a residual correlation each, the composite
// weights and reporting scale, the combination of B, R and the V_k into θ and its
// variance matrix, and the tables and outputs that only read these.
//
// A subclass gives the inner procedures (EstimateComponent, MakePairCorrelation), the
// number of combined estimates and how a parameter is reported on the composite scale.
class MmlCompositeModel : public StatModel {
 public:
  ~MmlCompositeModel() override;

  std::int16_t Run() override;
  void WriteEstimates(std::ostream& out) override;
  void WriteMissingEstimates(std::ostream& out) override;
  Table& GetCommandResult(int id) override;
  void TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf, int kind) override;
  void TestDifference(TestStatistic& record) override;
  Table& BuildEstimatesTable() override;
  std::int16_t BeginIteration() override;
  std::int16_t Gradient(Matrix&) override { return 0; }
  void SetStartValues() override {}
  std::int16_t ReadRecord() override { return 0; }
  std::int16_t Likelihood(double& likelihood) override {
    likelihood = 0.0;
    return 0;
  }

  // Hooks of the composite family.
  virtual void DropPosteriorVariables();
  virtual void BuildExtraResults() {}
  virtual Table& BuildCorrelationTable();
  virtual int AppendComponentResults(int k, int row) = 0;

  void GetCompositeTransform(double& scale, double& location) const {
    scale = compositeScale_;
    location = compositeLocation_;
  }
  int ComponentCount() const { return componentCount_; }
  const Matrix& GetResidualMatrix() const { return residualMatrix_; }
  const Matrix& GetComponentEstimates() const { return componentEstimates_; }
  const std::vector<double>& GetCompositeWeights() const { return compositeWeights_; }
  const Matrix& GetComponentVariance(int k) const { return componentVariances_[static_cast<std::size_t>(k)]; }

 protected:
  // Sets the procedure's type code and names and the commands every composite offers.
  MmlCompositeModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors, RunStatusBlock* status,
                    std::int16_t typeCode, std::string_view longName, std::string_view shortName);

  // Estimates component k and takes its results; 0, or the code the run ends with.
  virtual std::int16_t EstimateComponent(int k) = 0;
  // The residual correlation of components j and i, on the status block given.
  virtual std::unique_ptr<MmlCorrelationModel> MakePairCorrelation(int j, int i, RunStatusBlock* status) = 0;
  // After a successful InitEstimation, with the number of valid records the run marked.
  virtual void EstimationReady(std::int64_t /*markedRecords*/) {}
  // Stores an estimated correlation of components j and i.
  virtual void StoreCorrelation(int j, int i, double rho);
  // The number of estimates combined from the components (the composite residual
  // variance follows them in θ).
  virtual int CombinedCount() const = 0;
  // Forms θ and the variance matrix from B, R and the V_k; warns where it cannot.
  virtual void Combine();
  // After the combination, before the extra results.
  virtual void CompleteCombination() {}
  // Parameter a of θ on the composite reporting scale.
  virtual double ReportedEstimate(int a) const = 0;

  // Sizes B, R, the V_k and the posterior name lists for p estimates per component and
  // forms the composite weights; 0, or -2 with the abort status when the weights and
  // scales give no composite scale.
  std::int16_t InitCompositeState(int p);
  void ClearCompositeState();
  // Runs the inner procedure of component k and takes its warnings, convergence and
  // design counts; 0, or the code the run ends with.
  std::int16_t RunComponent(StatModel& component, int k);
  // Gives component k its three posterior variable names (mean, variance, SE²).
  void NamePosteriorVariables(CEADDatabase& db, int k);
  void DropVariables(std::vector<std::string>& names);
  std::string ComponentCaption(int k) const;

  bool computePosteriors_ = false;
  int componentCount_ = 0;
  std::vector<std::uint8_t> componentDone_;
  Matrix residualMatrix_;
  Matrix componentEstimates_;
  std::vector<double> compositeWeights_;
  std::vector<Matrix> componentVariances_;
  double compositeScale_ = 1.0;
  double compositeLocation_ = 0.0;
  std::vector<std::string> posteriorMeanNames_;
  std::vector<std::string> posteriorVarianceNames_;
  std::vector<std::string> posteriorSe2Names_;
  composite::PairWalk walk_;
  // Whether the composite standard errors could be formed.
  bool covarianceKnown_ = false;

 private:
  std::int16_t EstimateCorrelation(int j, int i);
};

}  // namespace qv
