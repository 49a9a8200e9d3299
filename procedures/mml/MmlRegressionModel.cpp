/*
 * Regresses a latent ability on the model variables: supplies the start values, labels and tests
 * the estimates, and writes predictions and posteriors to the database. The methods share one
 * parameter layout, with the k coefficients first (the constant at index 0 if there is one) and
 * the residual standard deviation sigma at index k. The single-coefficient tests convert estimates
 * through ReportingScale, whereas predictions and posteriors are computed directly from the
 * internal parameters. The methods that write variables need a parameter matrix of k + 1 rows and
 * return a code instead of computing without it.
 */
#include "procedures/mml/MmlRegressionModel.h"

#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/BetaDistribution.h"
#include "numerics/TestStatistic.h"
#include "procedures/design/LeastSquaresModel.h"

namespace qv {

namespace texts = mmlregression_texts;

MmlRegressionModel::MmlRegressionModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : MmlModel(std::move(spec), status) {
  // The base class has taken ownership of the spec by now, so it is reached through GetModelSpec
  // and not through the moved-from argument.
  if (ModelSpec* s = GetModelSpec(); s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  SetAdjustedWald(true);
  AddCommand(texts::kWaldTestCommand, texts::kWaldTest);
}

MmlRegressionModel::~MmlRegressionModel() = default;

void MmlRegressionModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0xA3;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0x0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0x1;
  launch.ByList = 0x0;
  launch.ReplicateList = 0x0;
  launch.TooFewCasesChoice = 0x0;
}

// The result is also the index of sigma. Three model variables and a constant give 4: coefficients
// at 0 to 3, sigma at 4.
int MmlRegressionModel::CoefficientCount() const { return ModelVariableCount() + (HasConstant() ? 1 : 0); }

void MmlRegressionModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.ParameterCount = static_cast<std::int16_t>(CoefficientCount());
  spec.TermCount = spec.ParameterCount + 1;
}

std::int16_t MmlRegressionModel::InitEstimation() { return MmlModel::InitEstimation(); }

void MmlRegressionModel::SetStartValues() {
  const ModelSpec& spec = *GetModelSpec();
  const int n = GetParameterCount();
  Matrix& theta = Theta();
  // Given start values are used as a complete set or not at all; otherwise the least squares fit
  // supplies the whole vector, sigma included.
  if (spec.GivesEveryStartValue(n)) {
    for (int j = 0; j < n; ++j) theta.At(j, 0) = spec.StartValues[static_cast<std::size_t>(j)];
    return;
  }
  LeastSquaresStart();
}

void MmlRegressionModel::LeastSquaresStart() {
  const ModelSpec& spec = *GetModelSpec();
  const int k = CoefficientCount();
  Matrix& theta = Theta();
  const int latent = spec.FindLatentVariable();
  if (latent < 0) {
    // No point estimate to fit: the middle of a standard prior.
    theta.SetAll(0.0);
    theta.At(k, 0) = 1.0;
    return;
  }
  // The fit gets a spec of its own, so this model's spec stays unchanged. It shares the database
  // and copies the record marks and the choice of constant, which keeps the selection of records
  // and the coefficient layout the same in both models.
  auto temp = std::make_unique<ModelSpec>(spec.GetDatabase());
  temp->ValidMarks = spec.ValidMarks;
  temp->FilterMarks = spec.FilterMarks;
  temp->NoConstant = spec.NoConstant;
  // The latent variable's point estimate goes in first and the predictors follow in this model's
  // order, because the fitted coefficients are copied back below by index.
  temp->ModelVariables.Add(latent);
  for (int v = 0; v < spec.ModelVariables.GetCount(); ++v) temp->ModelVariables.Add(spec.ModelVariables[v]);
  temp->ParameterCount = static_cast<std::int16_t>(k + 1);
  temp->TermCount = k;
  LeastSquaresModel fit(std::move(temp));
  fit.SetThreadCount(GetThreadCount());
  fit.Run();
  fit.ComputeMeanSquareError();
  for (int j = 0; j < k; ++j) theta.At(j, 0) = fit.GetTheta().At(j, 0);
  // Sigma starts at half the residual standard deviation of the fit: a mean square error of 4
  // gives 1.
  theta.At(k, 0) = 0.5 * std::sqrt(fit.GetMeanSquareError());
}

std::string MmlRegressionModel::NewParameterLabel(int i) {
  const ModelSpec& spec = *GetModelSpec();
  const int k = CoefficientCount();
  // Sigma is tested before the index is shifted for the constant, since k counts the constant too.
  if (i == k) return std::string(texts::kSigmaLabel);
  std::string label;
  if (HasConstant()) {
    if (i == 0) return std::string(texts::kConstantLabel);
    // With a constant, parameter i belongs to model variable i - 1, so parameter 2 takes its label
    // from ModelVariables[1].
    --i;
  }
  if (i < 0 || i >= spec.ModelVariables.GetCount()) return StatModel::NewParameterLabel(i);
  const CEADDatabase* db = spec.GetDatabase();
  label = db != nullptr ? db->GetVariableDisplayName(spec.ModelVariables[i]) : std::string();
  if (label.size() > 255) label.resize(255);
  return label;
}

void MmlRegressionModel::AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) {
  const int k = CoefficientCount();
  const double d = GetDegreesOfFreedom();
  // With a constant alone there are no slopes to test, so the constant itself is tested against 0
  // as F = t² on 1 and d degrees of freedom. An estimate of 0.6 with variance 0.04 gives t = 3 and
  // F = 9. A p of -1 means that no probability was computed.
  if (HasConstant() && k == 1) {
    f = 0.0;
    p = -1.0;
    numeratorDf = 1.0;
    denominatorDf = d;
    Matrix v;
    GetVarianceMatrix(v);
    try {
      // Throwing here sends an empty variance matrix down the same path as a failure in the F
      // distribution: p = -1 and a warning.
      if (v.GetRowCount() < 1) throw std::exception();
      const double t = GetTheta().At(0, 0) / std::sqrt(v.At(0, 0));
      f = t * t;
      if (!(d > 0.0) || !std::isfinite(f)) throw std::exception();
      p = FDistUpperTail(1.0, d, f);
    } catch (const std::exception&) {
      p = -1.0;
      // The search keeps repeated calls from adding the same warning again.
      if (GetWarnings().find(statmodel_messages::kWaldFailed) == std::string::npos)
        AddWarning(statmodel_messages::kWaldFailed);
    }
    return;
  }
  std::vector<int> slopes;
  // The joint test leaves out the constant and sigma. With a constant and k = 4 it covers indices
  // 1, 2 and 3, giving 3 numerator degrees of freedom.
  for (int j = HasConstant() ? 1 : 0; j < k; ++j) slopes.push_back(j);
  numeratorDf = static_cast<double>(slopes.size());
  WaldTestForParameters(slopes, denominatorDf, f, p);
}

void MmlRegressionModel::ReportingScale(double& scale, double& location) const {
  // The identity scale is set first, so without quadrature records the estimates are reported
  // unchanged. Otherwise the first record's subtest decides the scale.
  scale = 1.0;
  location = 0.0;
  const ModelSpec& spec = *GetModelSpec();
  if (spec.Quadrecords.empty()) return;
  const CQuadrecord& q = spec.Quadrecords.front();
  spec.GetSubtestScale(q.GetTestId(), q.GetSubtestId(), scale, location);
}

double MmlRegressionModel::ReportedEstimate(int j) const {
  double scale = 1.0;
  double location = 0.0;
  ReportingScale(scale, location);
  const double b = GetTheta().At(j, 0);
  // The location shifts the constant alone; a slope is a change per unit and is just multiplied.
  // With scale 50 and location 250, a constant of 0.2 is reported as 260 and a slope of 0.2 as 10.
  return HasConstant() && j == 0 ? scale * b + location : scale * b;
}

void MmlRegressionModel::TestAgainstValue(TestStatistic& test, double value, double valueStdErr, double valueDf,
                                          int kind) {
  double scale = 1.0;
  double location = 0.0;
  ReportingScale(scale, location);
  Matrix v;
  GetVarianceMatrix(v);
  // The caller must have set firstIndex. The comparison value and its standard error have to be on
  // the reporting scale already, as only the estimate is converted.
  const int j = test.firstIndex;
  test.firstValue = ReportedEstimate(j);
  test.secondValue = value;
  test.kind = kind;
  test.difference = test.firstValue - value;
  // The two errors combine as independent ones. Scale 50, variance 0.0004 and a valueStdErr of
  // 0.75 give √(1 + 0.5625) = 1.25.
  test.standardError = std::sqrt(scale * scale * v.At(j, j) + valueStdErr * valueStdErr);
  test.statistic = test.difference / test.standardError;
  test.degreesOfFreedom = GetTestDegreesOfFreedom(j, j);
  if (kind == 0) test.degreesOfFreedom += valueDf;
  test.firstName = NewParameterLabel(j);
  test.PValue();
}

void MmlRegressionModel::TestDifference(TestStatistic& test) {
  double scale = 1.0;
  double location = 0.0;
  ReportingScale(scale, location);
  Matrix v;
  GetVarianceMatrix(v);
  const int j = test.firstIndex;
  const int m = test.secondIndex;
  test.firstValue = ReportedEstimate(j);
  test.secondValue = ReportedEstimate(m);
  test.difference = test.firstValue - test.secondValue;
  // Both estimates come from one fit, so their covariance is subtracted twice. At scale 1,
  // variances of 0.04 each and a covariance of 0.02 give √0.04 = 0.2. The location is a fixed
  // shift and adds no variance.
  test.standardError = std::sqrt(scale * scale * (v.At(m, m) + v.At(j, j)) - 2.0 * scale * scale * v.At(j, m));
  test.statistic = test.difference / test.standardError;
  test.degreesOfFreedom = GetDegreesOfFreedom();
  test.kind = 0;
  test.firstName = NewParameterLabel(j);
  test.secondName = NewParameterLabel(m);
  test.PValue();
}

bool MmlRegressionModel::PassesSelection(std::int64_t record) const {
  const ModelSpec& spec = *GetModelSpec();
  if (!spec.HasFilterMarks()) return true;
  const auto r = static_cast<std::size_t>(record);
  // A record beyond the end of the marks counts as not selected, and the size test must come first
  // to keep Test in range.
  return r < spec.FilterMarks.GetSize() && spec.FilterMarks.Test(r);
}

int MmlRegressionModel::CreateResultVariable(std::string_view name, std::string_view label) {
  return CreatePredictionVariable(name, label, 'D', 0);
}

int MmlRegressionModel::CreatePredictionVariable(std::string_view name, std::string_view label, char type, int kind) {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int k = CoefficientCount();
  // The row count confirms that the parameters still match the current model variables before beta
  // is indexed by k.
  if (db == nullptr || !HasResults() || GetTheta().GetRowCount() != k + 1) return -1;
  if (db->FindVariable(name) >= 0) return -1;
  const int index = db->AddNewVariable(name, label.empty() ? name : label, type, kind, true);
  if (index < 0) return -1;
  const double* beta = GetTheta().Data();
  std::vector<double> x;
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    if (!PassesSelection(r) || !ReadModelRow(r, x)) continue;
    double mu = 0.0;
    // The sum stops before index k, so sigma does not enter the prediction. For x = (1, 2) and
    // beta = (0.5, 0.25) it is 1.
    for (int j = 0; j < k; ++j) mu += x[static_cast<std::size_t>(j)] * beta[j];
    db->SetValue(r, index, mu);
  }
  return 0;
}

void MmlRegressionModel::CreatePredictedValues() {
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  if (db == nullptr) return;
  CreateResultVariable(db->MakeUniqueVariableName(texts::kPredictionBase), texts::kPredictionLabel);
}

int MmlRegressionModel::AddPosteriorVariables() {
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  if (db == nullptr) return -1;
  const std::string mean = db->MakeUniqueVariableName(texts::kPosteriorMeanBase);
  const std::string variance = db->MakeUniqueVariableName(texts::kPosteriorVarianceBase);
  const std::string error = db->MakeUniqueVariableName(texts::kPosteriorErrorBase);
  const int rc = WritePosteriors(mean, texts::kPosteriorsLabel, 'D', 0, error, variance);
  // The database's message is copied into the status before it is cleared, so a later call does
  // not find the old error.
  if (rc == -1 && !db->GetLastError().empty()) {
    SetAbortStatus(db->GetLastError());
    db->ClearLastError();
  }
  return rc;
}

int MmlRegressionModel::CreatePosteriorVariables(const std::string& meanName, const std::string& varianceName,
                                                 const std::string& errorName, char type, int flag) {
  // The order of the last two names changes here: WritePosteriors takes the error name before the
  // variance name.
  return WritePosteriors(meanName, {}, type, flag, errorName, varianceName);
}

int MmlRegressionModel::WritePosteriors(const std::string& meanName, std::string_view label, char type, int kind,
                                        const std::string& se2Name, const std::string& varianceName) {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int k = CoefficientCount();
  // The code -1 covers unusable input and a failed or clashing mean variable; -2 and -3 mean that
  // the error or variance name is taken, and 2 that setting up the quadrature aborted.
  if (db == nullptr || spec.Quadrecords.empty() || GetTheta().GetRowCount() != k + 1) return -1;
  const double* beta = GetTheta().Data();
  const double sigma = GetTheta().At(k, 0);
  const double sigma2 = sigma * sigma;
  Matrix v;
  GetVarianceMatrix(v);
  // The matrix must cover all k coefficients, or the error output is set to the missing value.
  const bool haveVariance = v.GetRowCount() >= k && v.GetColumnCount() >= k;

  // The point likelihoods may have been dropped since the run.
  if (!db->FindMatchingQuadrature(spec)) {
    if (db->SetUpQuadrature(spec) != 0 || !db->GetLastError().empty()) {
      if (!db->GetLastError().empty()) {
        SetAbortStatus(db->GetLastError());
        db->ClearLastError();
      }
      if (GetAbortCode() != 0) {
        SetRunState(1);
        return 2;
      }
    }
  }
  // The names are checked against the database before the first variable is added, so a name
  // already in use leaves no partial set behind.
  if (db->FindVariable(meanName) >= 0) return -1;
  if (!se2Name.empty() && db->FindVariable(se2Name) >= 0) return -2;
  if (!varianceName.empty() && db->FindVariable(varianceName) >= 0) return -3;
  const int meanIndex = db->AddNewVariable(meanName, label, type, kind, true);
  if (meanIndex < 0) return -1;
  int varianceIndex = -1;
  int errorIndex = -1;
  // An empty name leaves the index at -1, which the writing step below reads as not requested.
  if (!varianceName.empty() && (varianceIndex = db->AddNewVariable(varianceName, label, type, kind, true)) < 0) return -1;
  if (!se2Name.empty() && (errorIndex = db->AddNewVariable(se2Name, label, type, kind, true)) < 0) return -1;

  const CQuadrecord& grid = spec.Quadrecords.front();
  const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
  const int points = grid.GetPoints();
  // The loop below reads one likelihood column per quadrature point, so a slot with fewer columns
  // is refused.
  if (slot == nullptr || slot->GetColumns().GetCount() < points) return -1;
  MmlKernel kernel(points, grid.GetMinimum(), grid.GetRange(), k);
  MmlWorkspace workspace(kernel);
  std::vector<double> x;
  std::vector<double> p(static_cast<std::size_t>(points));
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    if (!PassesSelection(r) || !ReadModelRow(r, x)) continue;
    bool missing = false;
    bool responses = false;
    for (int q = 0; q < points; ++q) {
      const double value = db->GetValue(r, slot->GetColumns()[q]);
      // Written as a negation so that a NaN counts as missing too.
      if (!(std::abs(value) < MmlKernel::kMissing)) missing = true;
      // A likelihood of exactly 1 at every point carries no information about the ability, so such
      // a record counts as having no responses.
      if (value != 1.0) responses = true;
      p[static_cast<std::size_t>(q)] = value;
    }
    if (missing) continue;
    double mu = 0.0;
    double quadratic = 0.0;
    for (int a = 0; a < k; ++a) {
      mu += x[static_cast<std::size_t>(a)] * beta[a];
      // Accumulates x'Vx, the sampling variance of mu. For x = (1, 2) and V with diagonal (0.04,
      // 0.01) and zeros elsewhere it is 0.04 + 4 * 0.01 = 0.08.
      if (haveVariance)
        for (int b = 0; b < k; ++b) quadratic += x[static_cast<std::size_t>(a)] * v.At(a, b) * x[static_cast<std::size_t>(b)];
    }
    // Without responses the posterior is the regression's own distribution, with mean mu and
    // variance sigma², so these values stand unless the kernel replaces them.
    double mean = mu;
    double variance = sigma2;
    double error = haveVariance ? quadratic : MmlKernel::kMissing;
    if (responses) {
      const MmlPosterior post = kernel.Posterior(x.data(), p.data(), beta, sigma, workspace);
      // No posterior (every point likelihood 0): the record keeps its missing values.
      if (post.mean == MmlKernel::kMissing || post.variance == MmlKernel::kMissing) continue;
      mean = post.mean;
      variance = post.variance;
      if (haveVariance) {
        const double shrink = variance / (variance + sigma2);
        error = 3.0 * shrink * shrink * quadratic;
      }
    }
    db->SetValue(r, meanIndex, mean);
    if (varianceIndex >= 0) db->SetValue(r, varianceIndex, variance);
    if (errorIndex >= 0) db->SetValue(r, errorIndex, error);
  }
  return 0;
}

}  // namespace qv
