/*
 * Fits a regression of a latent variable by marginal maximum likelihood, with each record's latent
 * distribution given as likelihoods at fixed quadrature points. InitEstimation sizes a kernel to
 * the points and model variables, BeginIteration lays the gathered rows out for it and checks σ,
 * and the record methods or EvaluateRecords turn those arrays into ln L and gradients.
 * OptimizationStep then moves θ, which holds the coefficients first and σ last; nearly every
 * method relies on that order. Afterwards the same θ feeds the result table, the posteriors and
 * the plausible values.
 */
#include "estimation/run/MmlModel.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <span>
#include <string>

#include "data/database/EADDatabase.h"
#include "numerics/NormalDistribution.h"
#include "numerics/NumberFormat.h"
#include "numerics/Random.h"

namespace qv {

namespace msg = mmlmodel_messages;

namespace {

// printf-style text with its values already formatted, so no value is read as a format.
std::string Format2(const char* format, const std::string& a, const std::string& b) {
  // The first call has no buffer and just measures the text. The extra character holds the
  // terminator snprintf writes, and resize drops it again; a negative size from a failed call ends
  // as an empty string.
  const int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
  std::string out(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, a.c_str(), b.c_str());
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  return out;
}

std::string FormatLabel(const std::string& label, int i) {
  const int size = std::snprintf(nullptr, 0, msg::kPlausibleLabel, label.c_str(), i);
  std::string out(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), msg::kPlausibleLabel, label.c_str(), i);
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  return out;
}

// The database's quadrature record serving the first latent dimension, or null.
const CQuadrecord* CurrentQuadrature(const ModelSpec* spec) {
  // Null also covers a missing model or database, so callers test one pointer instead of three
  // conditions.
  if (spec == nullptr || spec->GetDatabase() == nullptr) return nullptr;
  CEADDatabase* db = spec->GetDatabase();
  return db->GetQuadratureSlot(db->GetCurrentSlot(0));
}

}  // namespace

// The status block's address is kept so that const methods such as StatusCode can still report a
// message.
MmlModel::MmlModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : StatModel(std::move(spec), status), statusBlock_(&GetStatusBlock()) {
  AddCommand(mmlmodel_commands::kPredictedValue, msg::kCommandPredicted);
  AddCommand(mmlmodel_commands::kPosteriors, msg::kCommandPosteriors);
  AddCommand(mmlmodel_commands::kTTests, msg::kCommandTTests);
  AddCommand(mmlmodel_commands::kPlausibleValues, msg::kCommandPlausibleValues);
}

MmlModel::~MmlModel() = default;

int MmlModel::ModelVariableCount() const {
  const ModelSpec* spec = GetModelSpec();
  return spec != nullptr ? spec->ModelVariables.GetCount() : 0;
}

// Together with ModelVariableCount this fixes the length of a model row. Code that finds σ's place
// in θ depends on both, so they must give the same answers throughout a run.
bool MmlModel::HasConstant() const {
  const ModelSpec* spec = GetModelSpec();
  return spec != nullptr && spec->NoConstant == 0;
}

// The old kernel and pass arrays are dropped before the base class's return code is tested, so a
// failed start leaves no kernel from an earlier run and BeginIteration refuses to go on.
std::int16_t MmlModel::InitEstimation() {
  const std::int16_t rc = StatModel::InitEstimation();
  kernel_.reset();
  workspace_.reset();
  passX_.clear();
  passPoints_.clear();
  passArraysBuilt_ = false;
  if (rc != 0) return rc;
  const ModelSpec* spec = GetModelSpec();
  // With a constant and 3 variables xLength is 4, so θ needs 5 rows: β in rows 0 to 3 and σ in row
  // 4.
  const int xLength = ModelVariableCount() + (HasConstant() ? 1 : 0);
  // θ = (β', σ)': the procedure's TermCount must say so, or the views of β and σ would
  // point past θ.
  if (spec->Quadrecords.empty() || GetParameterCount() != xLength + 1) {
    SetStatus(msg::kNoQuadrature, 1);
    return kRecordNotUsableCode;
  }
  const CQuadrecord& q = spec->Quadrecords.front();
  // The slot needs at least one column per quadrature point. GatherColumns stops at the shorter of
  // the two counts, so with too few columns the model variables would start earlier in the row
  // than BuildPassArrays expects.
  const CQuadrecord* slot = CurrentQuadrature(spec);
  if (slot == nullptr || slot->GetColumns().GetCount() < q.GetPoints()) {
    SetStatus(msg::kNoQuadrature, 1);
    return kRecordNotUsableCode;
  }
  kernel_ = std::make_unique<MmlKernel>(q.GetPoints(), q.GetMinimum(), q.GetRange(), xLength);
  // The fit works with the kernel's density objective; ReportedLogLikelihood builds a second
  // kernel without it for the printed value.
  kernel_->SetDensityObjective(true);
  workspace_ = std::make_unique<MmlWorkspace>(*kernel_);
  recordGradient_.assign(static_cast<std::size_t>(kernel_->ParameterCount()), 0.0);
  // One point has no spacing; its sum is then the prior's value at the point, unscaled.
  const double spacing = q.GetPoints() > 1 ? q.GetRange() / (q.GetPoints() - 1) : 1.0;
  // A per-record constant for the point spacing and the normal density's 1/√(2π). For 41 points
  // over a range of 10 the spacing is 0.25, giving -1.3863 - 0.9189 = -2.3052. It does not depend
  // on θ, so the gradient needs no matching term.
  logSpacing_ = std::log(spacing) - 0.5 * std::log(2.0 * std::numbers::pi);
  // Without this reset the first point of a new run would be compared with the last accepted ln L
  // of the previous one.
  hasAccepted_ = false;
  halvings_ = 0;
  return 0;
}

// Adds step halving to the base class's Step for method code 1; other methods take the plain step.
// The ln L tested here belongs to the current θ, so θ has to be saved before Step changes it.
std::int16_t MmlModel::OptimizationStep() {
  if (GetModelSpec()->MethodCode != 1) return Step();
  Matrix& theta = Theta();
  const double logL = GetLogLikelihood();
  if (!hasAccepted_ || logL >= acceptedLogL_) {
    // An ascent (or the first point): accept it and step from it.
    acceptedTheta_.Assign(theta);
    // The accepted point, its ln L and the step taken from it form one set: the halving branch
    // rebuilds its trial points from all three, so they must be updated together.
    acceptedLogL_ = logL;
    hasAccepted_ = true;
    halvings_ = 0;
    const std::int16_t rc = Step();
    acceptedStep_.Assign(GetLastStep());
    return rc;
  }
  // ln L fell: the step overshot. Back to the accepted point with half the step, and
  // compare the next pass with the accepted ln L.
  ++halvings_;
  // Successive failures try 0.5, 0.25, 0.125 and so on of the saved step. Past kMaxHalvings the
  // scale is 0, which puts θ back on the accepted point; its ln L then equals the accepted one and
  // passes the >= test. A NaN ln L fails that test too, so once a point has been accepted it also
  // leads here.
  const double scale = halvings_ <= kMaxHalvings ? std::ldexp(1.0, -halvings_) : 0.0;
  // Each trial restarts from the accepted point, so the scales replace one another and do not add
  // up.
  theta.Assign(acceptedTheta_);
  for (int j = 0; j < theta.GetRowCount(); ++j) theta.At(j, 0) += scale * acceptedStep_.At(j, 0);
  {
    const std::string text = FormatDouble(statmodel_messages::kLogLikelihood, acceptedLogL_);
    char status[160];
    std::snprintf(status, sizeof status, statmodel_messages::kIterationStatus, GetIteration(), text.c_str());
    SetStatus(status, 0);
  }
  // The rejected ln L is overwritten with the accepted one, while the previous value is handed
  // back unchanged.
  SetLogLikelihoods(acceptedLogL_, GetPreviousLogLikelihood());
  return 0;
}

// The current-record pointers may point into the arrays cleared here, so they are nulled with
// them. The kernel stays, and RecordPosterior can go on using it after the estimation data are
// gone.
void MmlModel::FreeEstimation() {
  passX_.clear();
  passPoints_.clear();
  passArraysBuilt_ = false;
  currentX_ = currentPoints_ = nullptr;
  StatModel::FreeEstimation();
}

// The order is a contract with BuildPassArrays: with 3 points and 2 variables, the points take
// positions 0 to 2 of a gathered row and the variables positions 3 and 4.
void MmlModel::GatherColumns(std::vector<int>& columns) const {
  columns.clear();
  const ModelSpec* spec = GetModelSpec();
  if (spec == nullptr) return;
  if (const CQuadrecord* slot = CurrentQuadrature(spec); slot != nullptr && !spec->Quadrecords.empty()) {
    const int points = spec->Quadrecords.front().GetPoints();
    for (int q = 0; q < points && q < slot->GetColumns().GetCount(); ++q) columns.push_back(slot->GetColumns()[q]);
  }
  for (int k = 0; k < spec->ModelVariables.GetCount(); ++k) columns.push_back(spec->ModelVariables[k]);
}

// The gathered rows hold the point columns, then the model variables; the kernel wants
// each record's model row (constant first) and its point likelihoods contiguous.
void MmlModel::BuildPassArrays() {
  const GatheredRecords& g = Gathered();
  const int points = kernel_->PointCount();
  const int xLength = kernel_->XLength();
  const int variables = ModelVariableCount();
  const bool constant = HasConstant();
  const auto rows = static_cast<std::size_t>(g.rowCount);
  // Both arrays are row-major with one block per record. With a constant, 3 points and 2
  // variables, a gathered row (p0, p1, p2, v1, v2) becomes the points (p0, p1, p2) and the model
  // row (1, v1, v2).
  passX_.assign(rows * static_cast<std::size_t>(xLength), 0.0);
  passPoints_.assign(rows * static_cast<std::size_t>(points), 0.0);
  for (std::size_t r = 0; r < rows; ++r) {
    const double* row = g.Row(static_cast<std::int64_t>(r));
    double* p = passPoints_.data() + r * static_cast<std::size_t>(points);
    for (int q = 0; q < points; ++q) p[q] = q < g.columnCount ? row[q] : MmlKernel::kMissing;
    double* x = passX_.data() + r * static_cast<std::size_t>(xLength);
    int j = 0;
    // The constant goes first so that it lines up with row 0 of θ, where GetResultTable looks for
    // it.
    if (constant) x[j++] = 1.0;
    for (int k = 0; k < variables; ++k) x[j++] = row[points + k];
  }
  passArraysBuilt_ = true;
}

std::int16_t MmlModel::BeginIteration() {
  if (kernel_ == nullptr) return kRecordNotUsableCode;
  // The arrays are built on the first iteration and reused by later ones, until InitEstimation or
  // FreeEstimation clears the flag.
  if (!passArraysBuilt_) BuildPassArrays();
  // A step may carry σ through zero; the likelihood is even in σ's sign only through
  // σ², so the reflected value is the same model, while 0 or NaN is no model at all.
  Matrix& theta = Theta();
  const int s = kernel_->XLength();
  double& sigma = theta.At(s, 0);
  // sigma is a reference into θ, so the reflected value is stored: -0.8 becomes 0.8 for this pass
  // and for the step that follows.
  if (sigma < 0.0) sigma = -sigma;
  if (!(sigma > 0.0) || !std::isfinite(sigma)) {
    SetStatus(msg::kSigmaNotPositive, 1);
    return kSigmaNotPositiveCode;
  }
  return 0;
}

// Turns a kernel status into the code and message the estimation loop works with. beta must hold
// XLength values, since they are searched to tell a bad coefficient from a bad σ.
std::int16_t MmlModel::StatusCode(MmlStatus status, const double* beta) const {
  switch (status) {
    case MmlStatus::kOk: return 0;
    case MmlStatus::kNonPositiveSigma:
      statusBlock_->SetStatus(msg::kSigmaNotPositive, 1);
      return kSigmaNotPositiveCode;
    case MmlStatus::kInvalidParameter:
      // The kernel refuses a coefficient that is not finite and a σ too small for σ²;
      // the two are different faults of the step that produced them.
      for (int j = 0; j < kernel_->XLength(); ++j) {
        if (!std::isfinite(beta[j])) {
          statusBlock_->SetStatus(msg::kCoefficientNotFinite, 1);
          return kCoefficientNotFiniteCode;
        }
      }
      // With finite coefficients the fault lies with σ. A value such as 1e-200 passes the test in
      // BeginIteration, but its square underflows to 0.
      statusBlock_->SetStatus(msg::kSigmaOutOfRange, 1);
      return kSigmaNotPositiveCode;
    case MmlStatus::kZeroLikelihood: return kLikelihoodNotPositiveCode;  // the loop's own text
    case MmlStatus::kMissingInput:
    case MmlStatus::kOverflow: break;
  }
  // Missing input and overflow share this result, as would a status the switch does not list.
  statusBlock_->SetStatus(msg::kRecordNotUsable, 1);
  return kRecordNotUsableCode;
}

// Points the current record at its slices of the pass arrays without copying. The pointers hold
// until those arrays are rebuilt or cleared.
std::int16_t MmlModel::ReadRecord() {
  if (!passArraysBuilt_) return kRecordNotUsableCode;
  const auto r = static_cast<std::size_t>(CurrentRow());
  currentX_ = passX_.data() + r * static_cast<std::size_t>(kernel_->XLength());
  currentPoints_ = passPoints_.data() + r * static_cast<std::size_t>(kernel_->PointCount());
  return 0;
}

// One kernel call yields both ln L and the gradient. The gradient is left in recordGradient_, so
// this must run for a record before Gradient is called for it.
std::int16_t MmlModel::RecordLogLikelihood(double& logLikelihood) {
  const Matrix& theta = GetTheta();
  const int s = kernel_->XLength();
  const MmlStatus status = kernel_->LogLikelihood(currentX_, currentPoints_, theta.Data(), theta.At(s, 0),
                                                  logLikelihood, recordGradient_, *workspace_);
  if (status != MmlStatus::kOk) return StatusCode(status, theta.Data());
  logLikelihood += logSpacing_;
  recordLikelihood_ = std::exp(logLikelihood);
  return 0;
}

std::int16_t MmlModel::Likelihood(double& likelihood) {
  // L itself, for callers of the slot; it is 0 where ln L is below about -745, which
  // is why the record pass asks for ln L instead.
  double logL = 0.0;
  const std::int16_t rc = RecordLogLikelihood(logL);
  if (rc != 0) return rc;
  likelihood = std::exp(logL);
  return 0;
}

// Copies what the last RecordLogLikelihood call left behind and computes nothing itself.
std::int16_t MmlModel::Gradient(Matrix& g) {
  for (int j = 0; j < kernel_->ParameterCount(); ++j) g.At(j, 0) = recordGradient_[static_cast<std::size_t>(j)];
  return 0;
}

// Evaluates records first up to but excluding last in one kernel call and adds them to sums. An
// empty range succeeds even when the arrays have not been built.
std::int16_t MmlModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  if (!passArraysBuilt_ || last <= first) return last <= first ? 0 : kRecordNotUsableCode;
  const GatheredRecords& gathered = Gathered();
  const auto count = static_cast<std::size_t>(last - first);
  const auto start = static_cast<std::size_t>(first);
  const int n = kernel_->ParameterCount();
  const auto un = static_cast<std::size_t>(n);
  // A local workspace is used instead of workspace_, so calls on different ranges do not share
  // scratch memory.
  MmlWorkspace workspace(*kernel_);
  std::vector<double> logL(count);
  std::vector<double> scores(count * un);
  std::vector<double> h(un * un);
  const MmlBlock block{count, passX_.data() + start * static_cast<std::size_t>(kernel_->XLength()),
                       passPoints_.data() + start * static_cast<std::size_t>(kernel_->PointCount()),
                       gathered.weight.data() + start};
  const Matrix& theta = GetTheta();
  const MmlBlockResult result = kernel_->Evaluate(block, theta.Data(), theta.At(kernel_->XLength(), 0), logL,
                                                  scores, workspace);
  // Records before a failing one are added, as the serial pass would have added them.
  for (std::size_t i = 0; i < result.record; ++i) {
    const double* g = scores.data() + i * un;
    logL[i] += logSpacing_;
    // The outer product of the gradient serves as the record's second-order matrix: g = (2, -1)
    // gives 4, -2, -2, 1. Other kinds of pass skip the work and hand over h as zeros.
    if (sums.kind == PassKind::kIteration)
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) h[static_cast<std::size_t>(a * n + b)] = g[a] * g[b];
    const std::int16_t rc = AccumulateRecordLog(sums, logL[i], gathered.weight[start + i], g, h.data());
    if (rc != 0) return rc;
  }
  // A kernel failure is reported after the good records before it have been added; a failure while
  // adding them returns earlier with its own code.
  return StatusCode(result.status, theta.Data());
}

// Gives the ln L to print, which is not the quantity the steps were compared on. It needs the pass
// arrays, so once FreeEstimation has cleared them the base class's value is returned.
double MmlModel::ReportedLogLikelihood() {
  const ModelSpec* spec = GetModelSpec();
  if (kernel_ == nullptr || !passArraysBuilt_ || spec == nullptr || spec->Quadrecords.empty())
    return StatModel::ReportedLogLikelihood();
  // Without the density objective the kernel gives ln(Σ_q φ_q p_q / (σΦ)) per record.
  const CQuadrecord& q = spec->Quadrecords.front();
  const MmlKernel normalised(q.GetPoints(), q.GetMinimum(), q.GetRange(), kernel_->XLength());
  const GatheredRecords& gathered = Gathered();
  const auto rows = static_cast<std::size_t>(gathered.rowCount);
  const MmlBlock block{rows, passX_.data(), passPoints_.data(), gathered.weight.data()};
  const Matrix& theta = GetTheta();
  const double sigma = theta.At(kernel_->XLength(), 0);
  double logL = 0.0;
  // AccumulateChunks takes a gradient buffer, but its contents are not used here.
  std::vector<double> gradient(static_cast<std::size_t>(normalised.ParameterCount()), 0.0);
  const MmlBlockResult result =
      normalised.AccumulateChunks(block, theta.Data(), sigma, GetThreadCount(), logL, gradient, {}, {});
  if (result.status != MmlStatus::kOk) return std::numeric_limits<double>::quiet_NaN();
  double totalWeight = 0.0;
  for (std::size_t r = 0; r < rows; ++r) totalWeight += gathered.weight[r];
  // The kernel divides each record's sum by σ, and this adds the weighted ln σ back. With a total
  // weight of 4 and σ = 0.5 the correction is 4 × -0.6931 = -2.7726.
  return logL + totalWeight * std::log(sigma);
}

void MmlModel::WriteLogLikelihoodNote(Table& table, int row) {
  if (!IsEstimationDone()) return;
  table.GetRow(row).SetKind(2);
  table.GetRow(row).GetCell(0)->SetText(msg::kLogLikelihoodNote);
}

// Reads a record through the base class's collector instead of the pass arrays and builds the same
// constant-first model row. On a nonzero code currentX_ and listX_ keep their earlier contents.
int MmlModel::ReadNextModelRecord(bool requireAll, Matrix& row) {
  const ModelSpec* spec = GetModelSpec();
  IndexList list;
  for (int k = 0; k < spec->ModelVariables.GetCount(); ++k) list.Add(spec->ModelVariables[k]);
  const int variables = list.GetCount();
  const int rc = CollectVariablesUsed(list, requireAll, row);
  if (rc != 0) return rc;
  listX_.clear();
  if (HasConstant()) listX_.push_back(1.0);
  for (int k = 0; k < variables; ++k) listX_.push_back(row.At(k, 0));
  // Taken after the last push_back, because growing the vector can move its storage.
  currentX_ = listX_.data();
  ReadObservationDesign(row, variables);
  return 0;
}

// Row xLength holds σ, so it is refused like an index out of range. The length is worked out from
// the model, not the kernel, which may not exist yet.
double MmlModel::GetCoefficient(int row, int column) const {
  const Matrix& theta = GetTheta();
  const int xLength = ModelVariableCount() + (HasConstant() ? 1 : 0);
  if (column != 0 || row < 0 || row >= xLength || row >= theta.GetRowCount()) return MmlKernel::kMissing;
  return theta.At(row, 0);
}

double MmlModel::GetSigma2() const {
  const Matrix& theta = GetTheta();
  const int s = ModelVariableCount() + (HasConstant() ? 1 : 0);
  if (s >= theta.GetRowCount()) return MmlKernel::kMissing;
  return theta.At(s, 0) * theta.At(s, 0);
}

std::string MmlModel::FormatDependentName() const {
  const ModelSpec* spec = GetModelSpec();
  if (spec == nullptr || spec->Quadrecords.empty() || spec->GetDatabase() == nullptr) return {};
  const SubtestLabel subtest = spec->FirstSubtest();
  return Format2(msg::kDependentName, subtest.test, subtest.subtest);
}

// Rebuilds the table on the subtest's reporting scale, while θ itself stays in the units of the
// fit.
Table& MmlModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetColumn(0).SetKind(3);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  table.GetRow(0).SetKind(1);
  WriteRunReport(table, 1);
  const ModelSpec* spec = GetModelSpec();
  const SubtestLabel subtest = spec->FirstSubtest();
  const double scale = subtest.scale;
  const double location = subtest.location;
  table.GetRow(2).SetKind(2);
  table.GetRow(2).GetCell(0)->SetText(Format2(msg::kDependentVariable, subtest.test, subtest.subtest));
  TableRow& header = table.GetRow(3);
  header.SetKind(3);
  header.GetCell(0)->SetText(msg::kParameterName);
  header.GetCell(1)->SetText(msg::kEstimate);
  header.GetCell(2)->SetText(msg::kStandardError);
  header.GetCell(3)->SetText(msg::kTStatistic);
  header.GetCell(4)->SetText(msg::kPValue);

  const Matrix& theta = GetTheta();
  Matrix variance;
  GetVarianceMatrix(variance);
  const double df = GetDegreesOfFreedom();
  auto se = [&](int j) {
    return j < variance.GetRowCount() && j < variance.GetColumnCount() ? std::sqrt(variance.At(j, j)) : MmlKernel::kMissing;
  };
  int row = 4;
  int j = 0;
  if (HasConstant() && theta.GetRowCount() > 0) {
    TableRow& line = table.GetRow(row++);
    // The constant is both scaled and shifted: 0.2 with scale 50 and location 250 is reported as
    // 260. The shift does not alter the standard error, but it does enter t, which is therefore
    // taken from the reported estimate.
    const double estimate = theta.At(0, 0) * scale + location;
    const double error = se(0) * scale;
    const double t = estimate / error;
    line.GetCell(0)->SetText(msg::kConstant);
    line.GetCell(1)->SetDouble(estimate);
    line.GetCell(1)->SetEstimateIndex(false, 0);
    line.GetCell(2)->SetDouble(error);
    line.GetCell(3)->SetDouble(t);
    line.GetCell(4)->SetDouble(2.0 * TailT(t, df));
    j = 1;
  }
  CEADDatabase* db = spec->GetDatabase();
  // j runs one ahead of k when there is a constant, and it ends on σ's row for the block below.
  for (int k = 0; k < ModelVariableCount() && j < theta.GetRowCount(); ++k, ++j) {
    TableRow& line = table.GetRow(row++);
    const int index = spec->ModelVariables[k];
    const bool named = db != nullptr && db->GetVariable(index) != nullptr;
    line.GetCell(0)->SetText(named ? db->GetVariableDisplayName(index) : NewParameterLabel(j));
    // A slope takes no location shift, so the scale would cancel in the ratio and t can be formed
    // from the unscaled values.
    const double t = theta.At(j, 0) / se(j);
    line.GetCell(1)->SetDouble(theta.At(j, 0) * scale);
    line.GetCell(1)->SetEstimateIndex(true, j);
    line.GetCell(2)->SetDouble(se(j) * scale);
    line.GetCell(3)->SetDouble(t);
    line.GetCell(4)->SetDouble(2.0 * TailT(t, df));
  }
  // σ is a spread, so it is scaled but not shifted.
  if (j < theta.GetRowCount()) {
    TableRow& line = table.GetRow(row++);
    line.GetCell(0)->SetText(msg::kRootMse);
    line.GetCell(1)->SetDouble(theta.At(j, 0) * scale);
    line.GetCell(2)->SetDouble(se(j) * scale);
    line.GetCell(3)->SetText(msg::kNotApplicable);
    line.GetCell(4)->SetText(msg::kNotApplicable);
  }
  WriteLogLikelihoodNote(table, row);
  return table;
}

// The qualified calls to the base accessor bypass this class's override, which would reset the
// table and fill it with the regression results.
Table& MmlModel::GetCommandResult(int id) {
  if (id == mmlmodel_commands::kResultTable) return StatModel::GetResultTable();
  if (id == mmlmodel_commands::kPosteriors) {
    ComputePosteriors();
    return StatModel::GetResultTable();
  }
  return StatModel::GetCommandResult(id);
}

// Builds the same constant-first row as BuildPassArrays, but straight from the database. When it
// returns false, x may be partly filled and must not be used.
bool MmlModel::ReadModelRow(std::int64_t record, std::vector<double>& x) {
  const ModelSpec* spec = GetModelSpec();
  CEADDatabase* db = spec->GetDatabase();
  x.clear();
  if (HasConstant()) x.push_back(1.0);
  for (int k = 0; k < spec->ModelVariables.GetCount(); ++k) {
    const double v = db->GetValue(record, spec->ModelVariables[k]);
    // Written as a negated comparison so that NaN is refused along with values at or beyond the
    // missing code.
    if (!(std::abs(v) < MmlKernel::kMissing)) return false;
    x.push_back(v);
  }
  return true;
}

// Works with or without a preceding estimation pass, provided θ has the right length. Whatever
// prevents a result before the kernel is called comes back as a pair of missing codes.
MmlPosterior MmlModel::RecordPosterior(std::int64_t record) {
  const MmlPosterior missing{MmlKernel::kMissing, MmlKernel::kMissing};
  const ModelSpec* spec = GetModelSpec();
  if (spec == nullptr || spec->Quadrecords.empty() || spec->GetDatabase() == nullptr) return missing;
  const CQuadrecord* slot = CurrentQuadrature(spec);
  const CQuadrecord& q = spec->Quadrecords.front();
  if (slot == nullptr || slot->GetColumns().GetCount() < q.GetPoints()) return missing;
  const int xLength = ModelVariableCount() + (HasConstant() ? 1 : 0);
  // Uses the same settings as InitEstimation, so posteriors do not depend on which of the two made
  // the kernel. The pass arrays are not built here, and the methods that need them still refuse to
  // run.
  if (kernel_ == nullptr) {
    kernel_ = std::make_unique<MmlKernel>(q.GetPoints(), q.GetMinimum(), q.GetRange(), xLength);
    kernel_->SetDensityObjective(true);
    workspace_ = std::make_unique<MmlWorkspace>(*kernel_);
    recordGradient_.assign(static_cast<std::size_t>(kernel_->ParameterCount()), 0.0);
  }
  const Matrix& theta = GetTheta();
  // Checked before θ is read, because σ is taken from row xLength.
  if (theta.GetRowCount() != xLength + 1) return missing;
  std::vector<double> x;
  if (!ReadModelRow(record, x)) return missing;
  CEADDatabase* db = spec->GetDatabase();
  std::vector<double> p(static_cast<std::size_t>(q.GetPoints()));
  for (int k = 0; k < q.GetPoints(); ++k) p[static_cast<std::size_t>(k)] = db->GetValue(record, slot->GetColumns()[k]);
  return kernel_->Posterior(x.data(), p.data(), theta.Data(), theta.At(xLength, 0), *workspace_);
}

// Stores posterior mean, variance and error variables first, then fills count new variables from
// them. Returns 0 on success, -2 when the database lacks room and -1 when the posterior variables
// cannot be made or found; the table's second row carries the matching message.
int MmlModel::GeneratePlausibleValues(int count, const std::string& rootName, const std::string& label) {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(msg::kGeneratePlausibleValues);
  table.GetRow(1).SetKind(2);
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  if (db == nullptr || db->GetFreeDoubleSlots() < count) {
    table.GetRow(1).GetCell(0)->SetText(msg::kNoRoom);
    return -2;
  }
  const std::string meanName = db->MakeUniqueVariableName(msg::kPosteriorMeanRoot);
  std::string varianceName = db->MakeUniqueVariableName(msg::kPosteriorVarianceRoot);
  std::string errorName = db->MakeUniqueVariableName(msg::kPosteriorErrorRoot);
  // The posterior variables of the draws are system variables (kind 1).
  if (CreatePosteriorVariables(meanName, varianceName, errorName, 'D', 1) < 0) {
    table.GetRow(1).GetCell(0)->SetText(msg::kCreateFailed);
    return -1;
  }
  const int meanIndex = db->FindVariable(meanName);
  const int varianceIndex = db->FindVariable(varianceName);
  const int errorIndex = db->FindVariable(errorName);
  if (meanIndex < 0 || varianceIndex < 0 || errorIndex < 0) {
    table.GetRow(1).GetCell(0)->SetText(msg::kCreateFailed);
    return -1;
  }
  std::vector<int> indexes;
  std::vector<double> shared;
  for (int i = 0; i < count; ++i) {
    const std::string name = db->MakeUniqueVariableName(rootName);
    const int index = db->AddNewVariable(name, FormatLabel(label, i), 'D', 0, true);
    if (index < 0) {
      table.GetRow(1).GetCell(0)->SetText(msg::kNoRoom);
      return -2;
    }
    indexes.push_back(index);
    // One normal draw per new variable, used for all records, in contrast to the fresh draw each
    // record gets below. With 5 values and 1000 records the generator is called 5 + 5000 times,
    // and changing that order changes the results for a given seed.
    shared.push_back(InverseNormalTable(random_.Unit()));
  }
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    const double m = db->GetValue(r, meanIndex);
    const double v = db->GetValue(r, varianceIndex);
    const double e2 = db->GetValue(r, errorIndex);
    for (int i = 0; i < count; ++i) {
      // One draw per value whatever the record holds, so a missing posterior does not
      // shift the draws of the records after it.
      const double e = InverseNormalTable(random_.Unit());
      db->SetValue(r, indexes[static_cast<std::size_t>(i)],
                   PlausibleValue(m, v, e2, e, shared[static_cast<std::size_t>(i)]));
    }
  }
  table.GetRow(1).GetCell(0)->SetText(msg::kCreated);
  return 0;
}

}  // namespace qv
