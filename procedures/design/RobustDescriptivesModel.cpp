/*
 * Estimates weighted means, extremes and covariances of K values within each group of records,
 * adds design-based standard errors, and lays the results out as tables and a chart.
 * RunIterationPass forms the groups once, sums chunks of rows in parallel and merges them;
 * RobustVariance then turns the sums into means, collects scores by stratum and PSU and scales
 * them into the variance. A second route takes one record at a time through ReadRecord, Likelihood
 * and AccumulateObservationScore and ends in PostEstimate. Parameter p belongs to group p / K and
 * variable p % K throughout. The estimates vector holds weighted sums until ComputeMeans has run,
 * so scores and tables must come after it.
 */
#include "procedures/design/RobustDescriptivesModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "platform/ParallelChunks.h"
#include "procedures/common/ChunkedPass.h"
#include "procedures/common/GroupKeys.h"
#include "procedures/common/ProcedureTables.h"

namespace qv {

namespace texts = descriptives_texts;

namespace {

// Chunks summed between two combinations: enough to keep the threads busy, few enough
// that the per-chunk sums stay small when there are many groups.
constexpr std::int64_t kChunksPerBatch = 64;
// The most doubles the per-chunk sums of one batch may hold together.
constexpr std::size_t kBatchDoubles = std::size_t{1} << 24;

// Marks a value that does not exist: an index out of range, or a design effect in a group without
// spread.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The scores of one chunk, summed over runs of adjacent rows that share their stratum
// and PSU (a PSU's records are usually adjacent).
struct ScoreChunk {
  // The gathered row that opened each run; its stratum and PSU stand for the whole run when the
  // scores are handed over.
  std::vector<std::int64_t> firstRow;
  std::vector<int> count;
  std::vector<double> weight;
  // Each run owns P consecutive doubles, and only the entries of groups met in the run differ from
  // 0.
  std::vector<double> sums;  // runs x P

  // Clearing keeps the capacity of the vectors, so a chunk reused in the next batch seldom has to
  // allocate.
  void Clear() {
    firstRow.clear();
    count.clear();
    weight.clear();
    sums.clear();
  }
};

}  // namespace

// The per-group sums of a block of rows. The spread is summed about the group's shift c
// (its first record's values), so that it is exactly 0 for a group of one record or of
// equal values rather than the residue of Σ w x x' / N - m m'.
struct RobustDescriptivesModel::GroupSums {
  int groups = 0;
  int k = 0;
  std::vector<double> weight;         // NG
  std::vector<std::int64_t> records;  // NG
  std::vector<double> total;          // P: Σ w x
  std::vector<double> centred;        // P: Σ w (x - c)
  std::vector<double> cross;          // NG x K x K: Σ w (x - c)(x - c)'
  std::vector<double> minimum;        // P
  std::vector<double> maximum;        // P

  // The extremes start from constants of their own because a start of 0 would beat a minimum of
  // all-positive data or a maximum of all-negative data.
  void Reset(int groupCount, int valueCount) {
    groups = groupCount;
    k = valueCount;
    const auto ng = static_cast<std::size_t>(groupCount);
    const auto uk = static_cast<std::size_t>(valueCount);
    weight.assign(ng, 0.0);
    records.assign(ng, 0);
    total.assign(ng * uk, 0.0);
    centred.assign(ng * uk, 0.0);
    cross.assign(ng * uk * uk, 0.0);
    minimum.assign(ng * uk, texts::kMinimumStart);
    maximum.assign(ng * uk, texts::kMaximumStart);
  }
  // The size of one instance in 8-byte items: per group a weight and a record count, four
  // K-vectors and one K x K block. With K = 3 that is 2 + 12 + 9 = 23 per group. It needs only
  // groups and k, so it works before any array is allocated.
  std::size_t Doubles() const { return static_cast<std::size_t>(groups) * (2 + 4 * k + k * k); }
};

// The sums and the tally are created empty rather than left null, because InitEstimation and
// FreeEstimation dereference sums_ without a check.
RobustDescriptivesModel::RobustDescriptivesModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : RobustModel(std::move(spec), status), sums_(std::make_unique<GroupSums>()),
      groupTally_(std::make_unique<Varcoder>(-1, 0)) {
  AddCommand(texts::kCorrelationsCommand, texts::kCorrelations);
  AddCommand(texts::kShowDescriptiveCommand, texts::kShowDescriptive);
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kDesignEffectsCommand, texts::kDesignEffects);
  AddCommand(texts::kLineChartCommand, texts::kLineChart);
  AddCommand(texts::kBarChartCommand, texts::kBarChart);
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
}

// Defaulted here and not in the class, since the unique_ptr to GroupSums can only be destroyed
// where GroupSums is a complete type.
RobustDescriptivesModel::~RobustDescriptivesModel() = default;

void RobustDescriptivesModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x0D;
  launch.DependentList = 0x8D;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0;
  launch.StartValuesButton = 0;
  launch.ByList = 0;
  launch.ReplicateList = 0;
  launch.TooFewCasesChoice = 0;
}

void RobustDescriptivesModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = texts::kTypeCode;
  // This counts the listed variables, analysis and group ones together. The number of estimates,
  // groups times K, is known only once FormGroups has run.
  spec.ParameterCount = static_cast<std::int16_t>(spec.ModelVariables.GetCount());
  spec.TermCount = spec.DependentCount;
  // The subtest settings belong to the latent-ability procedures; a descriptive run has
  // no quadrature to set up.
  spec.SubtestSettings.clear();
  spec.NoConstant = 1;
}

int RobustDescriptivesModel::ValueCount() const { return GetModelSpec()->DependentCount; }

// The dependents occupy columns 0 to K - 1 and the group variables follow, so the count of values
// is also the first group column. With 2 dependents among 3 model variables, K is 2 and column 2
// is the single group variable.
int RobustDescriptivesModel::GroupColumn() const { return GetModelSpec()->DependentCount; }

// The values are simply the leading k_ columns of the row, so the row number and the group are not
// needed; out must have room for k_ doubles.
void RobustDescriptivesModel::RowValues(std::int64_t, const double* row, int, double* out) const {
  std::copy_n(row, k_, out);
}

// Returns 1 after posting an abort status when there is no analysis variable. Otherwise it drops
// all state of an earlier run, so that the first pass forms its groups afresh.
std::int16_t RobustDescriptivesModel::InitEstimation() {
  RobustModel::InitEstimation();
  const ModelSpec& spec = *GetModelSpec();
  k_ = ValueCount();
  // Clamped at 0, as the result sizes arrays and bounds loops; 0 means that the records are not
  // split by any variable.
  groupVariables_ = std::max(0, spec.ModelVariables.GetCount() - GroupColumn());
  if (k_ <= 0) {
    SetAbortStatus(procedure_texts::kNoParameters);
    SetParameterCount(0);
    return 1;
  }
  // Until the groups are formed from the gathered records the run has one group.
  SetParameterCount(k_);
  groupCount_ = 0;
  groupsFormed_ = false;
  meansDone_ = false;
  rowGroup_.clear();
  groupKeys_.clear();
  groupRecords_.clear();
  shift_.clear();
  centred_.clear();
  sums_->Reset(0, k_);
  // One record as ReadRecord lays it out: the K values first, then the values of the group
  // variables.
  dataRow_.assign(static_cast<std::size_t>(k_ + groupVariables_), 0.0);
  groupTally_ = std::make_unique<Varcoder>(-1, groupVariables_);
  tallyTaken_ = false;
  designCounter_.reset();
  counterDue_ = false;
  scoreStrata_.Clear();
  return 0;
}

// Clears the flags together with the arrays, so that GroupOfRow answers -1 and GetGroupRecords 0
// instead of reading released storage.
void RobustDescriptivesModel::FreeEstimation() {
  for (Matrix* m : {&weightedN_, &minimum_, &maximum_, &cross_, &covariance_, &score_}) *m = Matrix();
  rowGroup_.clear();
  groupKeys_.clear();
  groupRecords_.clear();
  shift_.clear();
  centred_.clear();
  sums_->Reset(0, 0);
  dataRow_.clear();
  scoreStrata_.Clear();
  designCounter_.reset();
  counterDue_ = false;
  // An empty tally takes the place of the old one, so GetGroupTally still has an object to return;
  // with groupsFormed_ false it is not filled.
  groupTally_ = std::make_unique<Varcoder>(-1, 0);
  tallyTaken_ = false;
  groupCount_ = 0;
  groupsFormed_ = false;
  meansDone_ = false;
  RobustModel::FreeEstimation();
}

// Codes every gathered row to a group, then sizes everything that depends on the number of groups.
// It needs the gathered records, so RunIterationPass calls it after BeginIteration.
std::int16_t RobustDescriptivesModel::FormGroups() {
  const GatheredRecords& gathered = Gathered();
  GroupCoding coding;
  // The qualification is needed: inside the class the member of the same name hides the free
  // function.
  qv::FormGroups(gathered.values.data(), gathered.rowCount, gathered.columnCount, GroupColumn(), groupVariables_,
                 coding, GetThreadCount());
  rowGroup_ = std::move(coding.rowGroup);
  groupKeys_ = std::move(coding.keys);
  groupRecords_ = std::move(coding.groupRecords);
  groupCount_ = coding.groupCount;
  groupsFormed_ = true;

  // Three groups of two variables give p = 6, with group 1 holding parameters 2 and 3.
  const int p = groupCount_ * k_;
  SetParameterCount(p);
  weightedN_ = Matrix(groupCount_, 1);
  minimum_ = Matrix(p, 1);
  maximum_ = Matrix(p, 1);
  minimum_.SetAll(texts::kMinimumStart);
  maximum_.SetAll(texts::kMaximumStart);
  // Both matrices are full P x P, so their memory grows with the square of the group count: 1000
  // groups of 2 variables need 4,000,000 cells each.
  cross_ = Matrix(p, p);
  covariance_ = Matrix(p, p);
  centred_.assign(static_cast<std::size_t>(p), 0.0);
  // Each group's shift: the values of its first record.
  shift_.assign(static_cast<std::size_t>(p), 0.0);
  // Marks the groups whose first record has been met. Rows are scanned in order, so the lowest row
  // of each group supplies its shift, whatever the thread count.
  std::vector<std::uint8_t> shifted(static_cast<std::size_t>(groupCount_), 0);
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const int g = rowGroup_[static_cast<std::size_t>(r)];
    if (shifted[static_cast<std::size_t>(g)] != 0) continue;
    shifted[static_cast<std::size_t>(g)] = 1;
    RowValues(r, gathered.Row(r), g, shift_.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(k_));
  }
  sums_->Reset(groupCount_, k_);
  // A tally built before is out of date.
  groupTally_ = std::make_unique<Varcoder>(-1, groupVariables_);
  tallyTaken_ = false;
  // Called last, when keys, sizes and shifts are all in place; a non-zero return ends the pass
  // before anything is summed.
  return OnGroupsFormed();
}

// Fills the tally at most once, on demand. It does nothing before the groups exist, after the
// vector is made, or once the tally has been handed over. The weights come from weightedN_, so the
// pass should have finished first.
void RobustDescriptivesModel::BuildGroupTally() {
  if (tallyTaken_ || groupTally_ == nullptr || groupTally_->IsVectorMade() || !groupsFormed_) return;
  FillGroupTally(*groupTally_);
}

void RobustDescriptivesModel::FillGroupTally(Varcoder& tally) const {
  tally.Init(groupVariables_, -1);
  const auto g = static_cast<std::size_t>(groupVariables_);
  // The work is proportional to the number of records, not of groups, because each record is one
  // Add. A group of 3 records with weight 4.5 gives one Add of 4.5 and two of 0.
  for (int c = 0; c < groupCount_; ++c) {
    const std::int64_t n = groupRecords_[static_cast<std::size_t>(c)];
    if (n <= 0) continue;
    const double* key = groupKeys_.data() + static_cast<std::size_t>(c) * g;
    // One observation carries the group's weight, the others none, so that the cell
    // holds both the record count and the weighted sum of the group.
    tally.Add(key, weightedN_.GetRowCount() > c ? weightedN_.At(c, 0) : 0.0);
    for (std::int64_t i = 1; i < n; ++i) tally.Add(static_cast<const double*>(nullptr), 0.0);
  }
  tally.MakeVector();
}

// The model keeps ownership. The pointer is null after TakeGroupTally, and an earlier one dies
// when the groups are formed again or the estimation is freed.
Varcoder* RobustDescriptivesModel::GetGroupTally() {
  BuildGroupTally();
  return groupTally_.get();
}

// Ownership passes to the caller, built first if need be. The flag stops later calls from building
// again, and DesignCounter then makes a tally of its own.
std::unique_ptr<Varcoder> RobustDescriptivesModel::TakeGroupTally() {
  BuildGroupTally();
  tallyTaken_ = true;
  return std::move(groupTally_);
}

// The call to DesignCounter comes first so that a count still due is made before the pointer is
// moved out. Afterwards the member is empty and GetTestDegreesOfFreedom falls back on the overall
// degrees of freedom.
std::unique_ptr<CDesignHelper> RobustDescriptivesModel::TakeCellStatistics() {
  DesignCounter();
  return std::move(designCounter_);
}

// ---------------------------------------------------------------------------------
// The accumulation pass

void RobustDescriptivesModel::AddRowToSums(std::int64_t, const double* values, int group, double weight,
                                           GroupSums& sums) const {
  const auto uk = static_cast<std::size_t>(k_);
  const auto ug = static_cast<std::size_t>(group);
  // Weight and record count are kept apart: a record of weight 0 still adds 1 to the count.
  sums.weight[ug] += weight;
  ++sums.records[ug];
  double* total = sums.total.data() + ug * uk;
  double* centred = sums.centred.data() + ug * uk;
  double* minimum = sums.minimum.data() + ug * uk;
  double* maximum = sums.maximum.data() + ug * uk;
  double* cross = sums.cross.data() + ug * uk * uk;
  const double* shift = shift_.data() + ug * uk;
  // When cross-products are not kept, centred and cross stay at 0, while totals and extremes are
  // still collected.
  const bool crossProducts = KeepsCrossProducts();
  for (std::size_t i = 0; i < uk; ++i) {
    const double x = values[i];
    // Every record counts for the extremes, whatever its weight.
    if (x < minimum[i]) minimum[i] = x;
    if (x > maximum[i]) maximum[i] = x;
    // This sum is taken about 0, not about the shift, because it becomes the mean once divided by
    // the group's weight.
    total[i] += weight * x;
    // The upper triangle only; the copy into C mirrors it, so that C is symmetric.
    if (crossProducts) {
      // The weighted deviation serves twice: it is added to the first-order sum and multiplies
      // every deviation from column i onwards.
      const double wd = weight * (x - shift[i]);
      centred[i] += wd;
      for (std::size_t j = i; j < uk; ++j) cross[i * uk + j] += wd * (values[j] - shift[j]);
    }
  }
}

// Covers the rows from first up to but not including last. It writes only to sums and to a local
// buffer, so threads may run it side by side as long as each has its own GroupSums.
void RobustDescriptivesModel::SumRows(std::int64_t first, std::int64_t last, GroupSums& sums) const {
  const GatheredRecords& gathered = Gathered();
  const double* weight = gathered.weight.data();
  std::vector<double> values(static_cast<std::size_t>(k_));
  for (std::int64_t r = first; r < last; ++r) {
    const int g = rowGroup_[static_cast<std::size_t>(r)];
    RowValues(r, gathered.Row(r), g, values.data());
    AddRowToSums(r, values.data(), g, weight[static_cast<std::size_t>(r)], sums);
  }
}

// Both sides must have been Reset to the same group and value counts, since the loops follow the
// sizes of sums_ alone. It runs on the calling thread after a batch has finished, so it needs no
// lock.
void RobustDescriptivesModel::MergeSums(const GroupSums& from) {
  GroupSums& to = *sums_;
  for (std::size_t i = 0; i < to.weight.size(); ++i) {
    to.weight[i] += from.weight[i];
    to.records[i] += from.records[i];
  }
  for (std::size_t i = 0; i < to.total.size(); ++i) {
    to.total[i] += from.total[i];
    to.centred[i] += from.centred[i];
    to.minimum[i] = std::min(to.minimum[i], from.minimum[i]);
    to.maximum[i] = std::max(to.maximum[i], from.maximum[i]);
  }
  for (std::size_t i = 0; i < to.cross.size(); ++i) to.cross[i] += from.cross[i];
}

std::int16_t RobustDescriptivesModel::RunIterationPass() {
  // Nothing is maximised here, so 0 is set as the log-likelihood, with the value held before
  // passed beside it.
  SetLogLikelihoods(0.0, GetLogLikelihood());
  std::int16_t rc = BeginIteration();
  if (rc != 0) return rc;
  // Groups and shifts survive later passes of the same run; only the sums are built anew.
  if (!groupsFormed_) {
    rc = FormGroups();
    if (rc != 0) return rc;
  }
  sums_->Reset(groupCount_, k_);
  const std::int64_t rows = Gathered().rowCount;
  const std::int64_t chunks = ChunkCount(rows);
  // Never gets arrays: it exists to ask how large one chunk's sums would be.
  GroupSums probe;
  probe.groups = groupCount_;
  probe.k = k_;
  // Memory sets the batch size. With 10,000 groups and K = 10 a chunk needs 10,000 x 142 =
  // 1,420,000 doubles, so 11 chunks fit into 16,777,216. With 10 groups and K = 2 the quotient is
  // far above 64 and is cut to 64. The inner maximum avoids dividing by 0 when there are no
  // groups, and the lower bound of 1 lets a single oversized chunk still go ahead.
  const std::int64_t perBatch =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(kBatchDoubles / std::max<std::size_t>(probe.Doubles(), 1)),
                               1, kChunksPerBatch);
  std::vector<GroupSums> parts(static_cast<std::size_t>(std::min(chunks, perBatch)));
  for (std::int64_t batch = 0; batch < chunks; batch += perBatch) {
    const std::int64_t count = std::min(perBatch, chunks - batch);
    ForEachChunk(rows, batch, count, GetThreadCount(), [&](std::int64_t c, std::int64_t first, std::int64_t last) {
      GroupSums& part = parts[static_cast<std::size_t>(c)];
      // The parts are reused from batch to batch, so the sums already merged must be wiped or they
      // would count twice.
      part.Reset(groupCount_, k_);
      SumRows(first, last, part);
    });
    // Chunk order: the sums are the same on any thread count.
    for (std::int64_t c = 0; c < count; ++c) MergeSums(parts[static_cast<std::size_t>(c)]);
  }
  // The sums into the members the accessors read.
  const GroupSums& s = *sums_;
  // Weighted sums go into the estimates here, not means; ComputeMeans divides them later.
  double* theta = Theta().Data();
  for (int g = 0; g < groupCount_; ++g) weightedN_.At(g, 0) = s.weight[static_cast<std::size_t>(g)];
  for (int p = 0; p < groupCount_ * k_; ++p) {
    theta[p] = s.total[static_cast<std::size_t>(p)];
    centred_[static_cast<std::size_t>(p)] = s.centred[static_cast<std::size_t>(p)];
    minimum_.At(p, 0) = s.minimum[static_cast<std::size_t>(p)];
    maximum_.At(p, 0) = s.maximum[static_cast<std::size_t>(p)];
  }
  // Only the K x K blocks on the diagonal are written below, so the cells between groups must be
  // set to 0 here.
  cross_.SetAll(0.0);
  const auto uk = static_cast<std::size_t>(k_);
  for (int g = 0; g < groupCount_; ++g) {
    const double* block = s.cross.data() + static_cast<std::size_t>(g) * uk * uk;
    for (int i = 0; i < k_; ++i) {
      for (int j = i; j < k_; ++j) {
        const double c = block[static_cast<std::size_t>(i) * uk + static_cast<std::size_t>(j)];
        cross_.At(g * k_ + i, g * k_ + j) = c;
        cross_.At(g * k_ + j, g * k_ + i) = c;
      }
    }
  }
  // The estimates are sums again; without this reset ComputeMeans would return early and leave
  // them undivided.
  meansDone_ = false;
  SetRecordCount(rows);
  // One pass over the data gives the exact sums, so there is nothing left to iterate.
  SetConverged(1);
  SetIteration(GetIteration() + 1);
  return 0;
}

// Loads the current record into dataRow_, where Likelihood and AccumulateObservationScore expect
// it; it has to run before either of them.
std::int16_t RobustDescriptivesModel::ReadRecord() {
  const std::int64_t r = CurrentRow();
  const double* row = Gathered().Row(r);
  const int g = GroupOfRow(r);
  RowValues(r, row, g, dataRow_.data());
  std::copy_n(row + GroupColumn(), groupVariables_, dataRow_.data() + k_);
  return 0;
}

// Adds the current record to the sums, as AddRowToSums does for a chunk, and always reports a
// likelihood of 0. The estimates must still hold sums at this point. The record counts per group
// are not touched, as FormGroups has already set them.
std::int16_t RobustDescriptivesModel::Likelihood(double& likelihood) {
  likelihood = 0.0;
  const std::int64_t r = CurrentRow();
  const int g = GroupOfRow(r);
  // A record without a group is passed over and is not treated as an error.
  if (g < 0 || g >= groupCount_) return 0;
  // The record goes straight into the members, as the pass's combined sums would.
  const double w = CurrentWeight();
  weightedN_.At(g, 0) += w;
  meansDone_ = false;
  double* theta = Theta().Data();
  for (int i = 0; i < k_; ++i) {
    const int p = g * k_ + i;
    const double x = dataRow_[static_cast<std::size_t>(i)];
    if (x < minimum_.At(p, 0)) minimum_.At(p, 0) = x;
    if (x > maximum_.At(p, 0)) maximum_.At(p, 0) = x;
    theta[p] += w * x;
    if (!KeepsCrossProducts()) continue;
    const double wd = w * (x - shift_[static_cast<std::size_t>(p)]);
    centred_[static_cast<std::size_t>(p)] += wd;
    for (int j = i; j < k_; ++j) {
      const int q = g * k_ + j;
      const double c = wd * (dataRow_[static_cast<std::size_t>(j)] - shift_[static_cast<std::size_t>(q)]);
      cross_.At(p, q) += c;
      // The mirror cell is kept up to date at once; the test keeps a diagonal cell from receiving
      // the same product twice.
      if (j != i) cross_.At(q, p) += c;
    }
  }
  return 0;
}

// Has the same side effect as Likelihood, so calling both for one record would add it twice.
std::int16_t RobustDescriptivesModel::RecordLogLikelihood(double& logLikelihood) { return Likelihood(logLikelihood); }

// Gives -1 before the groups are formed and for a row out of range; callers use that to skip the
// record.
int RobustDescriptivesModel::GroupOfRow(std::int64_t r) const {
  if (!groupsFormed_ || r < 0 || static_cast<std::size_t>(r) >= rowGroup_.size()) return -1;
  return rowGroup_[static_cast<std::size_t>(r)];
}

std::int64_t RobustDescriptivesModel::GetGroupRecords(int g) const {
  if (g < 0 || static_cast<std::size_t>(g) >= groupRecords_.size()) return 0;
  return groupRecords_[static_cast<std::size_t>(g)];
}

// Points into groupKeys_, at one double per group variable, and is valid until the groups are
// formed again or freed. Null also when there are no group variables, which is an ordinary case.
const double* RobustDescriptivesModel::GetGroupKey(int g) const {
  if (g < 0 || g >= groupCount_ || groupVariables_ == 0) return nullptr;
  return groupKeys_.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(groupVariables_);
}

// ---------------------------------------------------------------------------------
// Means, variance and covariance

void RobustDescriptivesModel::ComputeMeans() {
  // The estimates hold the sums until the first call and the means after it.
  if (meansDone_) return;
  meansDone_ = true;
  double* theta = Theta().Data();
  // The integer division p / k_ finds the group whose weight divides this sum. If all weights in a
  // group are 0, this is 0 times infinity and the mean is not a number.
  for (int p = 0; p < groupCount_ * k_; ++p) theta[p] *= 1.0 / weightedN_.At(p / k_, 0);
}

// Even without a variance the means are required, or the estimates would be left as weighted sums.
void RobustDescriptivesModel::SkipVariance() { ComputeMeans(); }

void RobustDescriptivesModel::ComputeCovariance() {
  const int p = groupCount_ * k_;
  // Leaves the covariance untouched when the sums have not been sized for the present groups.
  if (cross_.GetRowCount() != p || centred_.size() != static_cast<std::size_t>(p)) return;
  // Within each group S = C / N - d d', C and d = Σ w (x - c) / N about the group's shift
  // c: the covariance does not depend on c, and the values of one record or of equal
  // records give exactly 0. Groups share no record, so the blocks between them stay 0.
  for (int g = 0; g < groupCount_; ++g) {
    const double n = weightedN_.At(g, 0);
    for (int a = 0; a < k_; ++a) {
      const int i = g * k_ + a;
      const double di = centred_[static_cast<std::size_t>(i)] / n;
      for (int b = 0; b < k_; ++b) {
        const int j = g * k_ + b;
        // For values 10 and 12 with weights 1 and 3 the shift is 10, the centred sum 6 and the
        // cross sum 12. With N = 4 this gives 12 / 4 - 1.5 x 1.5 = 0.75, the weighted variance
        // about the mean 11.5. The divisor is the weight sum, without subtracting 1.
        covariance_.At(i, j) = cross_.At(i, j) / n - di * (centred_[static_cast<std::size_t>(j)] / n);
      }
    }
  }
}

void RobustDescriptivesModel::GetCovariance(Matrix& out) const { out.Assign(covariance_); }

// Expects out to be P x P already. Cells between two groups come out as 0 where both variables
// have spread, and a variable without spread gives 0 / 0, which is not a number.
void RobustDescriptivesModel::ComputeCorrelations(Matrix& out) const {
  const int p = groupCount_ * k_;
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < p; ++j) {
      out.At(i, j) = covariance_.At(i, j) / std::sqrt(covariance_.At(i, i) * covariance_.At(j, j));
    }
  }
}

// Computes each record's score, weight times deviation from the group mean, so ComputeMeans must
// have run. Neighbouring records of one PSU are added together first, which cuts the number of
// AddScores calls.
std::int16_t RobustDescriptivesModel::ScorePass() {
  const GatheredRecords& gathered = Gathered();
  const int p = groupCount_ * k_;
  const auto up = static_cast<std::size_t>(p);
  const auto uk = static_cast<std::size_t>(k_);
  // Without a cluster variable runs are not merged, and each record is handed over by itself.
  const bool mergeRuns = GetModelSpec()->ClusterVariable >= 0;
  const double* m = GetTheta().Data();
  const std::int64_t rows = gathered.rowCount;
  const std::int64_t chunks = ChunkCount(rows);
  std::vector<ScoreChunk> parts(static_cast<std::size_t>(std::min(chunks, kChunksPerBatch)));
  for (std::int64_t batch = 0; batch < chunks; batch += kChunksPerBatch) {
    const std::int64_t count = std::min(kChunksPerBatch, chunks - batch);
    ForEachChunk(rows, batch, count, GetThreadCount(), [&](std::int64_t c, std::int64_t first, std::int64_t last) {
      ScoreChunk& part = parts[static_cast<std::size_t>(c)];
      part.Clear();
      std::vector<double> values(uk);
      const double* stratum = gathered.stratum.data();
      const double* psu = gathered.psu.data();
      const double* weight = gathered.weight.data();
      for (std::int64_t r = first; r < last; ++r) {
        const auto ur = static_cast<std::size_t>(r);
        const int g = rowGroup_[ur];
        RowValues(r, gathered.Row(r), g, values.data());
        const double w = weight[ur];
        bool joined = false;
        if (mergeRuns && !part.firstRow.empty()) {
          // Comparing with the run's first row is enough, as all its rows share stratum and PSU.
          // PSUs 7, 7, 7, 9, 9 in one stratum give runs of 3 and 2 records. A run ends with its
          // chunk, so one PSU may be handed over in several pieces.
          const auto at = static_cast<std::size_t>(part.firstRow.back());
          if (stratum[ur] == stratum[at] && psu[ur] == psu[at]) {
            ++part.count.back();
            part.weight.back() += w;
            joined = true;
          }
        }
        if (!joined) {
          part.firstRow.push_back(r);
          part.count.push_back(1);
          part.weight.push_back(w);
          // Appends P zeros for the new run. This may move the storage, so the pointer into sums
          // is taken only afterwards.
          part.sums.resize(part.sums.size() + up, 0.0);
        }
        // A record scores only its own group's parameters.
        double* sum = part.sums.data() + (part.count.size() - 1) * up + static_cast<std::size_t>(g) * uk;
        const double* mean = m + static_cast<std::size_t>(g) * uk;
        for (std::size_t j = 0; j < uk; ++j) sum[j] += w * (values[j] - mean[j]);
      }
    });
    // The handover is serial and in chunk order, because scoreStrata_ is shared and the order of
    // addition must not depend on the threads.
    for (std::int64_t c = 0; c < count; ++c) {
      const ScoreChunk& part = parts[static_cast<std::size_t>(c)];
      for (std::size_t run = 0; run < part.count.size(); ++run) {
        const auto r = static_cast<std::size_t>(part.firstRow[run]);
        scoreStrata_.AddScores(gathered.stratum[r], gathered.psu[r], part.weight[run], part.sums.data() + run * up,
                               part.count[run]);
      }
    }
  }
  return 0;
}

// Shared end of both routes: all scores must be in scoreStrata_ by now. The meat is computed
// first, since the matrix, degrees of freedom and PSU count read below depend on it.
void RobustDescriptivesModel::FinishVariance() {
  scoreStrata_.ComputeMeat(this);
  const Matrix& meat = scoreStrata_.GetMeatMatrix();
  const int p = groupCount_ * k_;
  Matrix& v = Variance();
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < p; ++j) {
      // Dividing by both group weights turns the variance of a score total into that of a mean: a
      // meat of 8 with a weight of 4 gives 8 / 16 = 0.5. Cells between groups are filled too,
      // because one PSU can hold records of several groups.
      v.At(i, j) = meat.At(i, j) / (weightedN_.At(i / k_, 0) * weightedN_.At(j / k_, 0));
    }
  }
  SetDesignResults(scoreStrata_.GetDegreesOfFreedom(), scoreStrata_.GetPsuCount());
  ComputeCovariance();
}

// The order is fixed: means first, as the scores are deviations from them, then an emptied stratum
// set, the score pass and the scaling. Returns 1 if no groups have been formed.
std::int16_t RobustDescriptivesModel::RobustVariance() {
  if (!groupsFormed_) return 1;
  ComputeMeans();
  scoreStrata_.Clear();
  scoreStrata_.Init(groupCount_ * k_, GetModelSpec()->ClusterVariable >= 0);
  const std::int16_t rc = ScorePass();
  if (rc != 0) return rc;
  FinishVariance();
  // The per-group design counter behind the t-tests' degrees of freedom is due from
  // now on; it reads every valid record again, so it is counted when first asked for.
  designCounter_.reset();
  counterDue_ = true;
  return 0;
}

CDesignHelper* RobustDescriptivesModel::DesignCounter() const {
  if (!counterDue_) return designCounter_.get();
  // Cleared before the attempt, so a count that fails is not tried again on each call; callers
  // then get null.
  counterDue_ = false;
  // The function is const for its callers, but building the group tally on demand changes the
  // model.
  auto* self = const_cast<RobustDescriptivesModel*>(this);
  Varcoder* tally = self->GetGroupTally();
  if (tally == nullptr && groupsFormed_) {
    // The group tally was handed over: the counter gets a tally of its own.
    counterTally_ = std::make_unique<Varcoder>(-1, groupVariables_);
    FillGroupTally(*counterTally_);
    // The tally is held in a member, not a local, so that it outlives this call along with the
    // counter that was given a reference to it.
    tally = counterTally_.get();
  }
  if (tally == nullptr) return nullptr;
  IndexList groups;
  const IndexList& listed = GetModelSpec()->ModelVariables;
  // Positions within the model's list are translated into the variable indexes stored there.
  for (int i = 0; i < groupVariables_; ++i) groups.Add(listed.GetAt(GroupColumn() + i));
  auto counter = std::make_unique<CDesignHelper>(*self->GetModelSpec(), *tally, groups, GetPsuCount());
  if (counter->Collect() != 0) return nullptr;
  designCounter_ = std::move(counter);
  return designCounter_.get();
}

// Opens the record-by-record route to the variance: the sums become means and the stratum set is
// emptied and sized for P parameters.
void RobustDescriptivesModel::BeginScoreAccumulation() {
  score_ = Matrix(groupCount_ * k_, 1);
  ComputeMeans();
  scoreStrata_.Clear();
  scoreStrata_.Init(groupCount_ * k_, GetModelSpec()->ClusterVariable >= 0);
}

void RobustDescriptivesModel::AccumulateObservationScore() {
  const int g = GroupOfRow(CurrentRow());
  // Also returns when score_ does not have P rows, as before BeginScoreAccumulation has run for
  // these groups.
  if (g < 0 || score_.GetRowCount() != groupCount_ * k_) return;
  // The record before may have belonged to another group, whose entries would otherwise be added
  // again.
  score_.SetAll(0.0);
  const double w = CurrentWeight();
  const double* m = GetTheta().Data();
  for (int j = 0; j < k_; ++j) {
    const int p = g * k_ + j;
    score_.At(p, 0) = w * (dataRow_[static_cast<std::size_t>(j)] - m[p]);
  }
  scoreStrata_.AddScore(CurrentStratum(), CurrentPsu(), w, score_);
}

// Closes the record-by-record route. Unlike RobustVariance it does not make the per-group design
// counter due.
std::int16_t RobustDescriptivesModel::PostEstimate() {
  if (!groupsFormed_) return 1;
  FinishVariance();
  return 0;
}

// Both parameters are reduced to their groups: with K = 3, parameters 4 and 8 ask for the pair of
// groups 1 and 2. Without a counter the overall degrees of freedom serve every pair. The first
// call may set off the counting.
double RobustDescriptivesModel::GetTestDegreesOfFreedom(int p, int q) const {
  const CDesignHelper* counter = DesignCounter();
  if (counter == nullptr || k_ <= 0) return GetDegreesOfFreedom();
  return static_cast<double>(counter->GetPairDf(p / k_, q / k_));
}

double RobustDescriptivesModel::GetMinimum(int p) const {
  return p >= 0 && p < minimum_.GetRowCount() ? minimum_.At(p, 0) : kNaN;
}

double RobustDescriptivesModel::GetMaximum(int p) const {
  return p >= 0 && p < maximum_.GetRowCount() ? maximum_.At(p, 0) : kNaN;
}

// Takes a parameter index, not a group index; the K parameters of a group share one weight.
double RobustDescriptivesModel::GetGroupWeight(int p) const {
  const int g = GetGroupOfParameter(p);
  return g >= 0 && g < weightedN_.GetRowCount() ? weightedN_.At(g, 0) : kNaN;
}

// ---------------------------------------------------------------------------------
// Labels and tables

std::string RobustDescriptivesModel::VariableDisplayName(int column) const {
  const ModelSpec& spec = *GetModelSpec();
  const CEADDatabase* db = spec.GetDatabase();
  // The column is a position in the model's variable list; an unknown one, or a model without a
  // database, gives an empty name.
  if (db == nullptr || column < 0 || column >= spec.ModelVariables.GetCount()) return {};
  return db->GetVariableDisplayName(spec.ModelVariables.GetAt(column));
}

std::string RobustDescriptivesModel::AnalysisDisplayName(int j) const { return VariableDisplayName(j); }

std::string RobustDescriptivesModel::GroupValueText(int g, int i) const {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const double* key = GetGroupKey(g);
  if (db == nullptr || key == nullptr) return {};
  return db->FormatValue(spec.ModelVariables.GetAt(GroupColumn() + i), key[i]);
}

// Builds "name=value, " for each group variable and ends with the analysis variable. With K = 2,
// parameter 5 is variable 1 of group 2. Labels beyond kMaxLabelLength are cut at the end.
std::string RobustDescriptivesModel::NewParameterLabel(int p) {
  std::string label;
  if (k_ <= 0) return label;
  const int g = p / k_;
  for (int i = 0; i < groupVariables_; ++i) {
    label += VariableDisplayName(GroupColumn() + i);
    label += "=";
    label += GroupValueText(g, i);
    label += ", ";
  }
  label += texts::kMeanOf;
  label += AnalysisDisplayName(p % k_);
  if (label.size() > kMaxLabelLength) label.resize(kMaxLabelLength);
  return label;
}

namespace {

// The value stays a double because a sum of weights need not be whole; the format alone decides
// how it is shown.
void SetCount(TableCell* cell, double value) {
  cell->SetDouble(value);
  cell->SetFormat(texts::kCountFormat);
}

}  // namespace

// Cells 0 .. G-1 and G of the group rows: the group's values on its first row, " " on
// the others, and the analysis variable's name.
void RobustDescriptivesModel::WriteGroupRows(Table& table, int row) const {
  // The row is passed by value, so the caller's own counter still points at the first group row
  // and it can fill the numbers into the same rows.
  for (int g = 0; g < groupCount_; ++g) {
    for (int j = 0; j < k_; ++j, ++row) {
      TableRow& line = table.GetRow(row);
      line.SetKind(5);
      for (int i = 0; i < groupVariables_; ++i) line.GetCell(i)->SetText(j == 0 ? GroupValueText(g, i) : " ");
      line.GetCell(groupVariables_)->SetText(AnalysisDisplayName(j));
    }
  }
}

namespace {

// The run report, with the note the t-tests need when there is no per-group design
// counter to give their degrees of freedom.
void NoteDesignDf(Table& table, int row, bool note, int df) {
  if (!note) return;
  TableCell* cell = table.GetRow(row).GetCell(0);
  char text[96];
  std::snprintf(text, sizeof text, texts::kDesignDfNote, df);
  // The note is appended to what the cell already says, so the run report has to be written first.
  // A note longer than the buffer is truncated by snprintf.
  cell->SetText(cell->GetText() + text);
}

}  // namespace

Table& RobustDescriptivesModel::DescriptiveTable() {
  // The base version is named explicitly: a plain call would reach this class's GetResultTable,
  // which calls this function again without end.
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  // Asking for the counter here may start the count over the records, if it is still due.
  NoteDesignDf(table, 1, DesignCounter() == nullptr && HasResults(), GetDesignDf());
  const bool weighted = GetModelSpec()->HasWeight();
  TableRow& heading = table.GetRow(row);
  for (int i = 0; i < groupVariables_; ++i) heading.GetCell(i)->SetText(VariableDisplayName(GroupColumn() + i));
  int c = groupVariables_;
  // The order of the headings must match the cells g0 to g0 + 6 filled below.
  for (std::string_view text : {texts::kVariableHeading, weighted ? texts::kWeightedN : texts::kN, texts::kMean,
                                texts::kMeanStdErr, texts::kStandardDeviation, texts::kMinimum, texts::kMaximum}) {
    heading.GetCell(c++)->SetText(text);
  }
  heading.SetKind(3);
  ++row;
  WriteGroupRows(table, row);
  const Matrix& v = Variance();
  const double* m = GetTheta().Data();
  const int g0 = groupVariables_;
  for (int g = 0; g < groupCount_; ++g) {
    for (int j = 0; j < k_; ++j, ++row) {
      const int p = g * k_ + j;
      TableRow& line = table.GetRow(row);
      SetCount(line.GetCell(g0 + 1), weightedN_.At(g, 0));
      line.GetCell(g0 + 2)->SetDouble(m[p]);
      line.GetCell(g0 + 2)->SetEstimateIndex(true, p);
      // The standard error comes from the design-based variance of the mean, whereas the standard
      // deviation in the next cell comes from the spread of the records.
      line.GetCell(g0 + 3)->SetDouble(std::sqrt(v.At(p, p)));
      line.GetCell(g0 + 4)->SetDouble(std::sqrt(covariance_.At(p, p)));
      line.GetCell(g0 + 5)->SetDouble(minimum_.At(p, 0));
      line.GetCell(g0 + 6)->SetDouble(maximum_.At(p, 0));
    }
  }
  return table;
}

Table& RobustDescriptivesModel::CorrelationsTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(texts::kCorrelationsTitle);
  table.GetRow(0).SetKind(1);
  WriteRunReport(table, 1);
  NoteDesignDf(table, 1, DesignCounter() == nullptr && HasResults(), GetDesignDf());
  int r = 2;
  // A group's block takes k_ + 2 rows: its title, the variable names and k_ lines. With K = 3 the
  // blocks start at rows 2, 7 and 12.
  for (int g = 0; g < groupCount_; ++g, r += k_ + 2) {
    TableRow& head = table.GetRow(r);
    for (int i = 0; i < groupVariables_; ++i) {
      const std::string name = VariableDisplayName(GroupColumn() + i);
      const std::string value = GroupValueText(g, i);
      // The text must hold two "%s" marks, name before value; if one were missing, replace would
      // throw out_of_range.
      std::string text(texts::kGroupEquals);
      // The value goes in first, so that a "%" in the name is never read as a conversion.
      text.replace(text.rfind("%s"), 2, value);
      text.replace(text.find("%s"), 2, name);
      head.GetCell(i)->SetText(text);
    }
    head.SetKind(1);
    TableRow& names = table.GetRow(r + 1);
    names.GetCell(0)->SetText(texts::kCorrelationsHeading);
    for (int b = 0; b < k_; ++b) names.GetCell(b + 1)->SetText(AnalysisDisplayName(b));
    names.SetKind(3);
    for (int a = 0; a < k_; ++a) {
      TableRow& line = table.GetRow(r + 2 + a);
      line.GetCell(0)->SetText(AnalysisDisplayName(a));
      const int pa = g * k_ + a;
      for (int b = 0; b < k_; ++b) {
        const int pb = g * k_ + b;
        // Worked out from the covariances directly, so only cells within the group are visited and
        // no P x P correlation matrix is needed.
        line.GetCell(b + 1)->SetDouble(covariance_.At(pa, pb) /
                                       std::sqrt(covariance_.At(pa, pa) * covariance_.At(pb, pb)));
      }
    }
  }
  table.GetColumn(0).SetKind(3);
  return table;
}

// The robust base's design summary, from the stratum set of this procedure's score pass:
// strata, PSUs and the average number of records per PSU.
void RobustDescriptivesModel::WriteScoreDesignSummary(Table& table, int row) const {
  int strata = 0;
  int psus = 0;
  int largest = 0;
  int smallest = 0;
  // All four counts are filled by the call, but only strata and PSUs are passed on.
  scoreStrata_.GetPsuStatistics(strata, psus, largest, smallest);
  WriteDesignSummary(table, row, strata, psus, GetRecordCount());
}

Table& RobustDescriptivesModel::DesignEffectsTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  table.GetRow(0).SetKind(1);
  table.GetRow(1).GetCell(0)->SetText(texts::kDesignEffectsTitle);
  table.GetRow(1).SetKind(1);
  WriteRunReport(table, 2);
  NoteDesignDf(table, 2, DesignCounter() == nullptr && HasResults(), GetDesignDf());
  WriteScoreDesignSummary(table, 3);
  TableRow& heading = table.GetRow(4);
  for (int i = 0; i < groupVariables_; ++i) heading.GetCell(i)->SetText(VariableDisplayName(GroupColumn() + i));
  int c = groupVariables_;
  for (std::string_view text : {texts::kVariableHeading, texts::kWeightedN, texts::kUnweightedN,
                                texts::kRootDesignEffect, texts::kEffectiveSampleSize}) {
    heading.GetCell(c++)->SetText(text);
  }
  heading.SetKind(3);
  int row = 5;
  WriteGroupRows(table, row);
  const Matrix& v = Variance();
  const int g0 = groupVariables_;
  for (int g = 0; g < groupCount_; ++g) {
    // The unweighted record count, because the simple-random-sampling variance depends on how many
    // records there are, not on their weights.
    const double n = static_cast<double>(GetGroupRecords(g));
    for (int j = 0; j < k_; ++j, ++row) {
      const int p = g * k_ + j;
      TableRow& line = table.GetRow(row);
      SetCount(line.GetCell(g0 + 1), weightedN_.At(g, 0));
      line.GetCell(g0 + 2)->SetFloat(static_cast<float>(n));
      line.GetCell(g0 + 2)->SetFormat(texts::kCountFormat);
      const double s = covariance_.At(p, p);
      // Without spread in the group there is no simple-random-sampling variance to
      // compare with: both cells are not numbers, as for a group of one record.
      const bool spread = s > 0.0;
      // The root of the design variance over s / (n - 1). With s = 4, n = 101 and a design
      // variance of 0.09 this is sqrt(0.09 / 0.04) = 1.5.
      line.GetCell(g0 + 3)->SetDouble(spread ? std::sqrt(v.At(p, p) / (s / (n - 1.0))) : kNaN);
      // The sample size at which simple random sampling would give the same variance: 4 / 0.09 +
      // 1, about 45.4 in that example, against 101 records.
      SetCount(line.GetCell(g0 + 4), spread ? s / v.At(p, p) + 1.0 : kNaN);
    }
  }
  return table;
}

Table& RobustDescriptivesModel::GetResultTable() {
  return IsCorrelationsMode() ? CorrelationsTable() : DescriptiveTable();
}

Table& RobustDescriptivesModel::GetCommandResult(int id) {
  // All commands write into the same table, so whatever an earlier one left is removed first.
  StatModel::GetResultTable().Reset();
  switch (id) {
    case texts::kCorrelationsCommand:
      return CorrelationsTable();
    case texts::kShowDescriptiveCommand:
      return DescriptiveTable();
    case texts::kDesignEffectsCommand:
      return DesignEffectsTable();
    // The t-test and chart commands registered in the constructor have no case here and go to the
    // base.
    default:
      return StatModel::GetCommandResult(id);
  }
}

// ---------------------------------------------------------------------------------
// The chart

std::unique_ptr<ChartCellTable> RobustDescriptivesModel::GetChartTable() {
  // Two or more analysis variables get a chart dimension of their own in front of the group
  // variables: K = 3 with two group variables gives 3 dimensions, K = 1 gives 2.
  const int leading = k_ >= 2 ? 1 : 0;
  const int d = groupVariables_ + leading;
  auto chart = std::make_unique<ChartCellTable>(d);
  chart->SetDependentLabel(k_ == 1 ? AnalysisDisplayName(0) : std::string(texts::kChartAverage));
  chart->SetTitle(GetModelSpec()->RunTitle);
  if (leading == 1) {
    ChartDimension& variables = chart->GetDimension(0);
    variables.SetName(texts::kChartVariables);
    variables.SetCategoryCount(k_);
    for (int j = 0; j < k_; ++j) variables.SetCategoryLabel(j, AnalysisDisplayName(j));
  }
  const ChartCategories categories(*chart, leading, *GetModelSpec(), GroupColumn(), groupVariables_, GetGroupTally());
  // The cells are allocated only after the categories of the dimensions have been set up.
  chart->AllocateCells();
  const Matrix& v = Variance();
  const double* m = GetTheta().Data();
  // At least one element, even for a single variable without groups, where d is 0.
  std::vector<int> indexes(static_cast<std::size_t>(std::max(d, 1)), 0);
  for (int g = 0; g < groupCount_; ++g) {
    categories.Locate(GetGroupKey(g), indexes.data());
    for (int j = 0; j < k_; ++j) {
      // Slot 0 belongs to the variable dimension, so only it changes within a group while the
      // positions found by Locate stay.
      if (leading == 1) indexes[0] = j;
      const int p = g * k_ + j;
      chart->SetCell(indexes.data(), d, m[p], std::sqrt(v.At(p, p)));
    }
  }
  return chart;
}

}  // namespace qv
