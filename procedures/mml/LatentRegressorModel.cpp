/*
 * Drives the joint fit of an outcome equation and an ability equation, leaving the likelihood and
 * score of one record to EvaluateRecord in a derived class. InitEstimation checks the
 * specification and fixes the quadrature points; SetStartValues or BeginIteration then lays the
 * gathered rows out as arrays, once per run. EvaluateRow cuts one record's slices from these
 * arrays and serves both the chunked passes and the calls for the current row. With k = XLength(),
 * index arithmetic fixes the parameter places throughout: b at 0, c at k, λ at 2k, s_t at 2k + 1
 * and s_e, if present, at 2k + 2.
 */
#include "procedures/mml/LatentRegressorModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NormalDistribution.h"
#include "procedures/common/RegressionRow.h"
#include "procedures/design/LeastSquaresModel.h"

namespace qv {

namespace texts = latentregressor_texts;

namespace {

// printf-style text with its values already formatted, so no value is read as a format.
std::string FormatText(const char* format, const std::string& a, const std::string& b = {}) {
  // The first call only measures. The buffer gets one byte more for the terminator, which the last
  // resize drops again. A negative size, snprintf's error result, ends as an empty string.
  const int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
  std::string out(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, a.c_str(), b.c_str());
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  return out;
}

// False for NaN, for both infinities and for DBL_MAX itself, because the comparison is strict.
inline bool IsValue(double v) { return std::abs(v) < DBL_MAX; }

}  // namespace

// The status block is kept as a pointer because EvaluateRecords, a const method, posts its
// failures through it.
LatentRegressorModel::LatentRegressorModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : StatModel(std::move(spec), status), statusBlock_(&GetStatusBlock()) {
  SetAdjustedWald(true);
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kWaldTestCommand, texts::kWaldTest);
}

LatentRegressorModel::~LatentRegressorModel() = default;

bool LatentRegressorModel::HasConstant() const { return GetModelSpec()->NoConstant == 0; }

// The outcome is listed too but takes no place in the row: an outcome and three covariates give 3,
// or 4 with a constant. An empty list counts as no covariates, not as -1.
int LatentRegressorModel::XLength() const {
  const int listed = GetModelSpec()->ModelVariables.GetCount();
  return std::max(listed - 1, 0) + (HasConstant() ? 1 : 0);
}

void LatentRegressorModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x8B;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0x0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0x0;
  launch.ByList = 0xA3;
  launch.ByCaption = std::string(texts::kByCaption);
  launch.ReplicateList = 0x0;
  launch.TooFewCasesChoice = 0x0;
}

// TermCount is the length of the whole parameter vector, while ParameterCount counts only b and λ.
// With a constant and two covariates k is 3, so ParameterCount is 4 and TermCount 8, or 9 with a
// residual standard deviation.
void LatentRegressorModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  const int k = XLength();
  spec.ParameterCount = static_cast<std::int16_t>(k + 1);
  spec.TermCount = 2 * k + 2 + (HasResidualSd() ? 1 : 0);
}

std::string LatentRegressorModel::NewParameterLabel(int i) {
  const int k = XLength();
  std::string label;
  if (i >= 0 && i < 2 * k) {
    // b and c belong to the same model row, so an index into c is folded back onto b. With a
    // constant and two covariates (k = 3), i = 4 gives j = 1, then 0 after the constant, and so
    // listed variable 1, the first covariate.
    int j = i < k ? i : i - k;
    if (HasConstant()) {
      if (j == 0) return std::string(texts::kConstant);
      --j;
    }
    const ModelSpec& spec = *GetModelSpec();
    const int listed = j + 1;  // the outcome comes first
    const CEADDatabase* db = spec.GetDatabase();
    // Without a database, or with an index past the listed variables, the base's label is used.
    if (db == nullptr || listed >= spec.ModelVariables.GetCount()) return StatModel::NewParameterLabel(i);
    label = db->GetVariableDisplayName(spec.ModelVariables[listed]);
  } else if (i == 2 * k) {
    label = texts::kLatentTrait;
  } else if (i == 2 * k + 1) {
    label = texts::kSdLatentTrait;
  } else if (i == 2 * k + 2 && HasResidualSd()) {
    label = texts::kSdResidual;
  } else {
    return StatModel::NewParameterLabel(i);
  }
  if (label.size() > 255) label.resize(255);
  return label;
}

std::string LatentRegressorModel::FormatSubtestName() const {
  const SubtestLabel subtest = GetModelSpec()->FirstSubtest();
  return FormatText(texts::kSubtestName, subtest.test, subtest.subtest);
}

std::int16_t LatentRegressorModel::InitEstimation() {
  // The flag is reset together with the arrays: if it stayed true, a second run would skip
  // BuildPassArrays and index emptied vectors.
  outcomes_.clear();
  passX_.clear();
  logPoints_.clear();
  points_.clear();
  passArraysBuilt_ = false;
  const std::int16_t rc = StatModel::InitEstimation();
  if (rc != 0) return rc;
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const CQuadrecord* slot = db != nullptr ? db->GetQuadratureSlot(db->GetCurrentSlot(0)) : nullptr;
  // The order of the tests matters: front() may be called only on a list that is not empty, and
  // slot is read only after its null test. A single point or a range of 0 is refused, and the slot
  // needs at least one column for each point.
  const bool usable = !spec.Quadrecords.empty() && spec.ModelVariables.GetCount() >= 1 && slot != nullptr &&
                      spec.Quadrecords.front().GetPoints() >= 2 && spec.Quadrecords.front().GetRange() > 0.0 &&
                      slot->GetColumns().GetCount() >= spec.Quadrecords.front().GetPoints();
  if (!usable) {
    SetStatus(texts::kNeedsSubtest, 1);
    return kSetUpFailedCode;
  }
  const CQuadrecord& grid = spec.Quadrecords.front();
  Matrix points(grid.GetPoints(), 1);
  FillQuadraturePoints(points, grid.GetMinimum(), grid.GetRange());
  // The length of points_ serves as the point count q in all later indexing, so it must match the
  // number of point columns at the head of each gathered row.
  points_.assign(points.Data(), points.Data() + grid.GetPoints());
  const auto n = static_cast<std::size_t>(GetParameterCount());
  // Sized for every parameter because EvaluateRecord writes a full score even when the caller
  // wants only the log likelihood.
  rowGradient_.assign(n, 0.0);
  return 0;
}

// BuildPassArrays reads the gathered rows by position, so a change to the column order here has to
// be matched there.
void LatentRegressorModel::GatherColumns(std::vector<int>& columns) const {
  columns.clear();
  if (const ModelSpec* spec = GetModelSpec(); spec != nullptr) GatherPointAndModelColumns(*spec, columns);
}

// The gathered rows hold the point columns, then y and the covariates; each record's
// outcome, model row (1.0 first with a constant) and log point likelihoods are laid out
// contiguously once per run. A value that cannot be used becomes NaN, which the record's
// evaluation refuses.
void LatentRegressorModel::BuildPassArrays() {
  const GatheredRecords& g = Gathered();
  const auto rows = static_cast<std::size_t>(g.rowCount);
  const auto q = points_.size();
  const auto k = static_cast<std::size_t>(XLength());
  const bool constant = HasConstant();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  outcomes_.assign(rows, 0.0);
  passX_.assign(rows * k, 0.0);
  logPoints_.assign(rows * q, 0.0);
  // The constant fills a place in x but has no gathered column. With 5 points and k = 3 including
  // the constant, a row needs 5 + 1 + 2 = 8 columns.
  const auto needed = q + 1 + (k - (constant ? 1 : 0));
  for (std::size_t r = 0; r < rows; ++r) {
    const double* row = g.Row(static_cast<std::int64_t>(r));
    // A row that is too narrow is not read at all; its NaN outcome alone marks the record.
    if (static_cast<std::size_t>(g.columnCount) < needed) {
      outcomes_[r] = nan;
      continue;
    }
    double* lp = logPoints_.data() + r * q;
    for (std::size_t i = 0; i < q; ++i) {
      const double l = row[i];
      // A likelihood of exactly 0 is a legitimate value and becomes minus infinity, the logarithm
      // of a term that adds nothing. Negative, infinite or NaN input becomes NaN instead. The
      // negated comparison is what catches NaN.
      lp[i] = !(l >= 0.0) || !IsValue(l) ? nan : (l > 0.0 ? std::log(l) : -std::numeric_limits<double>::infinity());
    }
    const double y = row[q];
    outcomes_[r] = IsValue(y) ? OutcomeValue(y) : nan;
    double* x = passX_.data() + r * k;
    std::size_t j = 0;
    if (constant) x[j++] = 1.0;
    // j counts places in the model row and v counts covariates. With a constant j runs one ahead,
    // so x[1] comes from row[q + 1].
    for (std::size_t v = 0; j < k; ++v, ++j) {
      const double value = row[q + 1 + v];
      x[j] = IsValue(value) ? value : nan;
    }
  }
  passArraysBuilt_ = true;
}

void LatentRegressorModel::SetStartValues() {
  if (!passArraysBuilt_) BuildPassArrays();
  const ModelSpec& spec = *GetModelSpec();
  const int n = GetParameterCount();
  Matrix& theta = Theta();
  // Given values are taken in parameter order and are not checked here; BeginIteration later
  // reflects a negative standard deviation and refuses values that are not finite.
  if (spec.GivesEveryStartValue(n)) {
    for (int j = 0; j < n; ++j) theta.At(j, 0) = spec.StartValues[static_cast<std::size_t>(j)];
    return;
  }
  LeastSquaresStart();
}

// y on the model row and the subtest's latent point estimate, unweighted: its
// coefficients start b and λ, its root mean square error s_e; s_t starts at 1 and c at 0.
// Without a point estimate, or when the fit fails, the coefficients start at 0 and the
// standard deviations at 1.
void LatentRegressorModel::LeastSquaresStart() {
  const ModelSpec& spec = *GetModelSpec();
  const int k = XLength();
  Matrix& theta = Theta();
  // The fallback values are written first, so each early return below leaves a complete set of
  // start values.
  theta.SetAll(0.0);
  theta.At(2 * k + 1, 0) = 1.0;
  if (HasResidualSd()) theta.At(2 * k + 2, 0) = 1.0;
  const int latent = spec.FindLatentVariable();
  if (latent < 0) return;
  auto temp = std::make_unique<ModelSpec>(spec.GetDatabase());
  temp->ValidMarks = spec.ValidMarks;
  temp->FilterMarks = spec.FilterMarks;
  temp->NoConstant = spec.NoConstant;
  // The latent estimate is added after the outcome and the covariates, so the fit returns b at 0
  // to k - 1 and λ at k.
  for (int v = 0; v < spec.ModelVariables.GetCount(); ++v) temp->ModelVariables.Add(spec.ModelVariables[v]);
  temp->ModelVariables.Add(latent);
  temp->ParameterCount = static_cast<std::int16_t>(k + 2);
  temp->TermCount = k + 1;
  LeastSquaresModel fit(std::move(temp));
  fit.SetThreadCount(GetThreadCount());
  if (fit.Run() != 0 || fit.IsFailed() || fit.GetTheta().GetRowCount() < k + 1) return;
  // All coefficients are checked before the first is copied, so theta never mixes fitted values
  // with fallback ones.
  for (int j = 0; j <= k; ++j)
    if (!std::isfinite(fit.GetTheta().At(j, 0))) return;
  for (int j = 0; j < k; ++j) theta.At(j, 0) = fit.GetTheta().At(j, 0);
  theta.At(2 * k, 0) = fit.GetTheta().At(k, 0);
  if (HasResidualSd()) {
    fit.ComputeMeanSquareError();
    const double se = std::sqrt(fit.GetMeanSquareError());
    // A perfect fit has an error of 0, which BeginIteration would refuse as a standard deviation,
    // so the start of 1 stays.
    if (std::isfinite(se) && se > 0.0) theta.At(2 * k + 2, 0) = se;
  }
}

std::int16_t LatentRegressorModel::BeginIteration() {
  // EvaluateRow indexes the arrays without building or checking them, so they must exist before a
  // pass starts.
  if (!passArraysBuilt_) BuildPassArrays();
  Matrix& theta = Theta();
  const int k = XLength();
  const int n = GetParameterCount();
  for (int j = 0; j <= 2 * k; ++j) {
    if (!std::isfinite(theta.At(j, 0))) {
      SetStatus(texts::kCoefficientNotFinite, 1);
      return kCoefficientNotFiniteCode;
    }
  }
  // The likelihood depends on the standard deviations through their squares: a step that
  // leaves one negative is reflected.
  for (int j = 2 * k + 1; j < n; ++j) {
    const double sd = std::abs(theta.At(j, 0));
    // The squares are tested, since a usable deviation may still have an unusable square: 1e-160
    // squares to 1e-320, below DBL_MIN, and 1e200 overflows. The negated comparison also refuses
    // NaN.
    if (!(sd * sd >= DBL_MIN) || !std::isfinite(sd * sd)) {
      SetStatus(texts::kSdNotPositive, 1);
      return kSdNotPositiveCode;
    }
    theta.At(j, 0) = sd;
  }
  return 0;
}

// Record r owns k values from r * k in passX_ and q values from r * q in logPoints_; for k = 3 and
// q = 5, record 2 starts at 6 and 10. Results go only to the caller's buffers, so threads can
// share this method if each brings its own g and scratch.
std::int16_t LatentRegressorModel::EvaluateRow(std::int64_t r, double& logL, double* g, Scratch& scratch) const {
  const auto ur = static_cast<std::size_t>(r);
  const auto q = points_.size();
  const int k = XLength();
  return EvaluateRecord(outcomes_[ur], passX_.data() + ur * static_cast<std::size_t>(k), k,
                        logPoints_.data() + ur * q, points_.data(), static_cast<int>(q), GetTheta().Data(), logL, g,
                        scratch);
}

std::int16_t LatentRegressorModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  const auto n = static_cast<std::size_t>(GetParameterCount());
  // The score, the information and the scratch are local to the call, so chunks running at the
  // same time do not share them.
  std::vector<double> g(n, 0.0);
  // The record's information in the iteration passes: the outer product g g' of its
  // score, as the base's Hessian gives it (only the upper triangle is read).
  const bool iteration = sums.kind == PassKind::kIteration;
  std::vector<double> h(iteration ? n * n : 0, 0.0);
  double* information = iteration ? h.data() : nullptr;
  Scratch scratch;
  const GatheredRecords& gathered = Gathered();
  for (std::int64_t r = first; r < last; ++r) {
    double logL = 0.0;
    const std::int16_t rc = EvaluateRow(r, logL, g.data(), scratch);
    // The first unusable record ends the chunk, and sums then holds only the records before it.
    if (rc != 0) {
      // The status block is safe from any thread.
      statusBlock_->SetStatus(texts::kRecordNotUsable, 1);
      return rc;
    }
    if (iteration) {
      // h is overwritten for each record, not summed, and carries no weight; the weight is passed
      // separately below. A score of (2, -1) gives 4 and -2 in the first row and 1 at the end of
      // the second, while the lower entry stays 0.
      for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a; b < n; ++b) h[a * n + b] = g[a] * g[b];
    }
    const std::int16_t added =
        AccumulateRecordLog(sums, logL, gathered.weight[static_cast<std::size_t>(r)], g.data(), information);
    if (added != 0) return added;
  }
  return 0;
}

std::int16_t LatentRegressorModel::RecordLogLikelihood(double& logLikelihood) {
  // Uses the member buffers rowGradient_ and scratch_, so unlike EvaluateRecords it must not run
  // on several threads at once.
  const std::int16_t rc = EvaluateRow(CurrentRow(), logLikelihood, rowGradient_.data(), scratch_);
  if (rc != 0) SetStatus(texts::kRecordNotUsable, 1);
  return rc;
}

std::int16_t LatentRegressorModel::Gradient(Matrix& g) {
  double logL = 0.0;
  // The record is evaluated afresh instead of reusing the score left by RecordLogLikelihood, so
  // neither call depends on the other having come first.
  const std::int16_t rc = EvaluateRow(CurrentRow(), logL, rowGradient_.data(), scratch_);
  if (rc != 0) return rc;
  for (int j = 0; j < GetParameterCount(); ++j) g.At(j, 0) = rowGradient_[static_cast<std::size_t>(j)];
  return 0;
}

Table& LatentRegressorModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetColumn(0).SetKind(3);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  table.GetRow(0).SetKind(1);
  WriteRunReport(table, 1);
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const std::string outcome =
      db != nullptr && spec.ModelVariables.GetCount() >= 1 ? db->GetVariableDisplayName(spec.ModelVariables[0]) : "";
  table.GetRow(2).SetKind(2);
  table.GetRow(2).GetCell(0)->SetText(FormatText(texts::kDependentVariable, outcome));
  TableRow& header = table.GetRow(3);
  header.SetKind(3);
  header.GetCell(0)->SetText(texts::kParameterName);
  header.GetCell(1)->SetText(texts::kEstimate);
  header.GetCell(2)->SetText(texts::kStandardError);
  header.GetCell(3)->SetText(texts::kTStatistic);
  header.GetCell(4)->SetText(texts::kPValue);

  const Matrix& theta = GetTheta();
  const int n = theta.GetRowCount();
  const int k = XLength();
  // If the estimates do not have the model's length, the table ends after its column headings,
  // since the indices below would not fit.
  if (n != GetParameterCount() || n < 2 * k + 2) return table;
  Matrix variance;
  GetVarianceMatrix(variance);
  const double df = GetDegreesOfFreedom();
  int row = 4;
  // Each call fills the next row, so the order of the calls is the order of the table. An estimate
  // of 1.5 with a standard error of 0.5 gives t = 3, and doubling the tail makes the p value
  // two-sided. A parameter outside the variance matrix gets a NaN error, which carries on into t.
  auto line = [&](const std::string& label, int j, bool marked) {
    TableRow& r = table.GetRow(row++);
    const double se = j < variance.GetRowCount() && j < variance.GetColumnCount()
                          ? std::sqrt(variance.At(j, j))
                          : std::numeric_limits<double>::quiet_NaN();
    const double t = theta.At(j, 0) / se;
    r.GetCell(0)->SetText(label);
    r.GetCell(1)->SetDouble(theta.At(j, 0));
    if (marked) r.GetCell(1)->SetEstimateIndex(true, j);
    r.GetCell(2)->SetDouble(se);
    r.GetCell(3)->SetDouble(t);
    r.GetCell(4)->SetDouble(2.0 * TailT(t, df));
  };
  for (int j = 0; j < k; ++j) line(NewParameterLabel(j), j, true);
  line(FormatSubtestName(), 2 * k, true);
  // s_e is the last parameter but is printed here, because it closes the outcome equation; c and
  // s_t follow under their own heading.
  if (HasResidualSd()) line(std::string(texts::kRootMse), 2 * k + 2, false);
  const std::string subtest =
      spec.Quadrecords.empty() || db == nullptr
          ? std::string()
          : FormatText(texts::kAbilityEquation, db->GetTestName(spec.Quadrecords.front().GetTestId()),
                       db->GetSubtestName(spec.Quadrecords.front().GetTestId(),
                                          spec.Quadrecords.front().GetSubtestId()));
  TableRow& heading = table.GetRow(row++);
  heading.SetKind(3);
  heading.GetCell(0)->SetText(subtest);
  // The index k + j selects c, while NewParameterLabel gives it the same name as b at j, so only
  // the heading tells the two blocks apart.
  for (int j = 0; j < k; ++j) line(NewParameterLabel(k + j), k + j, true);
  line(std::string(texts::kRootMse), 2 * k + 1, false);
  return table;
}

}  // namespace qv
