/*
 * Regresses a composite of several subtests on the spec's independent variables by running one
 * regression per quadrature record and supplying the correlation model for a pair of them.
 * InitEstimation sizes the state, then EstimateComponent leaves each component's coefficients,
 * their variances, its residual variance and a prediction variable in the database.
 * MakePairCorrelation reads the last two, so both components of a pair must have been estimated
 * before it is called. The tables and the Wald test work from the combined theta and variance
 * matrix, with the residual variance stored right after the coefficients.
 */
#include "procedures/composite/MmlCompositeRegressionModel.h"

#include <cmath>
#include <string>
#include <utility>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/BetaDistribution.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"
#include "procedures/mml/MmlCorrelationModel.h"
#include "procedures/mml/MmlRegressionModel.h"

namespace qv {

namespace texts = mmlcomposite_texts;

MmlCompositeRegressionModel::MmlCompositeRegressionModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors,
                                                         RunStatusBlock* status)
    : MmlCompositeModel(std::move(spec), computePosteriors, status, texts::kRegressionTypeCode,
                        texts::kRegressionLongName, texts::kRegressionShortName) {
  SetAdjustedWald(true);
  AddCommand(texts::kWaldTestCommand, texts::kWaldTest);
}

MmlCompositeRegressionModel::~MmlCompositeRegressionModel() {
  try {
    // Within a destructor this resolves to this class's version. It has to run here, because
    // predictionNames_ is gone by the time the base destructor starts.
    DropPosteriorVariables();
  } catch (...) {
    // A destructor never throws; the variables are temporary anyway.
  }
}

void MmlCompositeRegressionModel::GetParamInputSpec(ParamInputSpec& launch) {
  composite::FillLaunch(launch, 0x1, 0x0);
}

bool MmlCompositeRegressionModel::HasConstant() const { return GetModelSpec()->NoConstant == 0; }

// Counts the coefficients without the residual variance, so that variance sits at index
// CoefficientCount() of theta. Three variables and a constant give 4 coefficients, at indexes 0 to
// 3, and the variance at index 4.
int MmlCompositeRegressionModel::CoefficientCount() const {
  return GetModelSpec()->ModelVariables.GetCount() + (HasConstant() ? 1 : 0);
}

void MmlCompositeRegressionModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.ParameterCount = static_cast<std::int16_t>(CoefficientCount());
  // One term more than the coefficients, for the residual variance.
  spec.TermCount = CoefficientCount() + 1;
}

// Calls StatModel's version directly, and FreeEstimation does the same, so the composite state is
// set up and cleared by the explicit calls in these two methods. The parameter count p includes
// the residual variance.
std::int16_t MmlCompositeRegressionModel::InitEstimation() {
  StatModel::InitEstimation();
  ModelSpec& spec = *GetModelSpec();
  componentCount_ = static_cast<int>(spec.Quadrecords.size());
  const int p = CoefficientCount() + 1;
  SetParameterCount(p);
  // One empty slot per component, so that EstimateComponent can store its name by index.
  predictionNames_.assign(static_cast<std::size_t>(componentCount_), std::string());
  return InitCompositeState(p);
}

void MmlCompositeRegressionModel::FreeEstimation() {
  DropPosteriorVariables();
  ClearCompositeState();
  StatModel::FreeEstimation();
}

// Runs from both FreeEstimation and the destructor, so it must be harmless when repeated. The list
// can be empty, or hold empty names for components that were never reached.
void MmlCompositeRegressionModel::DropPosteriorVariables() {
  DropVariables(predictionNames_);
  MmlCompositeModel::DropPosteriorVariables();
}

// Runs the regression for subtest k and takes over what the later steps need, since the component
// model is destroyed on return. Returns 0 on success; any other code ends the work on this
// component before componentDone_ is set.
std::int16_t MmlCompositeRegressionModel::EstimateComponent(int k) {
  ModelSpec& mine = *GetModelSpec();
  CEADDatabase* db = mine.GetDatabase();
  // Works on a copy of the spec, so narrowing it to one grid and clearing the start values leaves
  // the composite's own spec as it was.
  auto spec = std::make_unique<ModelSpec>(mine);
  spec->Quadrecords.clear();
  spec->Quadrecords.push_back(composite::CopyGrid(mine.Quadrecords[static_cast<std::size_t>(k)]));
  spec->StartValues.clear();
  spec->StartValueGiven.clear();
  SetStatus(texts::kRunningRegression, 0);
  auto component = std::make_unique<MmlRegressionModel>(std::move(spec), &GetStatusBlock());
  if (const std::int16_t r = RunComponent(*component, k); r != 0) return r;
  // The diagonal holds the residual variances, which MakePairCorrelation hands to the correlation
  // model.
  residualMatrix_.At(k, k) = component->GetSigma2();
  const int p = componentEstimates_.GetColumnCount();
  const Matrix& estimates = component->GetTheta();
  // Bounded by both sizes: a shorter estimate vector leaves the remaining columns of row k
  // untouched.
  for (int a = 0; a < p && a < estimates.GetRowCount(); ++a) componentEstimates_.At(k, a) = estimates.At(a, 0);
  component->GetVarianceMatrix(componentVariances_[static_cast<std::size_t>(k)]);

  SetStatus(texts::kCalculatingPredictions, 0);
  const auto at = static_cast<std::size_t>(k);
  // The name is stored before the variable is created, so DropPosteriorVariables can find it even
  // if a later step fails.
  predictionNames_[at] = db->MakeUniqueVariableName(composite::NumberedName(texts::kPredictionBase, k));
  if (component->CreatePredictionVariable(predictionNames_[at], predictionNames_[at], 'D', 1) != 0) {
    // The general message is used when TakeDatabaseError reports nothing taken; either way the
    // code is 2.
    if (!TakeDatabaseError(db)) return Fail(2, texts::kPosteriorsFailed);
    return Finish(2);
  }
  if (computePosteriors_) {
    SetStatus(texts::kCalculatingPosteriors, 0);
    // Must precede WritePosteriors, which is given the names stored at index k.
    NamePosteriorVariables(*db, k);
    if (component->WritePosteriors(posteriorMeanNames_[at], texts::kPosteriorLabel, 'D', 1, posteriorSe2Names_[at],
                                   posteriorVarianceNames_[at]) != 0) {
      if (!TakeDatabaseError(db)) return Fail(2, texts::kPosteriorsFailed);
      return Finish(2);
    }
  }
  // A cancelled run ends here, so the component is not marked as done although its values have
  // been copied.
  if (GetAbortCode() != 0) return Finish(2);
  componentDone_[at] = 1;
  return 0;
}

// Builds the model for the correlation of the residuals of subtests j and i. The grids, the
// prediction variables and the residual variances are all passed in the order j, i; changing the
// order of one of them alone would pair a subtest with the other's predictions.
std::unique_ptr<MmlCorrelationModel> MmlCompositeRegressionModel::MakePairCorrelation(int j, int i,
                                                                                      RunStatusBlock* status) {
  ModelSpec& mine = *GetModelSpec();
  CEADDatabase* db = mine.GetDatabase();
  auto spec = std::make_unique<ModelSpec>(mine);
  spec->Quadrecords.clear();
  spec->Quadrecords.push_back(composite::CopyGrid(mine.Quadrecords[static_cast<std::size_t>(j)]));
  spec->Quadrecords.push_back(composite::CopyGrid(mine.Quadrecords[static_cast<std::size_t>(i)]));
  // The predictions already contain any constant, so the two prediction variables stand alone as
  // model variables.
  spec->NoConstant = 1;
  spec->ParameterCount = 2;
  spec->ModelVariables = IndexList();
  spec->ModelVariables.Add(db->FindVariable(predictionNames_[static_cast<std::size_t>(j)]));
  spec->ModelVariables.Add(db->FindVariable(predictionNames_[static_cast<std::size_t>(i)]));
  spec->StartValues.assign(1, 0.0);
  // The single start value is marked as not given.
  spec->StartValueGiven.assign(1, 0);
  return std::make_unique<MmlCorrelationModel>(std::move(spec), residualMatrix_.At(j, j), residualMatrix_.At(i, i),
                                               status);
}

std::string MmlCompositeRegressionModel::CoefficientName(int a) const {
  if (HasConstant() && a == 0) return std::string(texts::kConstant);
  const ModelSpec& spec = *GetModelSpec();
  // Shifts past the constant: with a constant, coefficient 2 is variable 1; without one it is
  // variable 2. An index out of range or a spec without a database yields an empty name.
  const int v = a - (HasConstant() ? 1 : 0);
  if (v < 0 || v >= spec.ModelVariables.GetCount() || spec.GetDatabase() == nullptr) return {};
  return spec.GetDatabase()->GetVariableDisplayName(spec.ModelVariables[v]);
}

std::string MmlCompositeRegressionModel::NewParameterLabel(int i) {
  std::string text = i == CoefficientCount() ? std::string(texts::kMse) : CoefficientName(i);
  if (text.size() > 255) text.resize(255);
  return text;
}

// Adding a location to the composite moves the intercept but not the slopes. With scale 10 and
// location 100, a theta of 0.5 is reported as 105 for the constant and as 5 for another
// coefficient.
double MmlCompositeRegressionModel::ReportedEstimate(int a) const {
  const double x = compositeScale_ * GetTheta().At(a, 0);
  return HasConstant() && a == 0 ? x + compositeLocation_ : x;
}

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
  // Without a full theta the table ends after its headings.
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
    // An unknown covariance leaves the error, t and p columns empty, while the estimates are still
    // shown.
    if (covarianceKnown_) {
      const double se = std::sqrt(v.At(a, a));
      // The t value uses the unscaled numbers. With theta 0.3, error 0.1 and scale 50, a slope
      // shows 15 and 5, and t is 3 either way. For the constant, t tests theta itself, not the
      // reported value with the location added.
      const double t = theta.At(a, 0) / se;
      line.GetCell(2)->SetDouble(compositeScale_ * se);
      line.GetCell(3)->SetDouble(t);
      line.GetCell(4)->SetDouble(2.0 * TailT(t, df));
    }
  }
  TableRow& last = table.GetRow(row);
  last.GetCell(0)->SetText(texts::kRootMse);
  // The square root turns the variance into a standard deviation, so the scale applies once:
  // variance 0.25 and scale 50 give 25.
  if (composite::Known(theta.At(m, 0))) last.GetCell(1)->SetDouble(compositeScale_ * std::sqrt(theta.At(m, 0)));
  last.GetCell(2)->SetText(texts::kNoTest);
  return table;
}

// Appends one component's block starting at the given row and returns the next free row. If k has
// no stored estimates, nothing is written and the row comes back unchanged.
int MmlCompositeRegressionModel::AppendComponentResults(int k, int row) {
  if (k >= componentEstimates_.GetRowCount()) return row;
  // Takes StatModel's version because the override in this class would reset and rebuild the table
  // being extended.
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
    // Shown as stored, without the composite scale or location.
    line.GetCell(1)->SetDouble(componentEstimates_.At(k, a));
    // The variance matrix may have fewer rows than there are lines here; a line beyond it gets no
    // standard error.
    if (a < vk.GetRowCount()) line.GetCell(2)->SetDouble(std::sqrt(vk.At(a, a)));
  }
  return row;
}

// Tests jointly that the coefficients other than the constant are zero; a model with nothing but a
// constant tests that constant instead. Failure is signalled by p = -1 and a warning, so callers
// must check p before using f.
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
  // Leaving out the constant would leave nothing to test here. Theta 0.6 with variance 0.04 gives
  // t = 3 and f = 9.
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
    if (!composite::InvertPositiveDefinite(vb, q)) {
      // Copies the block from v again, since the failed inversion may have altered vb. The
      // generalized inverse lets the test go on when the covariance is singular.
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
    // The quadratic form w becomes an F value with q and d - q + 1 degrees of freedom. With d =
    // 30, q = 3 and w = 12, the denominator has 28 and f = 28 * 12 / 90, about 3.73.
    numeratorDf = q;
    denominatorDf = d - q + 1;
    f = denominatorDf * w / (d * q);
  }
  const double cdf = FDistCdf(numeratorDf, denominatorDf, f);
  // Also catches a model without any coefficients, where q is 0 and f becomes 0/0.
  if (!std::isfinite(f) || !std::isfinite(cdf)) {
    p = -1.0;
    AddWarning(statmodel_messages::kWaldFailed);
    return;
  }
  p = 1.0 - cdf;
}

}  // namespace qv
