/*
 * Builds one composite result from several subtests by estimating each subtest with an inner
 * procedure, estimating a residual correlation for each pair, and combining the two with the
 * composite weights. Run drives everything: it clears old state, marks the valid records, then
 * lets the pair walk choose which components and correlation come next. The inner results collect
 * in shared members (component estimates, their variance matrices and the residual matrix), which
 * Combine turns into θ and its variance matrix. The tables, tests and simulation output only read
 * those members, so they need a completed run. Subclasses supply the inner procedures, and the
 * free functions in the composite namespace hold the walk, text and table code.
 */
#include "procedures/composite/MmlCompositeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/mml/MmlCorrelationModel.h"
#include "procedures/mml/MmlMeansModel.h"

namespace qv {

namespace texts = mmlcomposite_texts;

namespace composite {

// Moves to the next pair by changing row and column in place; turn stays equal to row + 1, the
// lowest column of the current row. With n = 4 the visits are (0,1), (0,2), (0,3), (1,3), (1,2),
// (2,3), and the next call returns -1. Consecutive pairs share a component, even where the row
// changes.
int PairWalk::Next(int n, bool firstDone) {
  // A single component has no pair, so the position stays at (0, 0) and only firstDone ends the
  // walk.
  if (n <= 1) return firstDone ? -1 : 99;
  if (row % 2 == 0) {
    if (column < n - 1) {
      ++column;
    } else {
      // The column stays at n - 1, so the odd row that follows starts at its far end and runs
      // backwards.
      ++row;
      ++turn;
    }
  } else {
    if (column > turn) {
      --column;
    } else {
      // The backward row ended at column row + 1. Both indices go up together, so the next even
      // row again starts just right of the diagonal: (1,2) is followed by (2,3).
      ++column;
      ++row;
      ++turn;
    }
  }
  // The walk is over once row and column have both reached n - 1, a position on or past the
  // diagonal that is never visited.
  return (column < n - 1 || row < n - 1) ? 99 : -1;
}

// Formats in two passes: the first snprintf only measures, the second writes into a buffer with
// room for the terminator, which the final resize cuts off. The views are copied first because %s
// needs null-terminated text. A form with fewer than three %s ignores the remaining arguments, and
// a formatting error (negative size) gives an empty string.
std::string FormatText(const char* form, std::string_view a, std::string_view b, std::string_view c) {
  const std::string sa(a), sb(b), sc(c);
  const int size = std::snprintf(nullptr, 0, form, sa.c_str(), sb.c_str(), sc.c_str());
  std::string out(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), form, sa.c_str(), sb.c_str(), sc.c_str());
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  return out;
}

std::string Caption(CEADDatabase* db, int testId, int subtestId) {
  if (db == nullptr) return {};
  return FormatText(texts::kCaption, db->GetTestName(testId), db->GetSubtestName(testId, subtestId));
}

// Splits the text at newlines and passes each line on without its prefix. A last line without a
// newline is still taken, and empty lines are skipped.
void CopyWarnings(qvBaseModel& to, const std::string& warnings) {
  std::size_t at = 0;
  while (at < warnings.size()) {
    std::size_t end = warnings.find('\n', at);
    if (end == std::string::npos) end = warnings.size();
    std::string_view line(warnings.data() + at, end - at);
    if (line.substr(0, procedure_messages::kWarningPrefix.size()) == procedure_messages::kWarningPrefix)
      line.remove_prefix(procedure_messages::kWarningPrefix.size());
    if (!line.empty()) to.AddWarning(line);
    at = end + 1;
  }
}

void WriteCorrelationTable(StatModel& model, Table& table, std::string_view heading, const Matrix& r, int n,
                           const CaptionOf& caption) {
  table.Reset();
  table.SetKind(5);
  table.GetColumn(0).SetKind(3);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(model.GetTitle());
  table.GetRow(1).SetKind(1);
  table.GetRow(1).GetCell(0)->SetText(heading);
  model.WriteRunReport(table, 2);
  TableRow& header = table.GetRow(3);
  header.SetKind(3);
  header.GetCell(0)->SetText(texts::kCorrelationHeading);
  for (int k = 0; k < n; ++k) header.GetCell(k + 1)->SetText(caption(k));
  // Bounded by the rows of r as well as by n, so a matrix smaller than n leaves the remaining rows
  // out instead of being read past its end.
  for (int j = 0; j < n && j < r.GetRowCount(); ++j) {
    TableRow& line = table.GetRow(4 + j);
    line.GetCell(0)->SetText(caption(j));
    for (int k = 0; k < n; ++k) line.GetCell(k + 1)->SetDouble(r.At(k, j));
  }
}

// Writes pairs of value and standard error: p pairs for the composite, then p pairs for each
// component. The order and number must stay in step with WriteMissingEstimates and
// WriteEstimatesTable.
void WriteEstimates(std::ostream& out, const Matrix& theta, const Matrix* variance, const Matrix& b,
                    const std::vector<Matrix>& v) {
  const double missing = statmodel_messages::kMissingEstimate;
  // Infinite, NaN and missing values all become the one printable marker. This also catches the
  // NaN that sqrt gives for a negative variance.
  auto put = [&out, missing](double x) {
    out << FormatDouble(statmodel_messages::kEstimateField, std::isfinite(x) && x != kMissing ? x : missing) << ' ';
  };
  const int p = theta.GetRowCount();
  for (int i = 0; i < p; ++i) {
    put(theta.At(i, 0));
    put(variance != nullptr && i < variance->GetRowCount() ? std::sqrt(variance->At(i, i)) : missing);
  }
  for (int k = 0; k < b.GetRowCount(); ++k) {
    const Matrix& vk = v[static_cast<std::size_t>(k)];
    for (int i = 0; i < p; ++i) {
      // p counts the composite's parameters. A component with fewer estimates is padded with the
      // marker, so each component keeps the same number of columns.
      put(i < b.GetColumnCount() ? b.At(k, i) : missing);
      put(i < vk.GetRowCount() ? std::sqrt(vk.At(i, i)) : missing);
    }
  }
}

void WriteMissingEstimates(std::ostream& out, int p, int n) {
  const std::string missing = FormatDouble(statmodel_messages::kEstimateField, statmodel_messages::kMissingEstimate);
  // Two values per composite parameter and two per parameter of each component: p = 3 and n = 2
  // give 6 + 12 = 18, the count WriteEstimates produces for two components.
  for (int i = 0; i < 2 * p + 2 * n * p; ++i) out << missing << ' ';
}

// Labels start at row 2, and row advances by one for each value, in the order WriteEstimates
// writes them.
void WriteEstimatesTable(StatModel& model, Table& table, int p, int n, const CaptionOf& caption) {
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(model.GetTitle());
  table.GetRow(0).SetKind(3);
  model.WriteRunReport(table, 1);
  table.GetRow(1).SetKind(2);
  int row = 2;
  for (int i = 0; i < p; ++i) {
    const std::string name = model.GetParameterName(i);
    table.GetRow(row++).GetCell(0)->SetText(name);
    table.GetRow(row++).GetCell(0)->SetText(FormatText(statmodel_messages::kStdErrLabel, name));
  }
  for (int k = 0; k < n; ++k) {
    const std::string text = caption(k);
    for (int i = 0; i < p; ++i) {
      // The last parameter of a component is labelled as its root MSE, while the composite block
      // above uses the model's own name for it.
      const std::string label = i == p - 1 ? std::string(texts::kRootMse) : model.GetParameterName(i);
      table.GetRow(row++).GetCell(0)->SetText(FormatText(texts::kComponentEstimate, text, label));
      table.GetRow(row++).GetCell(0)->SetText(FormatText(texts::kComponentStdErr, text, label));
    }
  }
}

CQuadrecord CopyGrid(const CQuadrecord& from) {
  CQuadrecord q;
  q.SetGrid(from.GetPoints(), from.GetMinimum(), from.GetRange());
  q.SetTestId(from.GetTestId());
  q.SetSubtestId(from.GetSubtestId());
  return q;
}

// Replaces only the first "%d" by plain text substitution, so "~pstM%d" with k = 2 gives "~pstM2".
// A base without the marker comes back unchanged.
std::string NumberedName(std::string_view base, int k) {
  std::string out(base);
  const std::size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(k));
  return out;
}

bool Known(double x) { return std::isfinite(x) && x != kMissing; }

void FillLaunch(ParamInputSpec& launch, int constantOption, int tooFewCasesChoice) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x95;
  launch.DesignLists = 0x1;
  launch.ConstantOption = constantOption;
  launch.CutScores = 0x0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0x0;
  launch.ByList = 0x0;
  launch.ReplicateList = 0x0;
  launch.TooFewCasesChoice = tooFewCasesChoice;
}

}  // namespace composite

namespace {

// Hands the residual matrix to CombineCovariance as a correlation source. The last two arguments
// are ignored, so a pair k, l has the same correlation whatever they are. It keeps a reference, so
// the matrix must outlive it; Combine uses it only as a temporary.
class MatrixCorrelations : public composite::CorrelationSource {
 public:
  explicit MatrixCorrelations(const Matrix& r) : r_(r) {}
  double Correlation(int k, int l, int, int) const override { return r_.At(k, l); }

 private:
  const Matrix& r_;
};

}  // namespace

MmlCompositeModel::MmlCompositeModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors, RunStatusBlock* status,
                                     std::int16_t typeCode, std::string_view longName, std::string_view shortName)
    : StatModel(std::move(spec), status), computePosteriors_(computePosteriors) {
  // Starts as converged; RunComponent and EstimateCorrelation can only turn this off during a run.
  SetConverged(1);
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = typeCode;
    s->SetLongName(longName);
    s->SetShortName(shortName);
  }
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kCorrelationsCommand, texts::kCorrelations);
  AddCommand(texts::kComponentResultsCommand, texts::kComponentResults);
}

MmlCompositeModel::~MmlCompositeModel() {
  try {
    // Covers runs that returned before Run's own cleanup. During destruction the virtual call
    // resolves to this class's version, not to a subclass override.
    DropPosteriorVariables();
  } catch (...) {
    // A destructor never throws; the variables are temporary anyway.
  }
}

// Needs componentCount_ set and a non-null specification. The components' results are filled in
// later, one at a time, as Run proceeds.
std::int16_t MmlCompositeModel::InitCompositeState(int p) {
  ModelSpec& spec = *GetModelSpec();
  const int n = componentCount_;
  componentDone_.assign(static_cast<std::size_t>(n), 0);
  residualMatrix_ = Matrix(n, n);
  // The marker stays in place for a pair whose correlation fails, which is how later steps
  // recognise it.
  residualMatrix_.SetAll(composite::kNotEstimated);
  componentEstimates_ = Matrix(n, p);
  componentVariances_.assign(static_cast<std::size_t>(n), Matrix());

  std::vector<double> weights, scales, locations;
  for (const CQuadrecord& q : spec.Quadrecords) {
    // Starts from the identity scale, so a value the lookup does not set counts as scale 1 or
    // location 0.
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
  // Without posteriors the name lists stay empty, so NamePosteriorVariables may only be called
  // when computePosteriors_ is set.
  const auto names = static_cast<std::size_t>(computePosteriors_ ? n : 0);
  posteriorMeanNames_.assign(names, std::string());
  posteriorVarianceNames_.assign(names, std::string());
  posteriorSe2Names_.assign(names, std::string());
  covarianceKnown_ = false;
  return 0;
}

// Also rewinds the walk, which InitCompositeState does not do; without this call a second run
// would continue from the end of the first. The posterior name lists are left alone, because they
// are needed to drop their variables.
void MmlCompositeModel::ClearCompositeState() {
  walk_.Reset();
  componentDone_.clear();
  residualMatrix_ = Matrix();
  componentEstimates_ = Matrix();
  compositeWeights_.clear();
  componentVariances_.clear();
  compositeScale_ = 1.0;
  compositeLocation_ = 0.0;
  componentCount_ = 0;
  covarianceKnown_ = false;
}

std::int16_t MmlCompositeModel::BeginIteration() {
  // Matters only for a single component: the loop in Run ends when componentDone_[0] is set. Run
  // does not set that mark itself, so EstimateComponent must.
  const bool firstDone = !componentDone_.empty() && componentDone_[0] != 0;
  return static_cast<std::int16_t>(walk_.Next(componentCount_, firstDone));
}

// A name may have been reserved without its variable being created, hence the lookup before each
// drop. The list is cleared in any case, so a repeated call does nothing.
void MmlCompositeModel::DropVariables(std::vector<std::string>& names) {
  const ModelSpec* spec = GetModelSpec();
  CEADDatabase* db = spec != nullptr ? spec->GetDatabase() : nullptr;
  if (db != nullptr)
    for (const std::string& name : names)
      if (!name.empty() && db->FindVariable(name) >= 0) db->DropVariable(name);
  names.clear();
}

void MmlCompositeModel::DropPosteriorVariables() {
  for (auto* list : {&posteriorMeanNames_, &posteriorVarianceNames_, &posteriorSe2Names_}) DropVariables(*list);
}

void MmlCompositeModel::NamePosteriorVariables(CEADDatabase& db, int k) {
  const auto at = static_cast<std::size_t>(k);
  posteriorMeanNames_[at] = db.MakeUniqueVariableName(composite::NumberedName(texts::kPosteriorMeanBase, k));
  posteriorVarianceNames_[at] = db.MakeUniqueVariableName(composite::NumberedName(texts::kPosteriorVarianceBase, k));
  posteriorSe2Names_[at] = db.MakeUniqueVariableName(composite::NumberedName(texts::kPosteriorErrorBase, k));
}

// Returns 0 on success and otherwise the code from Fail, Finish or an inner step. Exceptions from
// any step, including the inner procedures, end here as a failed run with their text as the
// message.
std::int16_t MmlCompositeModel::Run() {
  MarkRunStarted();
  try {
    ModelSpec* spec = GetModelSpec();
    if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    CEADDatabase* db = spec->GetDatabase();
    FreeEstimation();
    SetConverged(1);
    // The fixed lists of the combination hold at most 20 components: refused up front.
    const auto n = spec->Quadrecords.size();
    if (n == 0) return Fail(2, texts::kNoComponents);
    if (n > static_cast<std::size_t>(composite::kMaxComponents)) return Fail(2, texts::kTooManyComponents);
    // The components and the correlations take turns over the subtests' grids, more of
    // them than the database caches: each is computed once for the whole run.
    const QuadraturePin pin(*db, *spec);
    // The count is kept because EstimationReady receives it after initialisation.
    const std::int64_t count = db->MarkValidRecords(*spec, false);
    if (TakeDatabaseError(db)) return Finish(2);
    if (InitEstimation() != 0) {
      // The general message is used only if nothing more specific is known: a database error or an
      // abort status already set, such as the one InitCompositeState sets for unusable weights, is
      // kept.
      if (!TakeDatabaseError(db) && GetAbortCode() == 0) SetAbortStatus(mmlmeans_texts::kNoValidObservations);
      SetFailed(1);
      return Finish(2);
    }
    EstimationReady(count);
    while (BeginIteration() == 99) {
      if (GetAbortCode() != 0) return Finish(2);
      const int i = walk_.row;
      const int j = walk_.column;
      // A component is estimated when a pair first needs it, so both sides are ready before their
      // correlation. With three components, pair (0,1) estimates 1 and then 0, pair (0,2) adds 2,
      // and pair (1,2) finds both done.
      for (int k : {j, i}) {
        if (componentDone_[static_cast<std::size_t>(k)] != 0) continue;
        const std::int16_t r = EstimateComponent(k);
        // Returned as it is, because RunComponent has already called Finish for its failures.
        if (r != 0) return r;
      }
      // Equal indices occur only with a single component, which has no correlation to estimate.
      if (i == j) continue;
      if (GetAbortCode() != 0) return Finish(2);
      SetStatus(texts::kRunningCorrelation, 0);
      const std::int16_t r = EstimateCorrelation(j, i);
      if (r != 0) return r;
    }
    if (GetAbortCode() != 0) return Finish(2);
    SetStatus(texts::kPreparingResults, 0);
    // The order matters: CompleteCombination and BuildExtraResults work on the combined θ, and the
    // temporary posterior variables may be dropped only after the extra results have had their
    // chance to read them.
    Combine();
    CompleteCombination();
    BuildExtraResults();
    DropPosteriorVariables();
    SetStop(1);
    // Checked again because the combination or the extra results may have set an abort, which must
    // not end as success.
    if (GetAbortCode() != 0) return Finish(2);
    return Finish(0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

std::string MmlCompositeModel::ComponentCaption(int k) const {
  const ModelSpec& spec = *GetModelSpec();
  if (k < 0 || k >= static_cast<int>(spec.Quadrecords.size())) return {};
  const CQuadrecord& q = spec.Quadrecords[static_cast<std::size_t>(k)];
  return composite::Caption(spec.GetDatabase(), q.GetTestId(), q.GetSubtestId());
}

// Separates two endings: a component that fails, or returns non-zero with no abort set, ends the
// run with 1, while an abort ends it with 2. Warnings and design counts are taken only from a
// component that succeeded.
std::int16_t MmlCompositeModel::RunComponent(StatModel& component, int k) {
  Trace(texts::kDependentTrace, ComponentCaption(k));
  const std::int16_t r = component.Run();
  if (component.IsFailed() || (r != 0 && GetAbortCode() == 0)) {
    // Its message is the shared status; the composite cannot be formed without it.
    SetFailed(1);
    return Finish(1);
  }
  if (GetAbortCode() != 0) return Finish(2);
  const std::string warnings = component.GetWarnings();
  if (!warnings.empty()) composite::CopyWarnings(*this, warnings);
  if (!component.IsConverged()) SetConverged(0);
  // Keeps the largest design degrees of freedom and PSU count seen so far, each on its own, so the
  // result does not depend on the order of the components.
  SetDesignResults(std::max(GetDesignDf(), component.GetDesignDf()), std::max(GetPsuCount(), component.GetPsuCount()));
  return 0;
}

// Writes both triangles, so readers may index the pair in either order. The diagonal, reserved for
// residual variances, is not touched.
void MmlCompositeModel::StoreCorrelation(int j, int i, double rho) {
  residualMatrix_.At(j, i) = rho;
  residualMatrix_.At(i, j) = rho;
}

// Returns non-zero only for an abort of the composite. A failed correlation becomes a warning, and
// its pair keeps the not-estimated marker from InitCompositeState.
std::int16_t MmlCompositeModel::EstimateCorrelation(int j, int i) {
  // A status block of its own: a correlation that fails sets its abort flag, which on
  // the shared block would end the whole composite, and the composite goes on without it.
  RunStatusBlock own;
  std::unique_ptr<MmlCorrelationModel> correlation = MakePairCorrelation(j, i, &own);
  Trace(texts::kCorrelationTrace, ComponentCaption(j), ComponentCaption(i));
  const std::int16_t r = correlation->Run();
  // Reads the composite's own status, so a failure recorded in the separate block does not stop
  // the run here.
  if (GetAbortCode() != 0) return Finish(2);
  const std::string warnings = correlation->GetWarnings();
  if (!warnings.empty()) composite::CopyWarnings(*this, warnings);
  if (!correlation->IsConverged()) SetConverged(0);
  std::string reason;
  if (r == 0 && !correlation->IsFailed()) {
    // Reading or storing the correlation may throw; caught here, that costs only this pair instead
    // of reaching the handler in Run.
    try {
      StoreCorrelation(j, i, correlation->GetCorrelation(0));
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

// θ holds the m combined estimates followed by the composite residual variance at index m. With m
// = 2, θ is 3 by 1 and the variance matrix 3 by 3, with zeros in its last row and column because
// the covariance covers the first two only.
void MmlCompositeModel::Combine() {
  const int m = CombinedCount();
  Matrix& theta = Theta();
  Matrix& variance = Variance();
  theta.Resize(m + 1, 1);
  variance.Resize(m + 1, m + 1);
  variance.SetAll(0.0);
  const std::vector<double> estimates = composite::CombineEstimates(compositeWeights_, componentEstimates_, m);
  for (int a = 0; a < m; ++a) theta.At(a, 0) = estimates[static_cast<std::size_t>(a)];
  // Starts as missing, so θ never receives an uninitialised number if no variance can be formed.
  double residual = composite::kMissing;
  const composite::Outcome outcome = composite::CompositeResidualVariance(compositeWeights_, residualMatrix_, residual);
  theta.At(m, 0) = residual;
  // Only this outcome needs a warning here; a correlation that was not estimated has already been
  // reported by EstimateCorrelation.
  if (outcome == composite::Outcome::kNotPositive) AddWarning(texts::kResidualNotPositive);
  Matrix covariance;
  covarianceKnown_ = composite::CombineCovariance(compositeWeights_, componentVariances_, m,
                                                  MatrixCorrelations(residualMatrix_), covariance) ==
                     composite::Outcome::kOk;
  // Otherwise the matrix stays zero, and covarianceKnown_ tells WriteEstimates that these zeros
  // are not real variances.
  if (covarianceKnown_) {
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b) variance.At(a, b) = covariance.At(a, b);
  }
}

// --- Tables and outputs ----------------------------------------------------------------

Table& MmlCompositeModel::BuildCorrelationTable() {
  Table& table = StatModel::GetResultTable();
  composite::WriteCorrelationTable(*this, table, texts::kCorrelationTitle, residualMatrix_, componentCount_,
                                   [this](int k) { return ComponentCaption(k); });
  return table;
}

// The one result table is reset and reused, so a table returned earlier is overwritten by the next
// command.
Table& MmlCompositeModel::GetCommandResult(int id) {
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
    // Each call returns the next free row, which places the components one below the other.
    for (int k = 0; k < componentCount_; ++k) row = AppendComponentResults(k, row);
    return table;
  }
  return StatModel::GetCommandResult(id);
}

// Tests parameter firstIndex against an outside value given on the reporting scale. The variance
// matrix is on the unscaled θ, hence the factor s². For s = 50, a variance of 0.0004 and
// valueStdErr 0.75, the standard error is sqrt(1 + 0.5625) = 1.25; an estimate 2.5 above the value
// then gives t = 2.
void MmlCompositeModel::TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf,
                                         int kind) {
  Matrix v;
  GetVarianceMatrix(v);
  const int a = record.firstIndex;
  const double s = compositeScale_;
  const double estimate = ReportedEstimate(a);
  record.firstValue = estimate;
  record.secondValue = value;
  record.kind = kind;
  record.difference = estimate - value;
  record.standardError = std::sqrt(s * s * v.At(a, a) + valueStdErr * valueStdErr);
  // The outside value's degrees of freedom count only for kind 0.
  record.degreesOfFreedom = GetTestDegreesOfFreedom(a, a) + (kind == 0 ? valueDf : 0.0);
  record.statistic = record.difference / record.standardError;
  record.SetParameterName(1, NewParameterLabel(a));
  record.PValue();
}

// Tests two parameters of the same model, so their covariance is subtracted twice. For s = 10,
// variances 0.05 and 0.06 and covariance 0.01, the standard error is sqrt(11 - 2) = 3, and a
// difference of 6 gives t = 2.
void MmlCompositeModel::TestDifference(TestStatistic& record) {
  Matrix v;
  GetVarianceMatrix(v);
  const int a = record.firstIndex;
  const int b = record.secondIndex;
  const double s = compositeScale_;
  record.firstValue = ReportedEstimate(a);
  record.secondValue = ReportedEstimate(b);
  record.difference = record.firstValue - record.secondValue;
  record.standardError = std::sqrt(s * s * (v.At(a, a) + v.At(b, b)) - 2.0 * s * s * v.At(a, b));
  record.degreesOfFreedom = GetTestDegreesOfFreedom(a, b);
  record.statistic = record.difference / record.standardError;
  // Doubles one tail of the t distribution for a two-sided test.
  record.pValue = 2.0 * TailT(record.statistic, record.degreesOfFreedom);
  record.SetParameterName(1, NewParameterLabel(a));
  record.SetParameterName(2, NewParameterLabel(b));
}

void MmlCompositeModel::WriteEstimates(std::ostream& out) {
  // A null variance makes the composite standard errors print as missing; the components' own
  // standard errors are still written.
  composite::WriteEstimates(out, GetTheta(), covarianceKnown_ ? &Variance() : nullptr, componentEstimates_,
                            componentVariances_);
}

void MmlCompositeModel::WriteMissingEstimates(std::ostream& out) {
  composite::WriteMissingEstimates(out, GetParameterCount(), componentCount_);
}

Table& MmlCompositeModel::BuildEstimatesTable() {
  Table& table = StatModel::GetResultTable();
  composite::WriteEstimatesTable(*this, table, GetParameterCount(), componentCount_,
                                 [this](int k) { return ComponentCaption(k); });
  return table;
}

}  // namespace qv
