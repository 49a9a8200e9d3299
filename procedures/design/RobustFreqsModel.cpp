/*
 * Cross-tabulates weighted records: every distinct combination of the column variables' values is
 * a column category, every combination of the row variables' values a row category, and the
 * weights are summed per cell. One pass over the gathered records fixes the categories and the
 * cell totals; RobustVariance must follow, turning totals per PSU and stratum into the variance of
 * the cell totals and then into row proportions with their covariance. Everything is indexed by
 * the cell number m = c + r * nc_, so m % nc_ gives the column and m / nc_ the row. Tables, labels
 * and tests read these shared results, and the degrees of freedom for tests come from a counter
 * built on first use.
 */
#include "procedures/design/RobustFreqsModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/run/DesignGroups.h"
#include "estimation/run/DesignVariance.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Distributions.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "procedures/common/GroupKeys.h"
#include "procedures/common/ProcedureTables.h"

namespace qv {

namespace texts = freqs_texts;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A dense P-vector that remembers which of its elements are non-zero, so that
// clearing it and running over it cost its non-zero elements only.
struct SparseSum {
  // Dense storage of length P, zero wherever mark is 0; Add and Clear together keep that true.
  std::vector<double> value;
  // Indices in the order they were first added to, not sorted.
  std::vector<int> touched;
  // Records membership separately from the value, so an element whose contributions cancel or are
  // zero still appears in touched exactly once.
  std::vector<std::uint8_t> mark;

  void Size(int p) {
    value.assign(static_cast<std::size_t>(p), 0.0);
    mark.assign(static_cast<std::size_t>(p), 0);
    touched.clear();
  }
  // For example, adding 2 to element 4, 3 to element 1 and 1 to element 4 leaves touched = {4, 1}
  // with values 3 and 3. m must lie within the size given to Size, as there is no bounds check.
  void Add(int m, double x) {
    const auto um = static_cast<std::size_t>(m);
    if (mark[um] == 0) {
      mark[um] = 1;
      touched.push_back(m);
    }
    value[um] += x;
  }
  void Clear() {
    // Resets only the listed elements, so both value and mark must be restored before the list
    // itself is emptied; otherwise stale sums would leak into the next PSU or stratum.
    for (int m : touched) {
      value[static_cast<std::size_t>(m)] = 0.0;
      mark[static_cast<std::size_t>(m)] = 0;
    }
    touched.clear();
  }
};

void SetCount(TableCell* cell, double value) {
  cell->SetDouble(value);
  cell->SetFormat(texts::kCountFormat);
}

// A design effect of an empty cell is 0/0: the table shows the no-value mark rather than
// a "nan" a reader could take for a figure.
void SetNumberOrMark(TableCell* cell, double value, bool count) {
  if (!std::isfinite(value)) {
    cell->SetText(texts::kNoRowVariable);
  } else if (count) {
    SetCount(cell, value);
  } else {
    cell->SetDouble(value);
  }
}

}  // namespace

// The tally starts as an empty object rather than null. The specification may be absent, in which
// case only the commands are registered.
RobustFreqsModel::RobustFreqsModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : RobustModel(std::move(spec), status),
      rowTally_(std::make_unique<Varcoder>(-1, 0)) {
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kShowTotalsCommand, texts::kShowTotals);
  AddCommand(texts::kDesignEffectsCommand, texts::kDesignEffects);
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
    s->SetOptionCount(1);
    s->SetIntOption(0, texts::kMaxAcrossDefault, texts::kMaxAcrossLabel, texts::kMaxAcrossMinimum,
                    texts::kMaxAcrossMaximum);
  }
}

RobustFreqsModel::~RobustFreqsModel() = default;

// Row variables are entered through the independent list and column variables through the
// dependent list. The rest of the class relies on that split: the first DependentCount entries of
// the model variables are columns and the remainder are rows.
void RobustFreqsModel::GetParamInputSpec(ParamInputSpec& launch) {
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
  launch.IndependentCaption = texts::kRowCaption;
  launch.DependentCaption = texts::kColumnCaption;
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    // The count is raised only when no option exists, so that option 0 can be set without
    // shrinking a longer list.
    if (s->GetOptionCount() < 1) s->SetOptionCount(1);
    s->SetIntOption(0, texts::kMaxAcrossDefault, texts::kMaxAcrossLabel, texts::kMaxAcrossMinimum,
                    texts::kMaxAcrossMaximum);
  }
}

void RobustFreqsModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = texts::kTypeCode;
  // A placeholder: the real number of parameters, column categories times row categories, is not
  // known until the first pass has formed the categories.
  spec.ParameterCount = 1;
  spec.SubtestSettings.clear();
  spec.NoConstant = 1;
  // The variance step stays the base's: RobustVariance forms V, the proportions
  // and their covariance itself, so the specification's switch is never changed
  // and needs no restoring.
}

// Option 0 holds the number of column categories per table block. The value is clamped on every
// read, so a setting outside the range cannot reach the table loops; those loops advance by this
// number, so the permitted minimum must stay at 1 or more.
int RobustFreqsModel::MaxAcross() const {
  const ModelSpec* s = GetModelSpec();
  int n = texts::kMaxAcrossDefault;
  if (s != nullptr && s->GetOptionCount() >= 1) n = s->GetOption(0).GetInt();
  return std::clamp(n, texts::kMaxAcrossMinimum, texts::kMaxAcrossMaximum);
}

// Splits the variable list into d_ column variables and r_ row variables and discards every result
// of an earlier run. Row variables are optional; without a column variable the run is aborted with
// code 1.
std::int16_t RobustFreqsModel::InitEstimation() {
  RobustModel::InitEstimation();
  const ModelSpec& spec = *GetModelSpec();
  d_ = spec.DependentCount;
  r_ = std::max(0, spec.ModelVariables.GetCount() - d_);
  if (d_ <= 0) {
    SetAbortStatus(procedure_texts::kNoParameters);
    SetParameterCount(0);
    return 1;
  }
  // One parameter until the categories are formed from the gathered records.
  SetParameterCount(1);
  nc_ = 0;
  nr_ = 0;
  // Makes the next pass form the categories afresh; keeping it set would pair the new records with
  // the old cell numbers.
  formed_ = false;
  columnKeys_.clear();
  rowKeys_.clear();
  rowCell_.clear();
  rowWeight_.clear();
  rowRecords_.clear();
  dataRow_.assign(static_cast<std::size_t>(d_ + r_), 0.0);
  proportions_ = Matrix();
  proportionCovariance_ = Matrix();
  rowTally_ = std::make_unique<Varcoder>(-1, r_);
  designCounter_.reset();
  counterDue_ = false;
  strataCount_ = 0;
  psuTotal_ = 0;
  return 0;
}

// Returns to the state before a run. The tally is replaced by an empty one instead of being
// dropped, and the base is released last, after this class has let go of its own results.
void RobustFreqsModel::FreeEstimation() {
  columnKeys_.clear();
  rowKeys_.clear();
  rowCell_.clear();
  rowWeight_.clear();
  rowRecords_.clear();
  dataRow_.clear();
  proportions_ = Matrix();
  proportionCovariance_ = Matrix();
  rowTally_ = std::make_unique<Varcoder>(-1, 0);
  designCounter_.reset();
  counterDue_ = false;
  nc_ = 0;
  nr_ = 0;
  formed_ = false;
  strataCount_ = 0;
  psuTotal_ = 0;
  RobustModel::FreeEstimation();
}

// ---------------------------------------------------------------------------------
// The pass

std::int16_t RobustFreqsModel::RunIterationPass() {
  SetLogLikelihoods(0.0, GetLogLikelihood());
  std::int16_t rc = BeginIteration();
  // A failure to start the pass is handed back before any category or total is touched.
  if (rc != 0) return rc;
  const GatheredRecords& gathered = Gathered();
  const std::int64_t rows = gathered.rowCount;
  // Categories depend only on the gathered values, so they are formed once per run and later
  // passes reuse rowCell_. The column variables occupy gathered columns 0 to d_ - 1 and the row
  // variables the r_ columns after them.
  if (!formed_) {
    GroupCoding columns;
    FormGroups(gathered.values.data(), rows, gathered.columnCount, 0, d_, columns, GetThreadCount());
    GroupCoding rowsCoding;
    FormGroups(gathered.values.data(), rows, gathered.columnCount, d_, r_, rowsCoding, GetThreadCount());
    nc_ = columns.groupCount;
    // Without row variables all records still belong to one row category, so at least one is kept
    // whenever there are records. With no records both counts can be zero, and the loops below
    // then do nothing.
    nr_ = std::max(rowsCoding.groupCount, rows > 0 ? 1 : 0);
    columnKeys_ = std::move(columns.keys);
    rowKeys_ = std::move(rowsCoding.keys);
    rowCell_.resize(static_cast<std::size_t>(rows));
    for (std::int64_t i = 0; i < rows; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      const int row = r_ > 0 ? rowsCoding.rowGroup[ui] : 0;
      // Columns run fastest. With nc_ = 3, column category 2 in row category 1 becomes cell 2 + 1
      // * 3 = 5.
      rowCell_[ui] = columns.rowGroup[ui] + row * nc_;
    }
    formed_ = true;
  }
  const int p = nc_ * nr_;
  SetParameterCount(std::max(p, 0));
  rowWeight_.assign(static_cast<std::size_t>(nr_), 0.0);
  rowRecords_.assign(static_cast<std::size_t>(nr_), 0);
  // The totals are added to, not assigned, so the parameter vector has to hold zeros and have P
  // elements at this point; the pointer is therefore fetched after SetParameterCount.
  double* theta = Theta().Data();
  const double* weight = gathered.weight.data();
  for (std::int64_t i = 0; i < rows; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const int m = rowCell_[ui];
    theta[m] += weight[ui];
    // Dividing the cell number by nc_ recovers the row category. This cannot divide by zero,
    // because a record in the loop implies at least one column category.
    const auto r = static_cast<std::size_t>(m / nc_);
    rowWeight_[r] += weight[ui];
    ++rowRecords_[r];
  }
  // Allocates space only; the proportions and their covariance are filled by RobustVariance. The
  // floor of 1 avoids zero-sized matrices when there are no records.
  proportions_ = Matrix(std::max(p, 1), 1);
  proportionCovariance_ = Matrix(std::max(p, 1), std::max(p, 1));
  BuildRowTally();
  SetRecordCount(rows);
  // Weighted totals need no iteration, so a single pass is final.
  SetConverged(1);
  SetIteration(GetIteration() + 1);
  return 0;
}

// Rebuilds the row tally from the sums of the pass instead of reading the records again. Its keys
// are the r_ row values, and both the design counter and the weighted N column of the tables use
// it.
void RobustFreqsModel::BuildRowTally() {
  rowTally_ = std::make_unique<Varcoder>(-1, r_);
  rowTally_->Init(r_, -1);
  rowTally_->SetMinCategorySize(1);
  // Gives the key pointer a valid address when there are no row variables and rowKeys_ has nothing
  // to point at.
  const double none = 0.0;
  for (int r = 0; r < nr_; ++r) {
    const std::int64_t n = rowRecords_[static_cast<std::size_t>(r)];
    if (n <= 0) continue;
    const double* key = r_ > 0 ? rowKeys_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(r_) : &none;
    // One observation carries the row's weight, the others none: the cell then
    // holds both the record count and the weighted total of the row category.
    rowTally_->Add(key, rowWeight_[static_cast<std::size_t>(r)]);
    for (std::int64_t i = 1; i < n; ++i) rowTally_->Add(static_cast<const double*>(nullptr), 0.0);
  }
  rowTally_->MakeVector();
}

// The gathered columns start with the column variables followed by the row variables, the same
// order in which the categories were formed.
std::int16_t RobustFreqsModel::ReadRecord() {
  const double* row = Gathered().Row(CurrentRow());
  std::copy_n(row, d_ + r_, dataRow_.data());
  return 0;
}

// Adds the current record's weight to its cell total only; the row weights and row counts are not
// updated here. A row index outside rowCell_, as before the categories are formed, is ignored
// without an error.
std::int16_t RobustFreqsModel::Likelihood(double& likelihood) {
  likelihood = 0.0;
  const std::int64_t r = CurrentRow();
  if (r < 0 || static_cast<std::size_t>(r) >= rowCell_.size()) return 0;
  Theta().Data()[rowCell_[static_cast<std::size_t>(r)]] += CurrentWeight();
  return 0;
}

// ---------------------------------------------------------------------------------
// Variance

void RobustFreqsModel::ComputeCellVariance() {
  const GatheredRecords& gathered = Gathered();
  const std::int64_t rows = gathered.rowCount;
  const int p = nc_ * nr_;
  const bool clusters = GetModelSpec()->ClusterVariable >= 0;

  // Strata in ascending order of their codes, PSUs as met (every record its own PSU
  // without a cluster variable).
  DesignGroups groups;
  groups.Form(gathered.stratum.data(), gathered.psu.data(), rows, clusters, DesignGroups::Order::kAscending,
              DesignGroups::Order::kFirstSeen);
  double grandWeight = 0.0;
  for (std::int64_t i = 0; i < rows; ++i) grandWeight += gathered.weight[static_cast<std::size_t>(i)];
  DesignVariance variance;
  variance.Begin(p, GetTheta().Data(), grandWeight, this);
  // A record scores its weight in its one cell: the PSU and stratum totals are sparse.
  SparseSum psuSum;
  SparseSum stratumSum;
  psuSum.Size(p);
  stratumSum.Size(p);
  std::vector<double> values;
  for (int h = 0; h < groups.GetStratumCount(); ++h) {
    const int nh = groups.GetPsuCount(h);
    const std::span<const DesignGroups::Run> runs = groups.GetRuns(h);
    variance.BeginStratum(groups.GetStratumCode(h), nh);
    double stratumWeight = 0.0;
    for (int q = 0; q < nh; ++q) {
      // A PSU's records may be spread over several runs. Each index picks a run of the stratum,
      // and a run covers the half-open range from first up to but not including last.
      for (const int k : groups.GetPsuRuns(h, q)) {
        const DesignGroups::Run& run = runs[static_cast<std::size_t>(k)];
        for (std::int64_t i = run.first; i < run.last; ++i) {
          const auto ui = static_cast<std::size_t>(i);
          psuSum.Add(rowCell_[ui], gathered.weight[ui]);
          stratumWeight += gathered.weight[ui];
        }
      }
      values.clear();
      // Values must be listed in the same order as touched, since the two are passed as parallel
      // arrays.
      for (int a : psuSum.touched) values.push_back(psuSum.value[static_cast<std::size_t>(a)]);
      variance.AddPsuTotal(psuSum.touched, values);
      // The stratum total is built from the finished PSU totals, so this has to happen before
      // psuSum is cleared for the next PSU.
      for (int a : psuSum.touched) stratumSum.Add(a, psuSum.value[static_cast<std::size_t>(a)]);
      psuSum.Clear();
    }
    // Closes the stratum with its cell totals and total weight. stratumSum is cleared straight
    // afterwards so that the next stratum starts from zero.
    variance.EndStratum(stratumSum.value.data(), stratumWeight, stratumSum.touched);
    stratumSum.Clear();
  }

  Variance() = variance.TakeMeat();
  strataCount_ = variance.GetCounts().strata;
  psuTotal_ = variance.GetCounts().psus;
  SetDesignResults(variance.GetCounts().degreesOfFreedom, psuTotal_);
}

// Divides each cell total by the sum of its row, so the proportions of a row add up to 1: totals
// 30 and 10 give 0.75 and 0.25.
void RobustFreqsModel::ComputeRowProportions() {
  const int p = nc_ * nr_;
  if (proportions_.GetRowCount() < p) proportions_ = Matrix(std::max(p, 1), 1);
  const double* t = GetTheta().Data();
  for (int r = 0; r < nr_; ++r) {
    double row = 0.0;
    for (int c = 0; c < nc_; ++c) row += t[c + r * nc_];
    for (int c = 0; c < nc_; ++c) proportions_.At(c + r * nc_, 0) = t[c + r * nc_] / row;
  }
}

// Delta method for the ratio t_m / T_r, whose derivative with respect to a cell n of the same row
// is (1 if m = n, else 0, less R_m) / T_r. The proportions are refreshed first because the formula
// needs them. If V is not P x P, only the proportions are updated.
void RobustFreqsModel::ComputeRowProportionCovariance() {
  ComputeRowProportions();
  const int p = nc_ * nr_;
  const Matrix& v = Variance();
  if (v.GetRowCount() != p) return;
  const double* t = GetTheta().Data();
  std::vector<double> rowTotal(static_cast<std::size_t>(nr_), 0.0);
  for (int m = 0; m < p; ++m) rowTotal[static_cast<std::size_t>(m / nc_)] += t[m];
  // a(m, s) = Σ over the cells n of row s of V(m, n); b(r, s) = Σ over the
  // cells m of row r of a(m, s). Then C = G V G' element by element: C(m, n) =
  // [V(m, n) - R_n a(m, s) - R_m a(n, r) + R_m R_n b(r, s)] / (T_r T_s).
  const auto unr = static_cast<std::size_t>(nr_);
  // Summing V over rows beforehand keeps the work proportional to P squared, where multiplying out
  // G V G' in full would grow with P cubed.
  std::vector<double> a(static_cast<std::size_t>(p) * unr, 0.0);
  for (int m = 0; m < p; ++m) {
    for (int n = 0; n < p; ++n) a[static_cast<std::size_t>(m) * unr + static_cast<std::size_t>(n / nc_)] += v.At(m, n);
  }
  std::vector<double> b(unr * unr, 0.0);
  for (int m = 0; m < p; ++m) {
    for (std::size_t s = 0; s < unr; ++s) {
      b[static_cast<std::size_t>(m / nc_) * unr + s] += a[static_cast<std::size_t>(m) * unr + s];
    }
  }
  if (proportionCovariance_.GetRowCount() != p) proportionCovariance_ = Matrix(p, p);
  for (int m = 0; m < p; ++m) {
    const auto r = static_cast<std::size_t>(m / nc_);
    const double rm = proportions_.At(m, 0);
    for (int n = 0; n < p; ++n) {
      const auto s = static_cast<std::size_t>(n / nc_);
      const double rn = proportions_.At(n, 0);
      // a(n, r) stands in for the sum of V(m', n) over row r, which holds because V is symmetric.
      // Example with one row, totals 30 and 10, V = diag(4, 1): R = 0.75 and 0.25, a = 4 and 1, b
      // = 5. C(0, 0) = (4 - 3 - 3 + 2.8125) / 1600 = 0.8125 / 1600 and C(0, 1) = -0.8125 / 1600.
      // They cancel, as they must when the proportions of a row sum to 1.
      const double numerator = v.At(m, n) - rn * a[static_cast<std::size_t>(m) * unr + s] -
                               rm * a[static_cast<std::size_t>(n) * unr + r] + rm * rn * b[r * unr + s];
      proportionCovariance_.At(m, n) = numerator / (rowTotal[r] * rowTotal[s]);
    }
  }
}

// Needs the categories and totals of a finished pass and returns 1 without them. The cell variance
// comes first because the covariance of the proportions is derived from it.
std::int16_t RobustFreqsModel::RobustVariance() {
  if (!formed_) return 1;
  ComputeCellVariance();
  ComputeRowProportionCovariance();
  // The per-row design counter reads every valid record again: it is counted
  // when the t-tests first ask for it.
  designCounter_.reset();
  counterDue_ = true;
  return 0;
}

// Builds the per-row design counter on the first request after RobustVariance and afterwards
// returns the stored one. Although const, it changes mutable members.
CDesignHelper* RobustFreqsModel::DesignCounter() const {
  if (!counterDue_) return designCounter_.get();
  // Cleared before the attempt, so a failed collection is not repeated on each test; later calls
  // then return null and the callers fall back to the design's degrees of freedom.
  counterDue_ = false;
  auto* self = const_cast<RobustFreqsModel*>(this);
  if (rowTally_ == nullptr) return nullptr;
  IndexList rows;
  const IndexList& listed = GetModelSpec()->ModelVariables;
  // The helper needs the row variables' own list entries, which follow the d_ column variables, in
  // the same order as the tally's keys.
  for (int i = 0; i < r_; ++i) rows.Add(listed.GetAt(d_ + i));
  auto counter = std::make_unique<CDesignHelper>(*self->GetModelSpec(), *rowTally_, rows, GetPsuCount());
  if (counter->Collect() != 0) return nullptr;
  designCounter_ = std::move(counter);
  return designCounter_.get();
}

// Degrees of freedom depend on the row categories of the two parameters, not on their columns.
// With nc_ = 3, parameters 1 and 7 compare rows 0 and 2.
double RobustFreqsModel::GetTestDegreesOfFreedom(int i, int j) const {
  const CDesignHelper* counter = DesignCounter();
  if (counter == nullptr || nc_ <= 0) return GetDegreesOfFreedom();
  return static_cast<double>(counter->GetPairDf(i / nc_, j / nc_));
}

// ---------------------------------------------------------------------------------
// Accessors and tests

void RobustFreqsModel::GetEstimates(Matrix& out) const {
  if (useRowProportions_ != 0) {
    out.Assign(proportions_);
  } else {
    out.Assign(GetTheta());
  }
}

// An invalid category or a null pointer leaves out unchanged; otherwise it must have room for d_
// values.
void RobustFreqsModel::GetColumnKey(int c, double* out) const {
  if (c < 0 || c >= nc_ || out == nullptr) return;
  std::copy_n(columnKeys_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(d_), d_, out);
}

// Without row variables there is no key to copy, so out stays unchanged even for the single row
// category.
void RobustFreqsModel::GetRowKey(int r, double* out) const {
  if (r < 0 || r >= nr_ || r_ == 0 || out == nullptr) return;
  std::copy_n(rowKeys_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(r_), r_, out);
}

// Returns the weighted total of a cell, not its proportion, and NaN for a position outside the
// table.
double RobustFreqsModel::GetEstimate(int c, int r) const {
  if (c < 0 || c >= nc_ || r < 0 || r >= nr_) return kNaN;
  return GetTheta().At(c + r * nc_, 0);
}

double RobustFreqsModel::GetRowWeight(int r) const {
  return r >= 0 && static_cast<std::size_t>(r) < rowWeight_.size() ? rowWeight_[static_cast<std::size_t>(r)] : kNaN;
}

std::int64_t RobustFreqsModel::GetRowRecords(int r) const {
  return r >= 0 && static_cast<std::size_t>(r) < rowRecords_.size() ? rowRecords_[static_cast<std::size_t>(r)] : 0;
}

// Tests run on the row proportions and their covariance, not on the weighted totals held as
// parameters, so RobustVariance must have filled both.
void RobustFreqsModel::TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf,
                                        int kind) {
  TestEstimateAgainstValue(record, proportions_, proportionCovariance_, value, valueStdErr, valueDf, kind);
}

// The first proportion less the second, as the base tests the estimates.
void RobustFreqsModel::TestDifference(TestStatistic& record) {
  TestEstimateDifference(record, proportions_, proportionCovariance_);
}

// ---------------------------------------------------------------------------------
// Labels and tables

std::string RobustFreqsModel::DisplayName(int listPosition) const {
  const ModelSpec& spec = *GetModelSpec();
  const CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || listPosition < 0 || listPosition >= spec.ModelVariables.GetCount()) return {};
  return db->GetVariableDisplayName(spec.ModelVariables.GetAt(listPosition));
}

std::string RobustFreqsModel::FormatListValue(int listPosition, double value) const {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr) return {};
  return db->FormatValue(spec.ModelVariables.GetAt(listPosition), value);
}

std::string RobustFreqsModel::ColumnValueText(int c, int i) const {
  return FormatListValue(
      i, columnKeys_[static_cast<std::size_t>(c) * static_cast<std::size_t>(d_) + static_cast<std::size_t>(i)]);
}

std::string RobustFreqsModel::RowValueText(int r, int i) const {
  return FormatListValue(
      d_ + i, rowKeys_[static_cast<std::size_t>(r) * static_cast<std::size_t>(r_) + static_cast<std::size_t>(i)]);
}

// Names the column values first and then the row values of cell m; with nc_ = 3, m = 7 is column 1
// of row 2. Before the categories exist only the lead text is returned, which also avoids dividing
// by zero.
std::string RobustFreqsModel::NewParameterLabel(int m) {
  std::string label(texts::kLabelLead);
  if (nc_ <= 0) return label;
  const int c = m % nc_;
  const int r = m / nc_;
  for (int i = 0; i < d_; ++i) {
    label += DisplayName(i);
    label += "=";
    label += ColumnValueText(c, i);
    label += ", ";
  }
  label += texts::kLabelFor;
  for (int i = 0; i < r_; ++i) {
    label += DisplayName(d_ + i);
    label += "=";
    label += RowValueText(r, i);
    label += ", ";
  }
  // Long variable names or value texts can exceed the limit, so the finished label is cut at the
  // end, which loses row values first.
  if (label.size() > kMaxLabelLength) label.resize(kMaxLabelLength);
  return label;
}

// mode 0 row proportions, 1 totals, 2 design effects (two count columns).
int RobustFreqsModel::WriteChunk(Table& table, int row, int c0, int c1, int mode) {
  // Each category takes two cells after the row labels and counts. With two row variables in mode
  // 2, labels fill cells 0 and 1, counts 2 and 3, and category c0 + 1 starts at 4 + 2 * 1 = 6. One
  // label cell is kept even without row variables.
  const int lead = std::max(r_, 1);
  const int counts = mode == 2 ? 2 : 1;
  const int first = lead + counts;  // the first category cell
  for (int i = 0; i < d_; ++i, ++row) {
    TableRow& line = table.GetRow(row);
    line.SetKind(8);
    line.GetCell(0)->SetText(DisplayName(i));
    for (int j = 1; j < first; ++j) line.GetCell(j)->SetText(texts::kEllipsis);
    for (int c = c0; c < c1; ++c) {
      const std::string value = ColumnValueText(c, i);
      line.GetCell(first + 2 * (c - c0))->SetText(value);
      line.GetCell(first + 1 + 2 * (c - c0))->SetText(value);
    }
  }
  const bool weighted = GetModelSpec()->HasWeight();
  {
    TableRow& line = table.GetRow(row++);
    line.SetKind(8);
    if (r_ == 0) line.GetCell(0)->SetText(texts::kNoRowVariable);
    for (int i = 0; i < r_; ++i) line.GetCell(i)->SetText(DisplayName(d_ + i));
    if (mode == 2) {
      line.GetCell(lead)->SetText(texts::kWeightedN);
      line.GetCell(lead + 1)->SetText(texts::kUnweightedN);
    } else {
      line.GetCell(lead)->SetText(weighted ? texts::kWeightedN : texts::kN);
    }
    for (int c = c0; c < c1; ++c) {
      const int at = first + 2 * (c - c0);
      if (mode == 2) {
        line.GetCell(at)->SetText(texts::kRootDesignEffect);
        line.GetCell(at + 1)->SetText(texts::kEffectiveSampleSize);
      } else {
        line.GetCell(at)->SetText(mode == 0 ? texts::kRowPercent : texts::kTotal);
        line.GetCell(at + 1)->SetText(texts::kSe);
      }
    }
  }
  const Matrix& v = Variance();
  // The size check guards the element access below; without a matching matrix the standard errors
  // are shown as NaN.
  const bool haveV = v.GetRowCount() == nc_ * nr_;
  const bool haveC = proportionCovariance_.GetRowCount() == nc_ * nr_;
  for (int r = 0; r < nr_; ++r, ++row) {
    TableRow& line = table.GetRow(row);
    if (r_ == 0) line.GetCell(0)->SetText(texts::kAll);
    for (int i = 0; i < r_; ++i) line.GetCell(i)->SetText(RowValueText(r, i));
    // Tally cell r is taken to be row category r, so the tally must keep the order of the row
    // keys. The sums of the pass are used when the tally has no finished vector or too few cells.
    const double rowWeight = rowTally_ != nullptr && rowTally_->IsVectorMade() && r < rowTally_->CellCount()
                                 ? rowTally_->CellWeight(r)
                                 : GetRowWeight(r);
    SetCount(line.GetCell(lead), rowWeight);
    const double n = static_cast<double>(GetRowRecords(r));
    if (mode == 2) {
      line.GetCell(lead + 1)->SetFloat(static_cast<float>(n));
      line.GetCell(lead + 1)->SetFormat(texts::kCountFormat);
    }
    for (int c = c0; c < c1; ++c) {
      const int m = c + r * nc_;
      const int at = first + 2 * (c - c0);
      if (mode == 0) {
        line.GetCell(at)->SetDouble(proportions_.At(m, 0));
        // Ties the displayed proportion to its parameter number, the index that the tests and
        // labels also use.
        line.GetCell(at)->SetEstimateIndex(true, m);
        line.GetCell(at + 1)->SetDouble(haveC ? std::sqrt(proportionCovariance_.At(m, m)) : kNaN);
        line.GetCell(at + 1)->SetFormat(texts::kProportionSeFormat);
      } else if (mode == 1) {
        line.GetCell(at)->SetDouble(GetTheta().At(m, 0));
        line.GetCell(at + 1)->SetDouble(haveV ? std::sqrt(v.At(m, m)) : kNaN);
      } else {
        const double rm = proportions_.At(m, 0);
        const double b = rm * (1.0 - rm);
        const double cmm = haveC ? proportionCovariance_.At(m, m) : kNaN;
        // Compares the design variance with that of a simple random sample, R(1 - R) / (n - 1),
        // where n is the unweighted count of the row. With R = 0.5, n = 101 and C = 0.01 this is
        // sqrt(0.01 / 0.0025) = 2, and the effective size below is 0.25 / 0.01 + 1 = 26. A
        // proportion of 0 or 1 with zero variance yields 0/0 and so the no-value mark.
        SetNumberOrMark(line.GetCell(at), std::sqrt(cmm / (b / (n - 1.0))), false);
        SetNumberOrMark(line.GetCell(at + 1), b / cmm + 1.0, true);
      }
    }
  }
  return row;
}

Table& RobustFreqsModel::FrequencyTable(int mode) {
  // Calls the base version by name: the override in this class calls FrequencyTable, so an
  // unqualified call would recurse without end. The base's one table is reused, so each new result
  // overwrites the previous one.
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  const int across = MaxAcross();
  // Splits wide tables into blocks. Seven column categories at three across give 0-2, 3-5 and 6
  // alone, the last cut short by the min.
  for (int c0 = 0; c0 < nc_; c0 += across) row = WriteChunk(table, row, c0, std::min(c0 + across, nc_), mode);
  return table;
}

// The design summary of this procedure's own strata and PSUs.
void RobustFreqsModel::WriteDesignSummaryRow(Table& table, int row) const {
  WriteDesignSummary(table, row, strataCount_, psuTotal_, GetRecordCount());
}

Table& RobustFreqsModel::DesignEffectsTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  table.GetRow(0).SetKind(1);
  table.GetRow(1).GetCell(0)->SetText(texts::kDesignEffectsTitle);
  table.GetRow(1).SetKind(1);
  WriteRunReport(table, 2);
  WriteDesignSummaryRow(table, 3);
  // Rows 0 and 1 hold the titles, row 2 the run report and row 3 the design summary, so the blocks
  // start at row 4.
  int row = 4;
  const int across = MaxAcross();
  for (int c0 = 0; c0 < nc_; c0 += across) row = WriteChunk(table, row, c0, std::min(c0 + across, nc_), 2);
  return table;
}

Table& RobustFreqsModel::GetResultTable() { return FrequencyTable(0); }

Table& RobustFreqsModel::GetCommandResult(int id) {
  // Empties the shared table before any command, including those passed on to StatModel, so
  // nothing of an earlier result remains.
  StatModel::GetResultTable().Reset();
  switch (id) {
    case texts::kShowTotalsCommand:
      return FrequencyTable(1);
    case texts::kDesignEffectsCommand:
      return DesignEffectsTable();
    default:
      return StatModel::GetCommandResult(id);
  }
}

}  // namespace qv
