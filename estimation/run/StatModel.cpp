#include "estimation/run/StatModel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <sys/mman.h>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/store/VirtualRecordArray.h"
#include "numerics/Exceptions.h"
#include "numerics/MatrixMessages.h"
#include "numerics/NumberFormat.h"
#include "platform/ParallelChunks.h"

namespace qv {

namespace msg = statmodel_messages;

namespace {

// Makes room for `count` values and asks the kernel to back a large array with huge
// pages before it is first written: the gathered arrays are written once at the start
// of every run, and faulting them in 4 KiB at a time costs as much as reading the data.
// The hint may be refused; the array works the same either way.
template <class T>
void ReserveLarge(std::vector<T>& v, std::size_t count) {
  v.reserve(count);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const std::size_t bytes = count * sizeof(T);
  if (bytes < 4 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// The row state of the chunk the calling thread runs, and whose it is: the record
// slots of a procedure that runs them on several threads read their row from here.
struct ThreadRow {
  const StatModel* owner = nullptr;
  void* state = nullptr;
};
thread_local ThreadRow t_threadRow;

// Sets the calling thread's row state for the life of one chunk.
class ScopedThreadRow {
 public:
  ScopedThreadRow(const StatModel* owner, void* state) : saved_(t_threadRow) { t_threadRow = {owner, state}; }
  ~ScopedThreadRow() { t_threadRow = saved_; }
  ScopedThreadRow(const ScopedThreadRow&) = delete;
  ScopedThreadRow& operator=(const ScopedThreadRow&) = delete;

 private:
  ThreadRow saved_;
};

// Set while the default Likelihood asks RecordLogLikelihood, so that the default of the
// latter, finding itself asked back, knows that the procedure wrote neither slot.
thread_local bool t_likelihoodFromLog = false;

}  // namespace

void GatheredRecords::Clear() {
  rowCount = 0;
  columnCount = 0;
  columns.clear();
  records.clear();
  values.clear();
  stratum.clear();
  psu.clear();
  weight.clear();
}

void ChunkSums::Reset(int count, PassKind passKind, std::int64_t rows) {
  n = count;
  kind = passKind;
  logLikelihood = 0.0;
  records = 0;
  extremeRecords = 0;
  const auto un = static_cast<std::size_t>(count);
  constexpr std::size_t kLine = 64 / sizeof(double);
  auto zeroed = [](std::vector<double>& v, std::size_t size) {
    v.reserve(size + kLine);
    v.assign(size, 0.0);
  };
  zeroed(gradient, un);
  if (passKind == PassKind::kIteration) {
    zeroed(hessian, un * un);
    scores.clear();
  } else {
    hessian.clear();
    zeroed(scores, un * static_cast<std::size_t>(std::max<std::int64_t>(rows, 0)));
  }
}

// ---------------------------------------------------------------------------------
// Construction

StatModel::StatModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : qvBaseModel(status), spec_(std::move(spec)), table_(100, 50) {
  AddCommand(statmodel_commands::kViewWarnings, msg::kCommandWarnings);
  AddCommand(statmodel_commands::kSaveSpecification, msg::kCommandSave);
  AddCommand(statmodel_commands::kCopyModel, msg::kCommandCopy);
  AddCommand(statmodel_commands::kVarianceMatrix, msg::kCommandVariance);
  AddCommand(statmodel_commands::kVariablesUsed, msg::kCommandVariables);
  AddCommand(statmodel_commands::kSampleIndicator, msg::kCommandSampleIndicator);
}

StatModel::~StatModel() = default;

bool StatModel::GetReady() const { return spec_ != nullptr && spec_->GetReady() != 0; }

void StatModel::ClearReady() {
  if (spec_ != nullptr) spec_->ClearReady();
}

FirstGridSettings ReadFirstGrid(const ModelSpec& spec) {
  FirstGridSettings grid;
  if (!spec.Quadrecords.empty()) {
    const CQuadrecord& q = spec.Quadrecords.front();
    grid.points = static_cast<std::int16_t>(q.GetPoints());
    grid.minimum = q.GetMinimum();
    grid.range = q.GetRange();
    grid.testId = q.GetTestId();
    grid.subtestId = q.GetSubtestId();
  }
  return grid;
}

void FillQuadraturePoints(Matrix& points, double minimum, double range) {
  const int count = points.GetRowCount();
  for (int i = 0; i < count; ++i) points.At(i, 0) = minimum + range / (count - 1) * i;
}

std::string StatModel::GetTitle() const { return ComposeProcedureTitle(spec_.get()); }

std::string ComposeProcedureTitle(const ModelSpec* spec) {
  if (spec == nullptr) return {};
  std::string title = spec->GetLongName();
  if (title.size() > 299) title.resize(299);
  const std::string& run = spec->RunTitle;
  if (!run.empty() && title.size() < 299) {
    const std::size_t nameLength = title.size();
    title += ": ";
    if (run.size() + nameLength < 297) title += run;
  }
  return title;
}

std::string StatModel::GetShortName() const { return spec_ != nullptr ? spec_->GetShortName() : std::string(); }

void StatModel::BeginRun() {
  if (spec_ == nullptr || spec_->TraceMode == 0) return;
  GetStatusBlock().OpenTrace(spec_->GetTracePath(), spec_->TraceMode);
  Trace(msg::kBeginRunTrace, GetTitle());
}

void StatModel::ShowInitialStatus() { SetStatus(msg::kIterationZero, 0); }

// ---------------------------------------------------------------------------------
// Estimation set-up

std::int16_t StatModel::InitEstimation() {
  PrepareSpecification();
  designFlags_ = spec_->DesignFlags;
  criterion_ = spec_->Convergence;
  xLength_ = spec_->ParameterCount;
  n_ = std::max(spec_->TermCount, 0);
  const FirstGridSettings grid = ReadFirstGrid(*spec_);
  quadPointCount_ = grid.points;
  quadMinimum_ = grid.minimum;
  quadRange_ = grid.range;
  quadTestId_ = grid.testId;
  quadSubtestId_ = grid.subtestId;
  const int points = std::max<int>(quadPointCount_, 0);
  xVector_ = Matrix(std::max<int>(xLength_, 0), 1);
  quadWork_ = Matrix(points, 1);
  quadPoints_ = Matrix(points, 1);
  SetParameterCount(n_);
  step_ = Matrix(n_, 1);
  FillQuadraturePoints(quadPoints_, quadMinimum_, quadRange_);
  stratumCode_ = psuCode_ = weight_ = recordLikelihood_ = 0.0;
  logLikelihood_ = kInitialLogLikelihood;
  previousLogLikelihood_ = 0.0;
  iteration_ = 0;
  recordCount_ = 0;
  return 0;
}

void StatModel::SetParameterCount(int n) {
  n_ = n;
  theta_ = Matrix(n, 1);
  variance_ = Matrix(n, n);
  recordGradient_ = Matrix(n, 1);
  recordHessian_ = Matrix(n, n);
  gradientSum_ = Matrix(n, 1);
  hessianSum_ = Matrix(n, n);
  savedGradient_ = Matrix(n, 1);
  savedHessian_ = Matrix(n, n);
  savedTheta_ = Matrix(n, 1);
}

void StatModel::FreeEstimation() {
  for (Matrix* m : {&xVector_, &theta_, &quadWork_, &quadPoints_, &recordGradient_, &recordHessian_, &gradientSum_,
                    &hessianSum_, &variance_, &savedGradient_, &savedHessian_, &savedTheta_, &step_}) {
    *m = Matrix();
  }
  gathered_.Clear();
  std::vector<ScoreRuns>().swap(scoreRuns_);
  stop_ = 0;
  separated_ = false;
  extremeRecords_ = 0;
}

void StatModel::GatherColumns(std::vector<int>& columns) const {
  const IndexList& list = spec_->ModelVariables;
  for (int k = 0; k < list.GetCount(); ++k) columns.push_back(list.GetAt(k));
}

void StatModel::GatherRecords() {
  gathered_.Clear();
  CEADDatabase* db = spec_->GetDatabase();
  GatherColumns(gathered_.columns);
  gathered_.columnCount = static_cast<int>(gathered_.columns.size());
  const std::int64_t total = db != nullptr ? db->GetRecordCount() : 0;
  const BitVector& marks = spec_->ValidMarks;
  if (marks.GetSize() == 0) {
    gathered_.records.resize(static_cast<std::size_t>(total));
    for (std::int64_t r = 0; r < total; ++r) gathered_.records[static_cast<std::size_t>(r)] = r;
  } else {
    const std::int64_t marked = std::min<std::int64_t>(total, static_cast<std::int64_t>(marks.GetSize()));
    gathered_.records.reserve(marks.Count());
    const std::uint8_t* bytes = marks.Bytes();
    for (std::int64_t r = 0; r < marked; ++r) {
      // Whole bytes of unmarked records are passed over at once.
      if ((r & 7) == 0 && bytes[r >> 3] == 0) {
        r += 7;
        continue;
      }
      if (marks.Test(static_cast<std::size_t>(r))) gathered_.records.push_back(r);
    }
  }
  const std::int64_t rows = static_cast<std::int64_t>(gathered_.records.size());
  gathered_.rowCount = rows;
  const auto urows = static_cast<std::size_t>(rows);
  ReserveLarge(gathered_.values, urows * static_cast<std::size_t>(gathered_.columnCount));
  for (std::vector<double>* v : {&gathered_.stratum, &gathered_.psu, &gathered_.weight}) ReserveLarge(*v, urows);
  gathered_.values.resize(urows * static_cast<std::size_t>(gathered_.columnCount));
  gathered_.stratum.resize(urows);
  gathered_.psu.resize(urows);
  gathered_.weight.resize(urows);
  if (rows == 0) return;
  // A store of one block is plain memory that no one pages, so rows in fixed ranges can
  // be read on several threads at once; a paged store is read by this thread alone, as
  // it has a single current block. Each range writes only its own rows.
  constexpr std::int64_t kRowsPerRange = 16384;
  const VirtualRecordArray* store = db->GetRecordStore();
  const std::int64_t ranges = (rows + kRowsPerRange - 1) / kRowsPerRange;
  if (store != nullptr && store->AllowsParallelReads() && ranges > 1 && GetThreadCount() > 1) {
    RunChunks(ranges, GetThreadCount(), [&](std::int64_t k) {
      GatherRows(k * kRowsPerRange, std::min(rows, (k + 1) * kRowsPerRange));
    });
  } else {
    GatherRows(0, rows);
  }
}

void StatModel::GatherRows(std::int64_t first, std::int64_t last) {
  CEADDatabase* db = spec_->GetDatabase();
  // The design variables are used when the specification names them, whatever the
  // flags say: marking, the variance's clusters and the report go by the names too, and
  // a weight that marking checked but the pass ignored would give unweighted estimates
  // under a report that names the weight.
  const bool hasStrata = spec_->StrataVariable >= 0;
  const bool hasCluster = spec_->ClusterVariable >= 0;
  const bool hasWeight = spec_->HasWeight();
  const int strata = spec_->StrataVariable;
  const int cluster = spec_->ClusterVariable;
  const int weight = spec_->WeightVariable;
  const int columnCount = gathered_.columnCount;
  const int* columns = gathered_.columns.data();
  const std::int64_t* records = gathered_.records.data();
  double* stratum = gathered_.stratum.data();
  double* psu = gathered_.psu.data();
  double* weights = gathered_.weight.data();
  for (std::int64_t i = first; i < last; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const std::int64_t r = records[ui];
    double* row = gathered_.values.data() + ui * static_cast<std::size_t>(columnCount);
    for (int c = 0; c < columnCount; ++c) row[c] = db->GetValue(r, columns[c]);
    stratum[ui] = hasStrata ? db->GetValue(r, strata) : 1.0;
    psu[ui] = hasCluster ? db->GetValue(r, cluster) : static_cast<double>(i + 1);
    weights[ui] = hasWeight ? db->GetValue(r, weight) : 1.0;
  }
}

StatModel::RowState* StatModel::ThreadRowState() const {
  return t_threadRow.owner == this ? static_cast<RowState*>(t_threadRow.state) : nullptr;
}

std::int64_t StatModel::CurrentRow() const {
  const RowState* state = ThreadRowState();
  return state != nullptr ? state->row : row_;
}

double StatModel::CurrentStratum() const {
  const RowState* state = ThreadRowState();
  return state != nullptr ? state->stratum : stratumCode_;
}

double StatModel::CurrentPsu() const {
  const RowState* state = ThreadRowState();
  return state != nullptr ? state->psu : psuCode_;
}

double StatModel::CurrentWeight() const {
  const RowState* state = ThreadRowState();
  return state != nullptr ? state->weight : weight_;
}

void StatModel::SetCurrentRow(std::int64_t r) {
  row_ = r;
  const auto u = static_cast<std::size_t>(r);
  stratumCode_ = gathered_.stratum[u];
  psuCode_ = gathered_.psu[u];
  weight_ = gathered_.weight[u];
}

// ---------------------------------------------------------------------------------
// The record pass

std::int16_t StatModel::Hessian(Matrix& h, const Matrix& g) {
  h.SetOuterProduct(g);
  return 0;
}

std::int16_t StatModel::EvaluateRecords(std::int64_t, std::int64_t, ChunkSums&) const { return 0; }

std::int16_t StatModel::AccumulateRecord(ChunkSums& sums, double likelihood, double weight, const double* g,
                                         const double* h) {
  if (!(likelihood > 0.0) || !std::isfinite(likelihood)) return kLikelihoodNotPositiveCode;
  return AccumulateRecordLog(sums, std::log(likelihood), weight, g, h);
}

std::int16_t StatModel::AccumulateRecordLog(ChunkSums& sums, double logLikelihood, double weight, const double* g,
                                            const double* h) {
  if (!std::isfinite(logLikelihood)) return kLikelihoodNotPositiveCode;
  if (logLikelihood > kCertainLogLikelihood || logLikelihood < kImpossibleLogLikelihood) ++sums.extremeRecords;
  sums.logLikelihood += logLikelihood * weight;
  const int n = sums.n;
  double* gs = sums.gradient.data();
  for (int j = 0; j < n; ++j) gs[j] += weight * g[j];
  if (sums.kind == PassKind::kIteration) {
    // The information matrix is symmetric: the upper triangle is summed here and copied
    // to the lower one once the pass is reduced.
    double* hs = sums.hessian.data();
    for (int i = 0; i < n; ++i) {
      const double* hi = h + static_cast<std::ptrdiff_t>(i) * n;
      double* si = hs + static_cast<std::ptrdiff_t>(i) * n;
      for (int j = i; j < n; ++j) si[j] += weight * hi[j];
    }
  } else {
    double* s = sums.scores.data() + static_cast<std::size_t>(sums.records) * static_cast<std::size_t>(n);
    for (int j = 0; j < n; ++j) s[j] = weight * g[j];
  }
  ++sums.records;
  return 0;
}

std::int16_t StatModel::RecordLogLikelihood(double& logLikelihood) {
  if (t_likelihoodFromLog) return kNoLikelihoodCode;
  double likelihood = 0.0;
  const std::int16_t rc = Likelihood(likelihood);
  if (rc != 0) return rc;
  if (!(likelihood > 0.0) || !std::isfinite(likelihood)) return kLikelihoodNotPositiveCode;
  logLikelihood = std::log(likelihood);
  return 0;
}

std::int16_t StatModel::Likelihood(double& likelihood) {
  double logLikelihood = 0.0;
  t_likelihoodFromLog = true;
  std::int16_t rc = 0;
  try {
    rc = RecordLogLikelihood(logLikelihood);
  } catch (...) {
    t_likelihoodFromLog = false;
    throw;
  }
  t_likelihoodFromLog = false;
  if (rc != 0) return rc;
  likelihood = std::exp(logLikelihood);
  return 0;
}

std::int16_t StatModel::EvaluateChunkThroughSlots(std::int64_t first, std::int64_t last, ChunkSums& sums,
                                                  RowState* state) {
  Matrix& g = state != nullptr ? state->gradient : recordGradient_;
  Matrix& h = state != nullptr ? state->hessian : recordHessian_;
  for (std::int64_t r = first; r < last; ++r) {
    if (state != nullptr) {
      const auto u = static_cast<std::size_t>(r);
      state->row = r;
      state->stratum = gathered_.stratum[u];
      state->psu = gathered_.psu[u];
      state->weight = gathered_.weight[u];
    } else {
      SetCurrentRow(r);
    }
    std::int16_t rc = ReadRecord();
    if (rc != 0) return rc;
    double logLikelihood = 0.0;
    rc = RecordLogLikelihood(logLikelihood);
    if (rc != 0) return rc;
    rc = Gradient(g);
    if (rc != 0) return rc;
    if (sums.kind == PassKind::kIteration) {
      rc = Hessian(h, g);
      if (rc != 0) return rc;
    }
    // The weight as ReadRecord left it (ReadObservationDesign may have changed it).
    const double weight = state != nullptr ? state->weight : weight_;
    rc = AccumulateRecordLog(sums, logLikelihood, weight, g.Data(), h.Data());
    if (rc != 0) return rc;
  }
  return 0;
}

int StatModel::GetThreadCount() const { return threadCount_ > 0 ? threadCount_ : DefaultThreadCount(); }

std::int16_t StatModel::EvaluateChunks(std::int64_t firstChunk, std::int64_t count, PassKind kind,
                                       std::vector<ChunkSums>& sums) {
  const std::int64_t rows = gathered_.rowCount;
  if (static_cast<std::int64_t>(sums.size()) < count) sums.resize(static_cast<std::size_t>(count));
  if (kind == PassKind::kVariance && static_cast<std::int64_t>(scoreRuns_.size()) < count) {
    scoreRuns_.resize(static_cast<std::size_t>(count));
  }
  auto range = [&](std::int64_t c, std::int64_t& first, std::int64_t& last) {
    first = (firstChunk + c) * kRecordsPerChunk;
    last = std::min(rows, first + kRecordsPerChunk);
  };
  const bool chunkSlot = HasRecordEvaluation();
  // Record slots that are not safe on several rows at once run on this thread, with the
  // base's own row members, as they always have.
  const bool parallelSlots = !chunkSlot && HasThreadSafeRecordSlots();
  const int threads = chunkSlot || parallelSlots ? GetThreadCount() : 1;
  std::vector<std::int16_t> codes(static_cast<std::size_t>(count), 0);
  RunChunksUntil(count, threads, [&](std::int64_t c) {
    std::int64_t first = 0;
    std::int64_t last = 0;
    range(c, first, last);
    ChunkSums& s = sums[static_cast<std::size_t>(c)];
    s.Reset(n_, kind, last - first);
    std::int16_t rc = 0;
    if (chunkSlot) {
      rc = EvaluateRecords(first, last, s);
    } else if (parallelSlots) {
      RowState state;
      state.gradient = Matrix(n_, 1);
      state.hessian = Matrix(n_, n_);
      const ScopedThreadRow scope(this, &state);
      rc = EvaluateChunkThroughSlots(first, last, s, &state);
    } else {
      rc = EvaluateChunkThroughSlots(first, last, s, nullptr);
    }
    codes[static_cast<std::size_t>(c)] = rc;
    if (rc == 0 && kind == PassKind::kVariance) SumScoreRuns(first, s, scoreRuns_[static_cast<std::size_t>(c)]);
    // A failure makes the rest of the pass pointless; the chunks before this one run to
    // their end, so the failure reported below is the same for every thread count.
    return rc == 0;
  });
  // The first failing chunk in record order names the failure, whatever thread met it.
  for (std::int16_t rc : codes) {
    if (rc != 0) return rc;
  }
  return 0;
}

void StatModel::SumScoreRuns(std::int64_t first, const ChunkSums& sums, ScoreRuns& runs) const {
  runs.firstRow.clear();
  runs.count.clear();
  runs.weight.clear();
  runs.sums.clear();
  const auto n = static_cast<std::size_t>(sums.n);
  const double* stratum = gathered_.stratum.data();
  const double* psu = gathered_.psu.data();
  const double* weight = gathered_.weight.data();
  for (std::int64_t k = 0; k < sums.records; ++k) {
    const auto r = static_cast<std::size_t>(first + k);
    const double* score = sums.scores.data() + static_cast<std::size_t>(k) * n;
    if (mergeScoreRuns_ && !runs.firstRow.empty()) {
      // Equal codes only: -0.0 joins 0.0 as the stratum set keys them, and a NaN code
      // never joins a run, so the set still refuses it.
      const auto at = static_cast<std::size_t>(runs.firstRow.back());
      if (stratum[r] == stratum[at] && psu[r] == psu[at]) {
        ++runs.count.back();
        runs.weight.back() += weight[r];
        double* sum = runs.sums.data() + (runs.count.size() - 1) * n;
        for (std::size_t j = 0; j < n; ++j) sum[j] += score[j];
        continue;
      }
    }
    runs.firstRow.push_back(first + k);
    runs.count.push_back(1);
    runs.weight.push_back(weight[r]);
    runs.sums.insert(runs.sums.end(), score, score + n);
  }
}

std::int16_t StatModel::IterationPass() {
  const std::int64_t chunks = (gathered_.rowCount + kRecordsPerChunk - 1) / kRecordsPerChunk;
  std::vector<ChunkSums> sums;
  const std::int16_t rc = EvaluateChunks(0, chunks, PassKind::kIteration, sums);
  if (rc != 0) return rc;
  double* g = gradientSum_.Data();
  double* h = hessianSum_.Data();
  for (std::int64_t c = 0; c < chunks; ++c) {
    const ChunkSums& s = sums[static_cast<std::size_t>(c)];
    logLikelihood_ += s.logLikelihood;
    for (int j = 0; j < n_; ++j) g[j] += s.gradient[static_cast<std::size_t>(j)];
    for (std::size_t k = 0; k < s.hessian.size(); ++k) h[k] += s.hessian[k];
    recordCount_ += s.records;
    extremeRecords_ += s.extremeRecords;
  }
  for (int i = 0; i < n_; ++i) {
    for (int j = 0; j < i; ++j) hessianSum_.At(i, j) = hessianSum_.At(j, i);
  }
  return 0;
}

std::int16_t StatModel::RunIterationPass() {
  previousLogLikelihood_ = logLikelihood_;
  recordCount_ = 0;
  extremeRecords_ = 0;
  recordGradient_.SetAll(0.0);
  recordHessian_.SetAll(0.0);
  gradientSum_.SetAll(0.0);
  hessianSum_.SetAll(0.0);
  logLikelihood_ = 0.0;
  std::int16_t r = BeginIteration();
  if (r != 0) return r;
  r = IterationPass();
  if (r != 0) return r;
  ++iteration_;
  return 0;
}

// ---------------------------------------------------------------------------------
// The run

std::string_view StatModel::PassFailureText(std::int16_t code) {
  if (code == kLikelihoodNotPositiveCode) return msg::kLikelihoodNotPositive;
  if (code == kNoLikelihoodCode) return msg::kNoLikelihood;
  return msg::kRecordPassFailed;
}

std::int16_t StatModel::Run() {
  MarkRunStarted();
  converged_ = 0;
  separated_ = false;
  extremeRecords_ = 0;
  try {
    if (spec_ == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    CEADDatabase* db = spec_->GetDatabase();
    if (db == nullptr) return Fail(2, procedure_messages::kNoSpecification);

    // An error left from an earlier operation must not fail this run.
    db->ClearLastError();
    if (!PrepareQuadrature(*db, *spec_)) return Finish(2);
    if (!MarkRunRecords(*db, *spec_)) return Finish(2);

    logLikelihood_ = -999999.9;
    // A set-up that refuses the model fails the run with its code; the status it set
    // stays, since an aborting status is never overwritten.
    const std::int16_t init = InitEstimation();
    TakeDatabaseError(spec_->GetDatabase());
    if (init != 0) return Fail(init, msg::kRecordPassFailed);
    if (GetAbortCode() != 0) return Finish(2);
    // Nothing to estimate would pass for a converged run with no results.
    if (n_ <= 0) return Fail(kNoParametersCode, msg::kNoParameters);
    GatherRecords();

    SetStartValues();
    if (GetAbortCode() != 0) return Finish(2);

    ShowInitialStatus();
    iteration_ = 0;
    while (iteration_ < spec_->MaxIterations) {
      if (stop_ != 0) break;
      if (previousLogLikelihood_ <= logLikelihood_ && logLikelihood_ - previousLogLikelihood_ < criterion_) break;
      if (GetAbortCode() != 0) return Finish(2);
      if (iteration_ > 0) {
        // Collinear predictors make the information singular at any estimates; the
        // first pass, at the start values, tells so before a step goes anywhere.
        if (iteration_ == 1 && HasOutcomeProbabilities()) {
          const std::string collinear = CollinearPredictorsText();
          if (!collinear.empty()) return Fail(kStepFailedCode, collinear);
        }
        const std::int16_t e = OptimizationStep();
        if (e != 0) return Fail(e, StepFailureText(e));
      }
      const std::int16_t r = RunIterationPass();
      if (r != 0) return Fail(r, PassFailureText(r));
    }
    converged_ = (stop_ != 0 || (!std::isnan(logLikelihood_) && previousLogLikelihood_ <= logLikelihood_ &&
                                 logLikelihood_ - previousLogLikelihood_ < criterion_))
                     ? 1
                     : 0;
    if (HasOutcomeProbabilities() && FitLooksSeparated()) MarkSeparated();
    if (stop_ == 0) estimationDone_ = 1;
    if (spec_->SkipVariance == 0) {
      // The variance pass is a pass like the others: a cancel stops the run before it.
      if (GetAbortCode() != 0) return Finish(2);
      SetStatus(msg::kCalculatingVariance, 0);
      const std::int16_t r = RobustVariance();
      if (r != 0) return Fail(r, PassFailureText(r));
    }
    return Finish(0);
  } catch (const std::exception& e) {
    // The message of whatever stopped the run stays visible; the run is failed, never
    // left running.
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

void StatModel::MarkSeparated() {
  if (!separated_) AddWarning(msg::kSeparation);
  separated_ = true;
  converged_ = 0;
}

bool StatModel::FitLooksSeparated() const {
  if (extremeRecords_ > 0 || StepRunsAway()) return true;
  // With fewer than two passes the change is measured from the initial value, not from
  // a step.
  if (iteration_ < 2) return false;
  const double change = logLikelihood_ - previousLogLikelihood_;
  return change > 0.0 && change >= kRunawayShare * -logLikelihood_;
}

namespace {

// The parameters of the first column of the symmetric matrix h that is, to working
// precision, a linear combination of the columns before it: those of the combination,
// then that column. Empty when every column adds something. The columns are taken in
// order on the scale of the diagonal (a correlation matrix for an information matrix),
// so a pivot that falls to kCollinearPivot marks the column; a column without any
// information (a zero diagonal) is dependent on its own.
std::vector<int> FirstDependentColumns(const Matrix& h) {
  const int n = h.GetRowCount();
  const auto un = static_cast<std::size_t>(n);
  std::vector<double> scale(un, 0.0);
  for (int i = 0; i < n; ++i) {
    const double d = h.At(i, i);
    if (d > 0.0 && std::isfinite(d)) scale[static_cast<std::size_t>(i)] = 1.0 / std::sqrt(d);
  }
  // Rows of the Cholesky factor over the independent columns found so far.
  std::vector<double> factor(un * un, 0.0);
  auto l = [&](int i, int j) -> double& { return factor[static_cast<std::size_t>(i) * un + static_cast<std::size_t>(j)]; };
  std::vector<int> kept;
  for (int j = 0; j < n; ++j) {
    const double sj = scale[static_cast<std::size_t>(j)];
    if (sj == 0.0) {
      if (h.At(j, j) == 0.0) return {j};
      return {};  // a negative or non-finite diagonal is no question of collinearity
    }
    double residual = 1.0;
    for (std::size_t a = 0; a < kept.size(); ++a) {
      const int k = kept[a];
      double sum = h.At(j, k) * sj * scale[static_cast<std::size_t>(k)];
      for (std::size_t b = 0; b < a; ++b) sum -= l(j, kept[b]) * l(k, kept[b]);
      l(j, k) = sum / l(k, k);
      residual -= l(j, k) * l(j, k);
    }
    if (!std::isfinite(residual)) return {};
    if (residual > StatModel::kCollinearPivot) {
      l(j, j) = std::sqrt(residual);
      kept.push_back(j);
      continue;
    }
    // Column j = sum of c_k column k over the kept columns: L' c = y, y the row of j.
    std::vector<double> c(kept.size(), 0.0);
    double largest = 0.0;
    for (std::size_t a = kept.size(); a-- > 0;) {
      const int k = kept[a];
      double sum = l(j, k);
      for (std::size_t b = a + 1; b < kept.size(); ++b) sum -= l(kept[b], k) * c[b];
      c[a] = sum / l(k, k);
      largest = std::max(largest, std::fabs(c[a]));
    }
    std::vector<int> involved;
    for (std::size_t a = 0; a < kept.size(); ++a) {
      if (std::fabs(c[a]) > 1e-6 * largest) involved.push_back(kept[a]);
    }
    involved.push_back(j);
    return involved;
  }
  return {};
}

}  // namespace

std::string StatModel::CollinearPredictorsText() {
  const std::vector<int> involved = FirstDependentColumns(hessianSum_);
  if (involved.empty()) return {};
  std::string names;
  for (int i : involved) {
    if (!names.empty()) names += ", ";
    names += GetParameterName(i);
  }
  std::string text(msg::kCollinearPredictors);
  text.replace(text.find("%s"), 2, matrix_messages::kGaussJordanSingular2);
  // The names go in last, so that a "%" in a label is never read as a conversion.
  text.replace(text.find("%s"), 2, names);
  // As long as the status of any failed run may be.
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string StatModel::StepFailureText(std::int16_t code) {
  if (code == kStepFailedCode && HasOutcomeProbabilities()) {
    // Probabilities pushed to 0 or 1 leave no information to step with: the outcome is
    // separated, whatever the matrix says about the predictors.
    if (extremeRecords_ > 0) {
      MarkSeparated();
      return std::string(msg::kSeparation);
    }
    std::string collinear = CollinearPredictorsText();
    if (!collinear.empty()) return collinear;
  }
  return std::string(msg::kOptimizationError);
}

// ---------------------------------------------------------------------------------
// Steps

std::string StatModel::FormatLogLikelihood() const { return FormatDouble(msg::kLogLikelihood, logLikelihood_); }

std::int16_t StatModel::Step() {
  const std::string text = FormatLogLikelihood();
  {
    // The status is formatted here so that the text is never read as a format.
    char status[160];
    std::snprintf(status, sizeof status, msg::kIterationStatus, iteration_, text.c_str());
    SetStatus(status, 0);
  }
  if (spec_->IterationTrace != 0) Trace(msg::kIterationTrace, iteration_, text);
  if (spec_->EstimateTrace != 0) Trace(msg::kEstimateTrace, iteration_, theta_);
  if (spec_->DerivativeTrace != 0 && GetStatusBlock().HasTrace()) {
    Trace(msg::kDerivativeTrace, iteration_, gradientSum_);
    Matrix inverse;
    inverse.Assign(hessianSum_.Inverse(true));
    Trace(msg::kInverseTrace, iteration_, inverse);
  }
  const std::int16_t r = ChooseStep(step_, gradientSum_, hessianSum_);
  if (spec_->StepTrace != 0) Trace(msg::kStepTrace, iteration_, step_);
  savedGradient_.Assign(gradientSum_);
  savedHessian_.Assign(hessianSum_);
  savedTheta_.Assign(theta_);
  if (r != 0) return r;
  theta_.AddInPlace(step_);
  return 0;
}

std::int16_t StatModel::ChooseStep(Matrix& step, Matrix& g, Matrix& h) {
  step.Resize(g.GetRowCount(), g.GetColumnCount());
  const bool fell = logLikelihood_ - previousLogLikelihood_ < 0.0 && iteration_ > 0;
  switch (spec_->MethodCode) {
    case 1:
      return fell ? SteepestAscentStep(step, g, h, 1.0) : NewtonStep(step, g, h, stepScale_);
    case 2:
      return fell ? NewtonStep(step, g, h, 1.0) : SteepestAscentStep(step, g, h, 1.0);
    case 3:
      return NewtonStep(step, g, h, 1.0);
    case 4:
      return SteepestAscentStep(step, g, h, 1.0);
    case 5:
      if (fell) {
        if (backtracking_ == 0) {
          g.Assign(savedGradient_);
          h.Assign(savedHessian_);
          theta_.Assign(savedTheta_);
          logLikelihood_ = previousLogLikelihood_;
        } else {
          stepScale_ = 1.0;
          failureCount_ = 0;
        }
        backtracking_ = 1;
        if (++failureCount_ >= 3) {
          failureCount_ = 1;
          stepScale_ *= 0.5;
        }
        return SteepestAscentStep(step, g, h, 1.0);
      }
      if (backtracking_ == 0) failureCount_ = 0;
      backtracking_ = 0;
      return NewtonStep(step, g, h, stepScale_);
    case 6: {
      const int n = g.GetRowCount();
      for (int j = 0; j < n; ++j) {
        const double t = theta_.At(j, 0);
        const bool up = g.At(j, 0) > 0.0;
        if (iteration_ == 1) {
          step.At(j, 0) = up ? (1.0 - t) / 2.0 : (-1.0 - t) / 2.0;
        } else {
          const double d = std::fabs(t - savedTheta_.At(j, 0));
          step.At(j, 0) = up ? d / 2.0 : -d / 2.0;
        }
      }
      return 0;
    }
    default:
      return kStepFailedCode;
  }
}

std::int16_t StatModel::NewtonStep(Matrix& step, const Matrix& g, const Matrix& h, double scale) {
  if (g.GetRowCount() != h.GetColumnCount()) return kStepFailedCode;
  Matrix hc(h);
  try {
    step.Assign(hc.Inverse(true).Multiply(g));
  } catch (const CExceptionMatrix&) {
    // A singular information matrix is a failed step, reported as such by the loop.
    return kStepFailedCode;
  }
  if (scale != 0.0) step.MultiplyScalarInPlace(scale);
  return 0;
}

std::int16_t StatModel::SteepestAscentStep(Matrix& step, const Matrix& g, const Matrix& h, double scale) {
  if (g.GetRowCount() != h.GetColumnCount()) return kStepFailedCode;
  const int n = g.GetRowCount();
  double gg = 0.0;
  double ghg = 0.0;
  for (int i = 0; i < n; ++i) {
    gg += g.At(i, 0) * g.At(i, 0);
    double hg = 0.0;
    for (int j = 0; j < n; ++j) hg += h.At(i, j) * g.At(j, 0);
    ghg += g.At(i, 0) * hg;
  }
  step.Resize(n, 1);
  // At a zero gradient there is nowhere to go: no step. Without a positive curvature
  // along the gradient the step length g'g / g'Hg means nothing (0/0 or a step
  // backwards), so the step fails rather than carry NaN or a wrong sign into θ.
  if (gg == 0.0) {
    step.SetAll(0.0);
    return 0;
  }
  if (!(ghg > 0.0) || !std::isfinite(ghg) || !std::isfinite(gg)) return kStepFailedCode;
  const double factor = gg / ghg * scale;
  for (int i = 0; i < n; ++i) step.At(i, 0) = g.At(i, 0) * factor;
  return 0;
}

int StatModel::TestConvergence() {
  const double d = logLikelihood_ - previousLogLikelihood_;
  converged_ = (stop_ != 0 || (d > 0.0 && d < criterion_)) ? 1 : 0;
  if (stop_ != 0) return 2;
  if (d < criterion_ && (d > 0.0 || std::fabs(d) < 0.01 * criterion_)) return 1;
  if (iteration_ >= spec_->MaxIterations) return 3;
  return std::isnan(logLikelihood_) ? 4 : 0;
}

// ---------------------------------------------------------------------------------
// Small operations

int StatModel::ReadObservationDesign(const Matrix& vector, int position) {
  int at = position;
  const double stratum = (designFlags_ & ModelSpec::kDesignStrata) != 0 ? vector.At(at++, 0) : 1.0;
  const double psu =
      (designFlags_ & ModelSpec::kDesignCluster) != 0 ? vector.At(at++, 0) : static_cast<double>(recordCount_ + 1);
  const double weight = spec_->HasWeight() ? vector.At(at++, 0) : 1.0;
  if (RowState* state = ThreadRowState()) {
    state->stratum = stratum;
    state->psu = psu;
    state->weight = weight;
  } else {
    stratumCode_ = stratum;
    psuCode_ = psu;
    weight_ = weight;
  }
  return 0;
}

void StatModel::SetWeightVariable(int index) {
  spec_->WeightVariable = index;
  weight_ = static_cast<double>(index);
}

int StatModel::CheckCategoryCounts(const Varcoder& tally, bool warn) {
  if (tally.MinCellFrequency() < tally.GetMinCategorySize() && spec_->TooFewCasesAction == 1) {
    if (warn) AddWarning(msg::kTooFewObservations);
    return 1;
  }
  return 0;
}

int StatModel::CollectVariablesUsed(IndexList& list, bool requireAll, Matrix& row) {
  if ((designFlags_ & ModelSpec::kDesignStrata) != 0) list.Add(spec_->StrataVariable);
  if ((designFlags_ & ModelSpec::kDesignCluster) != 0) list.Add(spec_->ClusterVariable);
  if (spec_->HasWeight()) list.Add(spec_->WeightVariable);
  CEADDatabase* db = spec_->GetDatabase();
  const BitVector* marks = spec_->HasFilterMarks() ? &spec_->FilterMarks : nullptr;
  return db->ReadNextRecord(list, row, requireAll, marks);
}

}  // namespace qv
