/*
 * Estimates a regression on a weighted composite of subtest abilities without maximising a
 * likelihood of its own: it runs one regression per component and one correlation per pair, then
 * combines their results. Run drives the sequence, with InitEstimation sizing the shared state and
 * the pair walk naming the next cell of the residual matrix. EstimateComponent fills a diagonal
 * cell, a row of coefficients and a prediction variable; EstimateCorrelation needs those of both
 * its components and fills the two mirrored off-diagonal cells. Combine then writes theta and the
 * variance matrix on the unscaled composite, and the reporting and test methods apply scale and
 * location when they read them.
 */
#include "procedures/mml/MmlCompositeRegressionModel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "data/database/AnalysisDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/BetaDistribution.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "procedures/mml/MmlCorrelationModel.h"
#include "procedures/mml/MmlRegressionModel.h"

namespace qv {

namespace texts = mmlcomposite_texts;

namespace {

// Replaces just the first "%d" in the base; a base without one comes back unchanged. The base
// "x%d" with k = 2 gives "x2". Callers still pass the result through MakeUniqueVariableName, so
// the number alone need not make it unique.
std::string NumberedName(std::string_view base, int k) {
  std::string out(base);
  const std::size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(k));
  return out;
}

// NaN, an infinity and the missing-value code all count as unknown, so a caller can take a square
// root or print without testing for each separately.
bool Known(double x) { return std::isfinite(x) && x != composite::kMissing; }

// Adapts the residual matrix to the interface CombineCovariance expects. One correlation per pair
// of components serves every pair of coefficients, so the last two arguments are ignored. The
// diagonal of that matrix holds residual variances, so a result is a correlation only for k != l.
// The matrix is held by reference and must outlive the adapter.
class MatrixCorrelations : public composite::CorrelationSource {
 public:
  explicit MatrixCorrelations(const Matrix& r) : r_(r) {}
  double Correlation(int k, int l, int, int) const override { return r_.At(k, l); }

 private:
  const Matrix& r_;
};

// Carries over the grid and the test identifiers alone. The weight stays as a new record has it,
// because a sub-run treats its subtest by itself and the weighting happens later in Combine.
CQuadrecord CopyGrid(const CQuadrecord& from) {
  CQuadrecord q;
  q.SetGrid(from.GetPoints(), from.GetMinimum(), from.GetRange());
  q.SetTestId(from.GetTestId());
  q.SetSubtestId(from.GetSubtestId());
  return q;
}

}  // namespace

MmlCompositeRegressionModel::MmlCompositeRegressionModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors,
                                                         RunStatusBlock* status)
    : StatModel(std::move(spec), status), computePosteriors_(computePosteriors) {
  // Convergence starts as true and the sub-runs can only clear it, so a single component or pair
  // that did not converge marks the whole composite.
  SetConverged(1);
  SetAdjustedWald(true);
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kRegressionTypeCode;
    s->SetLongName(texts::kRegressionLongName);
    s->SetShortName(texts::kRegressionShortName);
  }
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kCorrelationsCommand, texts::kCorrelations);
  AddCommand(texts::kComponentResultsCommand, texts::kComponentResults);
  AddCommand(texts::kWaldTestCommand, texts::kWaldTest);
}

// Covers runs that ended early and so did not reach the drop at the end of Run. The base class
// still holds the specification here, so its database can be reached. The method is virtual, but a
// call from a destructor runs this class's version even if a derived class overrides it.
MmlCompositeRegressionModel::~MmlCompositeRegressionModel() {
  try {
    DropPosteriorVariables();
  } catch (...) {
    // A destructor never throws; the variables are temporary anyway.
  }
}

void MmlCompositeRegressionModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x95;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0x0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0x0;
  launch.ByList = 0x0;
  launch.ReplicateList = 0x0;
  launch.TooFewCasesChoice = 0x0;
}

// The specification stores the choice inverted. When there is a constant it takes index 0 of
// theta, which shifts every independent variable up by one.
bool MmlCompositeRegressionModel::HasConstant() const { return GetModelSpec()->NoConstant == 0; }

// Leaves out the residual variance, which sits one row past the coefficients. Three model
// variables and a constant give 4 here, while theta has 5 rows.
int MmlCompositeRegressionModel::CoefficientCount() const {
  return GetModelSpec()->ModelVariables.GetCount() + (HasConstant() ? 1 : 0);
}

// TermCount is one larger than ParameterCount, matching the parameter count that InitEstimation
// sets: with 4 coefficients they are 4 and 5.
void MmlCompositeRegressionModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.ParameterCount = static_cast<std::int16_t>(CoefficientCount());
  spec.TermCount = CoefficientCount() + 1;
}

// Sizes everything by the number of components before composing the weights, so the later steps
// can index by component without growing anything. When the weights cannot be composed it sets the
// abort status and returns -2, which Run turns into a failed run.
std::int16_t MmlCompositeRegressionModel::InitEstimation() {
  StatModel::InitEstimation();
  ModelSpec& spec = *GetModelSpec();
  componentCount_ = static_cast<int>(spec.Quadrecords.size());
  const int n = componentCount_;
  // The extra parameter is the composite residual variance that Combine writes after the
  // coefficients.
  const int p = CoefficientCount() + 1;
  SetParameterCount(p);
  predictionNames_.assign(static_cast<std::size_t>(n), std::string());
  componentDone_.assign(static_cast<std::size_t>(n), 0);
  residualMatrix_ = Matrix(n, n);
  // A pair whose correlation fails keeps this marker, which lets the combining step tell "not
  // estimated" from a correlation that is really zero.
  residualMatrix_.SetAll(composite::kNotEstimated);
  componentEstimates_ = Matrix(n, p);
  componentVariances_.assign(static_cast<std::size_t>(n), Matrix());
  std::vector<double> weights, scales, locations;
  for (const CQuadrecord& q : spec.Quadrecords) {
    // Scale 1 and location 0 leave a value unchanged; they stand if the lookup does not overwrite
    // them.
    double s = 1.0, l = 0.0;
    spec.GetSubtestScale(q.GetTestId(), q.GetSubtestId(), s, l);
    weights.push_back(q.GetWeight());
    scales.push_back(s);
    locations.push_back(l);
  }
  const composite::CompositeWeights w = composite::ComposeWeights(weights, scales, locations);
  if (!w.usable) {
    SetAbortStatus(texts::kNoCompositeScale);
    return -2;
  }
  compositeWeights_ = w.c;
  compositeScale_ = w.scale;
  compositeLocation_ = w.location;
  // Without posteriors these three lists have no entries, so they may be indexed only when
  // computePosteriors_ is set.
  const auto names = static_cast<std::size_t>(computePosteriors_ ? n : 0);
  posteriorMeanNames_.assign(names, std::string());
  posteriorVarianceNames_.assign(names, std::string());
  posteriorSe2Names_.assign(names, std::string());
  covarianceKnown_ = false;
  return 0;
}

// The temporary variables go first, since their names are the only record of what to drop.
// Resetting the walk matters as much as freeing the matrices: without it a second run would resume
// at the old position instead of at the first cell.
void MmlCompositeRegressionModel::FreeEstimation() {
  DropPosteriorVariables();
  walk_.Reset();
  residualMatrix_ = Matrix();
  componentEstimates_ = Matrix();
  compositeWeights_.clear();
  componentDone_.clear();
  componentVariances_.clear();
  compositeScale_ = 1.0;
  compositeLocation_ = 0.0;
  componentCount_ = 0;
  covarianceKnown_ = false;
  StatModel::FreeEstimation();
}

// An iteration here is one step of the pair walk, not a step of an optimiser. Run treats the
// result 99 as "another cell to do" and any other as the end. The walk is also told whether
// component 0 is finished; the empty test guards a call made before InitEstimation.
std::int16_t MmlCompositeRegressionModel::BeginIteration() {
  const bool firstDone = !componentDone_.empty() && componentDone_[0] != 0;
  return static_cast<std::int16_t>(walk_.Next(componentCount_, firstDone));
}

// Empty names belong to components that were not reached, and a name the database no longer knows
// is skipped. The lists are cleared even without a database, so calling this again does nothing
// more.
void MmlCompositeRegressionModel::DropPosteriorVariables() {
  const ModelSpec* spec = GetModelSpec();
  CEADDatabase* db = spec != nullptr ? spec->GetDatabase() : nullptr;
  for (auto* list : {&predictionNames_, &posteriorMeanNames_, &posteriorVarianceNames_, &posteriorSe2Names_}) {
    if (db != nullptr)
      for (const std::string& name : *list)
        if (!name.empty() && db->FindVariable(name) >= 0) db->DropVariable(name);
    list->clear();
  }
}

// A component that fails finishes the run with code 1; missing input, database errors, aborts and
// exceptions finish it with 2. A pair that fails does neither: it leaves a warning and the run
// goes on.
std::int16_t MmlCompositeRegressionModel::Run() {
  MarkRunStarted();
  try {
    ModelSpec* spec = GetModelSpec();
    if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    CEADDatabase* db = spec->GetDatabase();
    // Undoes an earlier run of the same object, including its walk position and temporary
    // variables, before any check can return.
    FreeEstimation();
    SetConverged(1);
    const auto n = spec->Quadrecords.size();
    if (n == 0) return Fail(2, texts::kNoComponents);
    if (n > static_cast<std::size_t>(composite::kMaxComponents)) return Fail(2, texts::kTooManyComponents);
    // Counts on the full specification, with the grids of all components, before any component is
    // split off. The count is stored only after set-up has succeeded.
    const std::int64_t count = db->MarkValidRecords(*spec, false);
    if (TakeDatabaseError(db)) return Finish(2);
    if (InitEstimation() != 0) {
      SetFailed(1);
      return Finish(2);
    }
    SetRecordCount(count);
    while (BeginIteration() == 99) {
      if (GetAbortCode() != 0) return Finish(2);
      const int i = walk_.row;
      const int j = walk_.column;
      // Components are estimated on demand, the column's before the row's. The cell in row 1,
      // column 0 first makes sure that components 0 and 1 are done and then correlates them. On
      // the diagonal both indices are the same and the flag skips the second.
      for (int k : {j, i}) {
        if (componentDone_[static_cast<std::size_t>(k)] != 0) continue;
        const std::int16_t r = EstimateComponent(k);
        // EstimateComponent has already finished or failed the run by the time it returns a
        // nonzero code, so the code is passed on without finishing again.
        if (r != 0) return r;
      }
      if (i == j) continue;
      if (GetAbortCode() != 0) return Finish(2);
      SetStatus(texts::kRunningCorrelation, 0);
      const std::int16_t r = EstimateCorrelation(j, i);
      if (r != 0) return r;
    }
    if (GetAbortCode() != 0) return Finish(2);
    SetStatus(texts::kPreparingResults, 0);
    // The order matters: BuildExtraResults is a hook for derived classes and runs after Combine
    // but before the temporary variables are dropped, so it can use both the combined values and
    // those variables.
    Combine();
    BuildExtraResults();
    DropPosteriorVariables();
    SetStop(1);
    return Finish(GetAbortCode() != 0 ? 2 : 0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    // The view points into the exception's own text, so it has to be used inside this handler.
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

// An index out of range gives an empty caption. The bound comes from the specification, not from
// componentCount_, so captions also work after FreeEstimation.
std::string MmlCompositeRegressionModel::ComponentCaption(int k) const {
  const ModelSpec& spec = *GetModelSpec();
  if (k < 0 || k >= static_cast<int>(spec.Quadrecords.size())) return {};
  const CQuadrecord& q = spec.Quadrecords[static_cast<std::size_t>(k)];
  return composite::Caption(spec.GetDatabase(), q.GetTestId(), q.GetSubtestId());
}

// Runs the regression for one component on a copy of the specification cut down to a single grid,
// then takes out everything later steps need, because the component is destroyed on return. The
// done flag is set last, so a component that fails at any step is not taken as finished.
std::int16_t MmlCompositeRegressionModel::EstimateComponent(int k) {
  ModelSpec& mine = *GetModelSpec();
  CEADDatabase* db = mine.GetDatabase();
  auto spec = std::make_unique<ModelSpec>(mine);
  spec->Quadrecords.clear();
  spec->Quadrecords.push_back(CopyGrid(mine.Quadrecords[static_cast<std::size_t>(k)]));
  spec->StartValues.clear();
  spec->StartValueGiven.clear();
  SetStatus(texts::kRunningRegression, 0);
  // The component shares this model's status block, so an abort or message raised inside it is
  // seen here through GetAbortCode.
  auto component = std::make_unique<MmlRegressionModel>(std::move(spec), &GetStatusBlock());
  Trace(texts::kDependentTrace, ComponentCaption(k));
  const std::int16_t r = component->Run();
  // A nonzero result counts as a failure only when no abort code is set. An abort on its own
  // passes this test and ends with code 2 just below.
  if (component->IsFailed() || (r != 0 && GetAbortCode() == 0)) {
    // Its message is the shared status; the composite cannot be formed without it.
    SetFailed(1);
    return Finish(1);
  }
  if (GetAbortCode() != 0) return Finish(2);
  const std::string warnings = component->GetWarnings();
  if (!warnings.empty()) composite::CopyWarnings(*this, warnings);
  if (!component->IsConverged()) SetConverged(0);
  // Keeps the largest value over the components, not a sum: design degrees of freedom of 40 and 38
  // give 40.
  SetDesignResults(std::max(GetDesignDf(), component->GetDesignDf()), std::max(GetPsuCount(), component->GetPsuCount()));
  // The diagonal keeps the residual variance, which EstimateCorrelation later passes on as the
  // fixed variance of this component.
  residualMatrix_.At(k, k) = component->GetSigma2();
  const int p = componentEstimates_.GetColumnCount();
  const Matrix& estimates = component->GetTheta();
  for (int a = 0; a < p && a < estimates.GetRowCount(); ++a) componentEstimates_.At(k, a) = estimates.At(a, 0);
  component->GetVarianceMatrix(componentVariances_[static_cast<std::size_t>(k)]);

  SetStatus(texts::kCalculatingPredictions, 0);
  const auto at = static_cast<std::size_t>(k);
  // The name is stored before the variable is created, so if creation stops halfway
  // DropPosteriorVariables can still find and remove what exists.
  predictionNames_[at] = db->MakeUniqueVariableName(NumberedName(texts::kPredictionBase, k));
  if (component->CreatePredictionVariable(predictionNames_[at], predictionNames_[at], 'D', 1) != 0) {
    // When the database reported an error, its text stands as the reason; otherwise the general
    // message is used.
    if (!TakeDatabaseError(db)) return Fail(2, texts::kPosteriorsFailed);
    return Finish(2);
  }
  if (computePosteriors_) {
    SetStatus(texts::kCalculatingPosteriors, 0);
    posteriorMeanNames_[at] = db->MakeUniqueVariableName(NumberedName(texts::kPosteriorMeanBase, k));
    posteriorVarianceNames_[at] = db->MakeUniqueVariableName(NumberedName(texts::kPosteriorVarianceBase, k));
    posteriorSe2Names_[at] = db->MakeUniqueVariableName(NumberedName(texts::kPosteriorErrorBase, k));
    // The error variable's name comes before the variance variable's in this call, the reverse of
    // the order in which they were made above. Both are strings, so a swap would compile and
    // mislabel the results.
    if (component->WritePosteriors(posteriorMeanNames_[at], texts::kPosteriorLabel, 'D', 1, posteriorSe2Names_[at],
                                   posteriorVarianceNames_[at]) != 0) {
      if (!TakeDatabaseError(db)) return Fail(2, texts::kPosteriorsFailed);
      return Finish(2);
    }
  }
  if (GetAbortCode() != 0) return Finish(2);
  componentDone_[at] = 1;
  return 0;
}

// Correlates the residuals of two finished components by giving the correlation model their
// prediction variables as the centres of each record. The order j, i must be the same for the
// grids, the variables and the two variances, since the correlation model pairs them by position.
// Only an abort of the composite returns nonzero; a failed pair leaves its cells at the
// not-estimated marker and adds a warning.
std::int16_t MmlCompositeRegressionModel::EstimateCorrelation(int j, int i) {
  ModelSpec& mine = *GetModelSpec();
  CEADDatabase* db = mine.GetDatabase();
  auto spec = std::make_unique<ModelSpec>(mine);
  spec->Quadrecords.clear();
  spec->Quadrecords.push_back(CopyGrid(mine.Quadrecords[static_cast<std::size_t>(j)]));
  spec->Quadrecords.push_back(CopyGrid(mine.Quadrecords[static_cast<std::size_t>(i)]));
  spec->NoConstant = 1;
  spec->ParameterCount = 2;
  spec->ModelVariables = IndexList();
  spec->ModelVariables.Add(db->FindVariable(predictionNames_[static_cast<std::size_t>(j)]));
  spec->ModelVariables.Add(db->FindVariable(predictionNames_[static_cast<std::size_t>(i)]));
  spec->StartValues.assign(1, 0.0);
  spec->StartValueGiven.assign(1, 0);
  // A status block of its own, so that a failing correlation does not end the composite.
  RunStatusBlock own;
  MmlCorrelationModel correlation(std::move(spec), residualMatrix_.At(j, j), residualMatrix_.At(i, i), &own);
  Trace(texts::kCorrelationTrace, ComponentCaption(j), ComponentCaption(i));
  const std::int16_t r = correlation.Run();
  // This asks the composite's own status block. An abort raised inside the correlation sits in the
  // separate block and is handled below as a failed pair.
  if (GetAbortCode() != 0) return Finish(2);
  const std::string warnings = correlation.GetWarnings();
  if (!warnings.empty()) composite::CopyWarnings(*this, warnings);
  if (!correlation.IsConverged()) SetConverged(0);
  std::string reason;
  if (r == 0 && !correlation.IsFailed()) {
    try {
      // GetCorrelation throws unless the estimate lies strictly between -1 and 1, so an estimate
      // on the boundary ends as a warning and not as a value. On success both triangles are
      // written to keep the matrix symmetric.
      const double rho = correlation.GetCorrelation(0);
      residualMatrix_.At(j, i) = rho;
      residualMatrix_.At(i, j) = rho;
      return 0;
    } catch (const std::exception& e) {
      reason = e.what();
    }
  } else {
    own.TakeStatus(reason);
  }
  if (reason.empty()) reason = mmlcorrelation_texts::kNotEstimated;
  AddWarning(composite::FormatText(texts::kCorrelationFailed, ComponentCaption(j), ComponentCaption(i), reason));
  return 0;
}

// Fills theta with m coefficients and the residual variance in row m. The last row and column of
// the variance matrix stay zero, because no sampling variance is worked out for the residual
// variance.
void MmlCompositeRegressionModel::Combine() {
  const int m = CoefficientCount();
  Matrix& theta = Theta();
  Matrix& variance = Variance();
  theta.Resize(m + 1, 1);
  variance.Resize(m + 1, m + 1);
  variance.SetAll(0.0);
  const std::vector<double> b = composite::CombineEstimates(compositeWeights_, componentEstimates_, m);
  for (int a = 0; a < m; ++a) theta.At(a, 0) = b[static_cast<std::size_t>(a)];
  // Starts as missing, and only a non-positive outcome is reported here: a pair without a
  // correlation already had its warning in EstimateCorrelation.
  double residual = composite::kMissing;
  if (composite::CompositeResidualVariance(compositeWeights_, residualMatrix_, residual) ==
      composite::Outcome::kNotPositive)
    AddWarning(texts::kResidualNotPositive);
  theta.At(m, 0) = residual;
  Matrix covariance;
  covarianceKnown_ = composite::CombineCovariance(compositeWeights_, componentVariances_, m,
                                                  MatrixCorrelations(residualMatrix_), covariance) ==
                     composite::Outcome::kOk;
  // If a needed correlation is absent the matrix keeps its zeros, which then mean "unknown" and
  // not "no error". The result table and the Wald test therefore look at covarianceKnown_ first.
  if (covarianceKnown_)
    for (int a = 0; a < m; ++a)
      for (int c = 0; c < m; ++c) variance.At(a, c) = covariance.At(a, c);
}

// With a constant, index 0 is the constant and index 1 is the first model variable; without one,
// index 0 is already the first variable. An index past the variables gives an empty name.
std::string MmlCompositeRegressionModel::CoefficientName(int a) const {
  if (HasConstant() && a == 0) return std::string(texts::kConstant);
  const ModelSpec& spec = *GetModelSpec();
  const int v = a - (HasConstant() ? 1 : 0);
  if (v < 0 || v >= spec.ModelVariables.GetCount() || spec.GetDatabase() == nullptr) return {};
  return spec.GetDatabase()->GetVariableDisplayName(spec.ModelVariables[v]);
}

// Index m, one past the coefficients, is the residual variance and gets its own label.
std::string MmlCompositeRegressionModel::NewParameterLabel(int i) {
  std::string text = i == CoefficientCount() ? std::string(texts::kMse) : CoefficientName(i);
  if (text.size() > 255) text.resize(255);
  return text;
}

// The location is a shift of the whole scale, so it belongs to the constant alone. With scale 50
// and location 500, a constant of 0.2 is reported as 510 and any other coefficient of 0.2 as 10.
double MmlCompositeRegressionModel::ReportedEstimate(int a) const {
  const double x = compositeScale_ * GetTheta().At(a, 0);
  return HasConstant() && a == 0 ? x + compositeLocation_ : x;
}

// Rows 0 to 3 hold the title, run report, heading and column names, and the coefficients start at
// row 4. The base method is called by name to fetch the stored table; a plain call would come back
// here.
Table& MmlCompositeRegressionModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  WriteRunReport(table, 1);
  table.GetRow(2).SetKind(3);
  table.GetRow(2).GetCell(0)->SetText(texts::kCompositeResults);
  TableRow& header = table.GetRow(3);
  header.SetKind(3);
  int column = 0;
  for (std::string_view h : {texts::kParameterName, texts::kEstimate, texts::kStandardError, texts::kTStatistic, texts::kPValue})
    header.GetCell(column++)->SetText(h);
  const int m = CoefficientCount();
  const Matrix& theta = GetTheta();
  // Before a run has filled theta, the table keeps its headings and has no estimates.
  if (theta.GetRowCount() < m + 1) return table;
  Matrix v;
  GetVarianceMatrix(v);
  const double df = GetDegreesOfFreedom();
  int row = 4;
  for (int a = 0; a < m; ++a, ++row) {
    TableRow& line = table.GetRow(row);
    line.GetCell(0)->SetText(CoefficientName(a));
    line.GetCell(1)->SetDouble(ReportedEstimate(a));
    if (!(HasConstant() && a == 0)) line.GetCell(1)->SetEstimateIndex(true, a);
    if (covarianceKnown_) {
      // The test uses the unscaled estimate and error. For a slope the scale cancels: 0.2 with
      // error 0.05 gives t = 4, as do 10 and 2.5 at scale 50. The constant is tested before the
      // location is added.
      const double se = std::sqrt(v.At(a, a));
      const double t = theta.At(a, 0) / se;
      line.GetCell(2)->SetDouble(compositeScale_ * se);
      line.GetCell(3)->SetDouble(t);
      line.GetCell(4)->SetDouble(2.0 * TailT(t, df));
    }
  }
  TableRow& last = table.GetRow(row);
  last.GetCell(0)->SetText(texts::kRootMse);
  // A residual variance of 0.64 at scale 50 prints as 50 * 0.8 = 40. The cell stays empty when the
  // variance is missing.
  if (Known(theta.At(m, 0))) last.GetCell(1)->SetDouble(compositeScale_ * std::sqrt(theta.At(m, 0)));
  last.GetCell(2)->SetText(texts::kNoTest);
  return table;
}

Table& MmlCompositeRegressionModel::BuildCorrelationTable() {
  Table& table = StatModel::GetResultTable();
  composite::WriteCorrelationTable(*this, table, texts::kCorrelationTitle, residualMatrix_, componentCount_,
                                   [this](int k) { return ComponentCaption(k); });
  return table;
}

// Writes two heading rows and m + 1 value rows, and returns the next free row so that calls can be
// chained. With m = 3 and a start at row 3, the values fill rows 5 to 8 and 9 is returned. The
// figures are the component's own, without the composite scale.
int MmlCompositeRegressionModel::AppendComponentResults(int k, int row) {
  Table& table = StatModel::GetResultTable();
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const CQuadrecord& q = spec.Quadrecords[static_cast<std::size_t>(k)];
  table.GetRow(row).SetKind(3);
  table.GetRow(row).GetCell(0)->SetText(composite::FormatText(
      texts::kComponentHeading, db->GetTestName(q.GetTestId()), db->GetSubtestName(q.GetTestId(), q.GetSubtestId())));
  ++row;
  table.GetRow(row).SetKind(3);
  table.GetRow(row).GetCell(0)->SetText(texts::kParameterName);
  table.GetRow(row).GetCell(1)->SetText(texts::kEstimate);
  table.GetRow(row).GetCell(2)->SetText(texts::kStandardError);
  ++row;
  const int m = CoefficientCount();
  const Matrix& vk = componentVariances_[static_cast<std::size_t>(k)];
  for (int a = 0; a <= m; ++a, ++row) {
    TableRow& line = table.GetRow(row);
    line.GetCell(0)->SetText(a == m ? std::string(texts::kRootMse) : CoefficientName(a));
    line.GetCell(1)->SetDouble(componentEstimates_.At(k, a));
    // A variance matrix that covers fewer parameters than there are lines leaves their standard
    // errors empty.
    if (a < vk.GetRowCount()) line.GetCell(2)->SetDouble(std::sqrt(vk.At(a, a)));
  }
  return row;
}

// Every command rebuilds the one table held by the base class, so an earlier result obtained by
// reference is overwritten. Commands not built here, such as the t tests and the Wald test, go to
// the base class.
Table& MmlCompositeRegressionModel::GetCommandResult(int id) {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  if (id == texts::kCorrelationsCommand) return BuildCorrelationTable();
  if (id == texts::kComponentResultsCommand) {
    table.SetKind(5);
    table.GetRow(0).SetKind(1);
    table.GetRow(0).GetCell(0)->SetText(GetTitle());
    WriteRunReport(table, 1);
    table.GetRow(2).SetKind(3);
    table.GetRow(2).GetCell(0)->SetText(texts::kComponentResults);
    int row = 3;
    // The second bound keeps the loop inside the matrix should the estimates have fewer rows than
    // the component count.
    for (int k = 0; k < componentCount_ && k < componentEstimates_.GetRowCount(); ++k) row = AppendComponentResults(k, row);
    return table;
  }
  return StatModel::GetCommandResult(id);
}

// Compares one reported coefficient with an outside value that has its own standard error and is
// taken as independent, so the two variances add. With scale 50, a variance of 0.0025 and an
// outside error of 6, the error is sqrt(6.25 + 36) = 6.5, and a difference of 13 gives a statistic
// of 2.
void MmlCompositeRegressionModel::TestAgainstValue(TestStatistic& record, double value, double valueStdErr,
                                                   double valueDf, int kind) {
  Matrix v;
  GetVarianceMatrix(v);
  const int a = record.firstIndex;
  const double s = compositeScale_;
  record.firstValue = ReportedEstimate(a);
  record.secondValue = value;
  record.kind = kind;
  record.difference = record.firstValue - value;
  record.standardError = std::sqrt(s * s * v.At(a, a) + valueStdErr * valueStdErr);
  // The outside value's degrees of freedom are added for kind 0 and ignored for any other kind.
  record.degreesOfFreedom = GetTestDegreesOfFreedom(a, a) + (kind == 0 ? valueDf : 0.0);
  record.statistic = record.difference / record.standardError;
  record.SetParameterName(1, NewParameterLabel(a));
  record.PValue();
}

// Both coefficients come from the same run, so their covariance is taken off twice. At scale 50,
// variances 0.0025 and 0.0016 with covariance 0.0008 leave 0.0025, an error of 50 * 0.05 = 2.5.
// The p-value is two-sided.
void MmlCompositeRegressionModel::TestDifference(TestStatistic& record) {
  Matrix v;
  GetVarianceMatrix(v);
  const int a = record.firstIndex;
  const int b = record.secondIndex;
  const double s = compositeScale_;
  record.firstValue = ReportedEstimate(a);
  record.secondValue = ReportedEstimate(b);
  record.difference = record.firstValue - record.secondValue;
  record.standardError = std::sqrt(s * s * (v.At(a, a) + v.At(b, b)) - 2.0 * s * s * v.At(a, b));
  record.degreesOfFreedom = GetDegreesOfFreedom();
  record.statistic = record.difference / record.standardError;
  record.pValue = 2.0 * TailT(record.statistic, record.degreesOfFreedom);
  record.SetParameterName(1, NewParameterLabel(a));
  record.SetParameterName(2, NewParameterLabel(b));
}

// Tests that all coefficients other than the constant are zero; a model with nothing but a
// constant tests the constant instead. The outputs are set to "no result" values first, so every
// early return leaves them defined, with p = -1.
void MmlCompositeRegressionModel::AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) {
  const int m = CoefficientCount();
  const Matrix& theta = GetTheta();
  Matrix v;
  GetVarianceMatrix(v);
  const double d = GetDegreesOfFreedom();
  f = 0.0;
  p = -1.0;
  numeratorDf = 0.0;
  denominatorDf = 0.0;
  if (!covarianceKnown_ || theta.GetRowCount() < m + 1) {
    AddWarning(statmodel_messages::kWaldFailed);
    return;
  }
  // With one parameter the test reduces to the squared t: an estimate of 0.2 with error 0.1 gives
  // t = 2 and F = 4 on 1 and d degrees of freedom.
  if (m == 1 && HasConstant()) {
    const double t = theta.At(0, 0) / std::sqrt(v.At(0, 0));
    f = t * t;
    numeratorDf = 1.0;
    denominatorDf = d;
  } else {
    const int first = HasConstant() ? 1 : 0;
    const int q = m - first;
    std::vector<double> vb(static_cast<std::size_t>(q * q));
    for (int i = 0; i < q; ++i)
      for (int j = 0; j < q; ++j) vb[static_cast<std::size_t>(i * q + j)] = v.At(first + i, first + j);
    // The inverse replaces the matrix in place. If that fails, the block is copied again from v,
    // since the attempt may have changed vb, and a generalized inverse is used.
    if (!composite::InvertPositiveDefinite(vb, q)) {
      Matrix g(q, q);
      for (int i = 0; i < q; ++i)
        for (int j = 0; j < q; ++j) g.At(i, j) = v.At(first + i, first + j);
      const Matrix& inverse = g.GeneralizedInverse();
      for (int i = 0; i < q; ++i)
        for (int j = 0; j < q; ++j) vb[static_cast<std::size_t>(i * q + j)] = inverse.At(i, j);
    }
    double w = 0.0;
    for (int i = 0; i < q; ++i)
      for (int j = 0; j < q; ++j)
        w += theta.At(first + i, 0) * vb[static_cast<std::size_t>(i * q + j)] * theta.At(first + j, 0);
    numeratorDf = q;
    // The quadratic form w becomes F through the factor (d - q + 1) / (d q). With d = 30, q = 3
    // and w = 15, F is 28 * 15 / 90 = 4.67 on 3 and 28 degrees of freedom.
    denominatorDf = d - q + 1;
    f = denominatorDf * w / (d * q);
  }
  const double cdf = FDistCdf(numeratorDf, denominatorDf, f);
  // A statistic or probability that is not finite is reported as p = -1 with a warning, while f
  // and the degrees of freedom keep what was computed.
  if (!std::isfinite(f) || !std::isfinite(cdf)) {
    p = -1.0;
    AddWarning(statmodel_messages::kWaldFailed);
    return;
  }
  p = 1.0 - cdf;
}

// An unknown covariance is passed as a null pointer, so the zeros left in the variance matrix are
// not written out as real variances.
void MmlCompositeRegressionModel::WriteEstimates(std::ostream& out) {
  composite::WriteEstimates(out, GetTheta(), covarianceKnown_ ? &Variance() : nullptr, componentEstimates_,
                            componentVariances_);
}

void MmlCompositeRegressionModel::WriteMissingEstimates(std::ostream& out) {
  composite::WriteMissingEstimates(out, GetParameterCount(), componentCount_);
}

Table& MmlCompositeRegressionModel::BuildEstimatesTable() {
  Table& table = StatModel::GetResultTable();
  composite::WriteEstimatesTable(*this, table, GetParameterCount(), componentCount_,
                                 [this](int k) { return ComponentCaption(k); });
  return table;
}

}  // namespace qv
