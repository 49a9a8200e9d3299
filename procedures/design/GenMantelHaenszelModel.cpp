/*
 * Compares the weighted category counts of one variable between groups, within strata of a
 * matching variable, and tests each group against all others or against the largest one.
 * PrepareCounts codes categories and groups and finds the cut points; RunIterationPass then gives
 * each record one cell and sums its weight there, so the estimates are the counts themselves.
 * RobustVariance forms their design-based covariance from those cells, and ComputeStatistics turns
 * both into chi-squares, odds ratios and mean differences. Each step reads members the earlier one
 * filled, so this order is fixed. The accessors and the result table only read the outcome.
 */
#include "procedures/design/GenMantelHaenszelModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "data/database/EADDatabase.h"
#include "estimation/run/DesignGroups.h"
#include "estimation/run/DesignVariance.h"
#include "estimation/run/WeightedQuantiles.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/BetaDistribution.h"
#include "numerics/GammaDistribution.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"

namespace qv {

namespace texts = mh_dif_texts;

namespace {

// Fills the %s and %d fields of a form in turn with the texts given.
std::string FillFields(std::string_view form, const std::vector<std::string>& fields) {
  // The form is consumed from the left and inserted texts are not scanned again, so a variable
  // name holding a % stays as it is. A % followed by neither s nor d, or met after the fields have
  // run out, is copied literally. With the fields "A" and "3", "%s has %d%" becomes "A has 3%".
  std::string text;
  std::size_t next = 0;
  while (!form.empty()) {
    const std::size_t at = form.find('%');
    text.append(form.substr(0, at));
    if (at == std::string_view::npos) break;
    form.remove_prefix(at);
    if (form.size() >= 2 && (form[1] == 's' || form[1] == 'd') && next < fields.size()) {
      text += fields[next++];
      form.remove_prefix(2);
    } else {
      text += '%';
      form.remove_prefix(1);
    }
  }
  return text;
}

std::string IntText(int v) { return std::to_string(v); }

}  // namespace

// One PSU's total: the cells its records touched and their weighted counts.
struct GenMantelHaenszelModel::PsuSum {
  // The two vectors run in parallel: sums[i] belongs to cells[i], and a cell is listed once at
  // most. Holding only the touched cells spares a full-length vector for each PSU.
  std::vector<int> cells;
  std::vector<double> sums;
};

GenMantelHaenszelModel::GenMantelHaenszelModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : RobustModel(std::move(spec), status), targetTally_(-1, 1), groupTally_(-1, 1) {
  RemoveCommand(statmodel_commands::kVarianceMatrix);
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
    // A copied or saved specification keeps its own options.
    if (s->GetOptionCount() == 0) {
      // PrepareSpecification reads the options by position: 0 is the number of strata, 1 the
      // comparison.
      s->SetOptionCount(2);
      s->SetIntOption(0, texts::kDefaultStrata, texts::kStrataOption, 1, texts::kMaxStrata);
      s->SetIntOption(1, 0, texts::kComparisonOption, 0, 1);
      // The place of a choice is its value, so everyone else must stay first (0) and the modal
      // group second (1).
      s->SetOptionChoices(1, {std::string(texts::kEveryoneElse), std::string(texts::kModalGroup)});
    }
  }
}

GenMantelHaenszelModel::~GenMantelHaenszelModel() = default;

void GenMantelHaenszelModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x8B;
  launch.DependentList = 0x8B;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0;
  launch.StartValuesButton = 0;
  // Only the first By variable is used, as the matching variable.
  launch.ByList = 0x4B;
  launch.ReplicateList = 0;
  launch.TooFewCasesChoice = 0;
  launch.ByCaption = std::string(texts::kByCaption);
}

void GenMantelHaenszelModel::SetStrataCount(int s) {
  // At least one stratum is kept, since the cell count is a product with this number. The flag
  // makes PrepareSpecification leave the value alone instead of taking the option's.
  strata_ = std::max(1, s);
  strataSet_ = true;
}

void GenMantelHaenszelModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = texts::kTypeCode;
  // Without a By variable there is nothing to match on, so the option is ignored and all records
  // share one stratum.
  if (!strataSet_) {
    strata_ = 1;
    if (spec.ByVariables.GetCount() > 0 && spec.GetOptionCount() > 0) strata_ = std::max(1, spec.GetOption(0).GetInt());
  }
  modalComparison_ = spec.GetOptionCount() > 1 && spec.GetOption(1).GetInt() != 0 ? 1 : 0;
  spec.NoConstant = 1;
  spec.DependentCount = 1;
  // No quadrature: the counts need none.
  spec.SubtestSettings.clear();
  spec.TermCount = static_cast<std::int16_t>(std::max(1, spec.ModelVariables.GetCount()));
  // This is a provisional count; PrepareCounts replaces it once the numbers of categories and
  // groups are known.
  spec.ParameterCount = spec.TermCount;
}

void GenMantelHaenszelModel::GatherColumns(std::vector<int>& columns) const {
  const ModelSpec& spec = *GetModelSpec();
  // The order is fixed: RunIterationPass reads the target from column 0, the group from column 1
  // and the matching value from column 2, and takes a third column as the sign that a matching
  // variable exists.
  columns.push_back(spec.ModelVariables.GetAt(0));
  columns.push_back(spec.ModelVariables.GetAt(1));
  if (spec.ByVariables.GetCount() > 0) columns.push_back(spec.ByVariables.GetAt(0));
}

int GenMantelHaenszelModel::CodeTargetCategories() {
  ModelSpec& spec = *GetModelSpec();
  IndexList list;
  list.Add(spec.ModelVariables.GetAt(0));
  // Init drops the categories of an earlier run before the new coding. k_ is set only on success,
  // so after a failure it keeps the 0 that PrepareCounts gave it.
  targetTally_.Init(1, -1);
  targetTally_.SetMinCategorySize(Varcoder::kDefaultMinCategorySize);
  int cells = 0;
  CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || db->CodeCategories(list, cells, targetTally_, spec) != 0) return -1;
  k_ = cells;
  return 0;
}

std::int16_t GenMantelHaenszelModel::InitEstimation() {
  // The base goes first, because PrepareCounts then sets the parameter count and the abort status
  // on top of what it prepared.
  RobustModel::InitEstimation();
  const std::int16_t rc = PrepareCounts();
  // A failure leaves its reason with the database (the run makes it the abort status)
  // or as the status already; one without either must still end the run.
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  if (rc != 0 && GetAbortCode() == 0 && (db == nullptr || db->GetLastError().empty())) {
    SetAbortStatus(statmodel_messages::kRecordPassFailed);
  }
  return rc;
}

std::int16_t GenMantelHaenszelModel::PrepareCounts() {
  ModelSpec& spec = *GetModelSpec();
  // Results of an earlier run are cleared before anything can fail, so that an early return leaves
  // no old counts or cut points behind.
  k_ = 0;
  groupCount_ = 0;
  modal_ = -1;
  cutPoints_.clear();
  rowCell_.clear();
  passRecords_ = 0;
  if (spec.ModelVariables.GetCount() < 2) {
    SetAbortStatus(procedure_texts::kNoParameters);
    return -1;
  }
  // This also rejects a missing database, which is why the pointer is used below without a test.
  if (CodeTargetCategories() < 0) return -1;
  // With a single category the k - 1 tested differences would be none.
  if (k_ < 2) {
    SetAbortStatus(texts::kLessThanTwoCategories);
    return -1;
  }
  targetValues_.assign(static_cast<std::size_t>(k_), 0.0);
  // The values are stored in cell order, so position j in this vector is also category j in the
  // cell index. RunIterationPass finds a record's category by binary search here, which needs the
  // values ascending.
  for (int j = 0; j < k_; ++j) targetTally_.GetCellKey(j, &targetValues_[static_cast<std::size_t>(j)]);

  IndexList groups;
  groups.Add(spec.ModelVariables.GetAt(1));
  groupTally_.Init(1, -1);
  // A group is accepted with a single record, unlike a target category, which must meet the
  // coder's default size.
  groupTally_.SetMinCategorySize(1);
  int cells = 0;
  CEADDatabase* db = spec.GetDatabase();
  if (db->CodeCategories(groups, cells, groupTally_, spec) != 0) return -1;
  groupCount_ = cells;
  groupValues_.assign(static_cast<std::size_t>(cells), 0.0);
  for (int g = 0; g < cells; ++g) groupTally_.GetCellKey(g, &groupValues_[static_cast<std::size_t>(g)]);

  // This overrides even a number given through SetStrataCount, since no matching column would be
  // gathered.
  if (spec.ByVariables.GetCount() == 0) strata_ = 1;
  if (strata_ > 1) {
    const int rc = ReadCutPoints();
    if (rc != 0) return static_cast<std::int16_t>(rc);
  }

  // There is one parameter per cell. The specification's 16-bit field is capped, while
  // SetParameterCount gets the full number: 5 categories, 100 groups and 100 strata give 50000
  // cells, of which the field shows 32767.
  const int p = k_ * groupCount_ * strata_;
  spec.ParameterCount = static_cast<std::int16_t>(std::min(p, 32767));
  SetParameterCount(p);
  const auto ng = static_cast<std::size_t>(groupCount_);
  const int km = k_ - 1;
  // The markers stand until ComputeStatistics has run, and let the accessors and the table tell a
  // missing result from a computed one.
  chiSquare_.assign(ng, texts::kUnsetChiSquare);
  oddsRatio_.assign(ng, texts::kUnsetOddsRatio);
  meanDifference_.assign(ng, texts::kUnsetMeanDifference);
  // The vectors and matrices have k - 1 rows because category 0 is left out: the shares of a
  // stratum add to 1, so the full covariance would be singular.
  referenceSum_.assign(ng, Matrix(km, 1));
  expectationSum_.assign(ng, Matrix(km, 1));
  varianceSum_.assign(ng, Matrix(km, km));
  return 0;
}

int GenMantelHaenszelModel::ReadCutPoints() {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase& db = *spec.GetDatabase();
  const BitVector& marks = spec.ValidMarks;
  const int match = spec.ByVariables.GetAt(0);
  const int weight = spec.WeightVariable;
  const std::int64_t records = db.GetRecordCount();
  std::vector<double> probabilities;
  // The probabilities cut the weight into equal parts: 4 strata give 0.25, 0.5 and 0.75, one cut
  // point fewer than strata.
  for (int k = 1; k < strata_; ++k) probabilities.push_back(static_cast<double>(k) / strata_);
  // First pass: the valid records and their weight; second: the matching values.
  recordCounter_ = std::make_unique<Varcoder>(-1, 0);
  // The quantiles are set up from the totals of this pass, so the values need a second one. Both
  // passes must use the same marks and the same weights, or the totals would not fit the values
  // added.
  for (std::int64_t r = 0; r < records; ++r) {
    if (!marks.Test(static_cast<std::size_t>(r))) continue;
    recordCounter_->Add(static_cast<const double*>(nullptr), spec.HasWeight() ? db.GetValue(r, weight) : 1.0);
  }
  recordCounter_->MakeVector();
  CWeightedQuantiles quantiles;
  quantiles.Init(*recordCounter_, probabilities.data(), static_cast<int>(probabilities.size()));
  for (std::int64_t r = 0; r < records; ++r) {
    if (!marks.Test(static_cast<std::size_t>(r))) continue;
    quantiles.Add(db.GetValue(r, match), 0, spec.HasWeight() ? db.GetValue(r, weight) : 1.0);
  }
  const int rc = quantiles.Sort();
  // On failure cutPoints_ stays empty, as PrepareCounts cleared it.
  if (rc != 0) return rc;
  cutPoints_.resize(probabilities.size());
  for (std::size_t k = 0; k < probabilities.size(); ++k) cutPoints_[k] = quantiles.GetQuantile(0, static_cast<int>(k));
  return 0;
}

void GenMantelHaenszelModel::FreeEstimation() {
  // With the result vectors empty the accessors return their markers, and with k_ at 0 the result
  // table shows its title only.
  cutPoints_.clear();
  targetValues_.clear();
  groupValues_.clear();
  rowCell_.clear();
  chiSquare_.clear();
  oddsRatio_.clear();
  meanDifference_.clear();
  referenceSum_.clear();
  expectationSum_.clear();
  varianceSum_.clear();
  targetTally_.Init(1, -1);
  groupTally_.Init(1, -1);
  recordCounter_.reset();
  k_ = 0;
  groupCount_ = 0;
  modal_ = -1;
  passRecords_ = 0;
  RobustModel::FreeEstimation();
}

int GenMantelHaenszelModel::GetStratum(double x) const {
  if (strata_ < 2) return 0;
  // The cut points must ascend, because the search stops at the first one not exceeded. A value
  // equal to a cut point stays in the lower stratum: with cuts 10 and 20, the value 10 gives
  // stratum 0, 15 gives 1 and 25 gives 2. A NaN exceeds nothing and lands in stratum 0.
  int s = 0;
  for (const double cut : cutPoints_) {
    if (!(x > cut)) break;
    ++s;
  }
  // The limit keeps the cell index inside the estimates even if there were more cut points than
  // strata need.
  return std::min(s, strata_ - 1);
}

const double* GenMantelHaenszelModel::GetCellVector(const Matrix& source, int g, int s) const {
  // The cells are laid out with the category running fastest, then the group, then the stratum, so
  // the k_ counts of one group in one stratum are contiguous. With 3 categories and 2 groups,
  // group 1 of stratum 1 starts at 3 * (1 + 1 * 2) = 9.
  return source.Data() + static_cast<std::size_t>(k_) * static_cast<std::size_t>(g + s * groupCount_);
}

// ---------------------------------------------------------------------------------
// The pass

std::int16_t GenMantelHaenszelModel::RunIterationPass() {
  SetLogLikelihoods(0.0, GetLogLikelihood());
  BeginIteration();
  // The counts are sums, so a repeated pass must start from zero or it would add the weights
  // twice.
  Theta().SetAll(0.0);
  const GatheredRecords& gathered = Gathered();
  const std::int64_t rows = gathered.rowCount;
  const bool matching = gathered.columnCount > 2 && strata_ >= 2;
  // The cell of each row is kept for ComputeMeat, which then needs no second lookup; -1 marks a
  // row not yet placed.
  rowCell_.assign(static_cast<std::size_t>(rows), -1);
  double* theta = Theta().Data();
  for (std::int64_t r = 0; r < rows; ++r) {
    const double* row = gathered.Row(r);
    // Both tallies come from the run's valid records, so every value has its category.
    const auto jt = std::lower_bound(targetValues_.begin(), targetValues_.end(), row[0]);
    const auto gt = std::lower_bound(groupValues_.begin(), groupValues_.end(), row[1]);
    // The binary search gives the first value not below the one sought, so equality has to be
    // tested as well. A value without a category stops the pass with 1, and the record count then
    // tells how many rows were placed before it.
    if (jt == targetValues_.end() || *jt != row[0] || gt == groupValues_.end() || *gt != row[1]) {
      SetRecordCount(r);
      return 1;
    }
    const int s = matching ? GetStratum(row[2]) : 0;
    const int cell = GetParameterIndex(static_cast<int>(jt - targetValues_.begin()),
                                       static_cast<int>(gt - groupValues_.begin()), s);
    rowCell_[static_cast<std::size_t>(r)] = cell;
    // The estimate of a cell is its weighted count, reached in this one pass without any solving
    // step.
    theta[cell] += gathered.weight[static_cast<std::size_t>(r)];
  }
  passRecords_ = rows;
  SetRecordCount(rows);
  SetIteration(GetIteration() + 1);
  return 0;
}

// ---------------------------------------------------------------------------------
// Variance

void GenMantelHaenszelModel::ComputeMeat(Matrix& meat, int& df, int& psus, int& strataCount) {
  const GatheredRecords& gathered = Gathered();
  const int p = GetParameterCount();
  const auto up = static_cast<std::size_t>(p);
  const bool clusters = GetModelSpec()->ClusterVariable >= 0;
  // Strata and PSUs as first met.
  DesignGroups groups;
  groups.Form(gathered.stratum.data(), gathered.psu.data(), gathered.rowCount, clusters,
              DesignGroups::Order::kFirstSeen, DesignGroups::Order::kFirstSeen);
  const int strata = groups.GetStratumCount();
  // The weights are summed ahead of the main loop because Begin needs the total over all strata,
  // and EndStratum later the weight of its own.
  std::vector<double> stratumWeight(static_cast<std::size_t>(strata), 0.0);
  double weight = 0.0;
  for (int h = 0; h < strata; ++h) {
    double& w = stratumWeight[static_cast<std::size_t>(h)];
    for (const DesignGroups::Run& run : groups.GetRuns(h)) {
      for (std::int64_t r = run.first; r < run.last; ++r) w += gathered.weight[static_cast<std::size_t>(r)];
    }
    weight += w;
  }

  DesignVariance variance;
  variance.Begin(p, GetTheta().Data(), weight, this);
  // A record scores its weight in its one cell. Without clusters every record is a PSU,
  // so the stratum's product sum is the diagonal Σ w² by cell.
  std::vector<double> total(up);
  // The squares are needed only when each record is its own PSU; with clusters the products come
  // from the PSU totals.
  std::vector<double> squares(clusters ? 0 : up);
  std::vector<double> scratch(up, 0.0);
  std::vector<int> touched;
  std::vector<int> present;
  std::vector<PsuSum> psuSums;
  for (int h = 0; h < strata; ++h) {
    const int n = groups.GetPsuCount(h);
    std::fill(total.begin(), total.end(), 0.0);
    variance.BeginStratum(groups.GetStratumCode(h), n);
    if (!clusters) {
      std::fill(squares.begin(), squares.end(), 0.0);
      for (const DesignGroups::Run& run : groups.GetRuns(h)) {
        for (std::int64_t r = run.first; r < run.last; ++r) {
          const auto ur = static_cast<std::size_t>(r);
          const auto cell = static_cast<std::size_t>(rowCell_[ur]);
          const double w = gathered.weight[ur];
          total[cell] += w;
          squares[cell] += w * w;
        }
      }
      // Here n is the number of records in the stratum; a single one has no spread between PSUs,
      // so its product is not added.
      if (n >= 2) {
        for (std::size_t c = 0; c < up; ++c) variance.AddRecordProduct(static_cast<int>(c), static_cast<int>(c), squares[c]);
      }
    } else {
      // The records of a run are summed at once; a PSU met again later adds its cells to
      // its list.
      psuSums.assign(static_cast<std::size_t>(n), PsuSum());
      for (const DesignGroups::Run& run : groups.GetRuns(h)) {
        for (std::int64_t r = run.first; r < run.last; ++r) {
          const auto ur = static_cast<std::size_t>(r);
          const int cell = rowCell_[ur];
          const double w = gathered.weight[ur];
          // A zero in scratch does not prove the cell is new, since records of weight 0 leave it
          // at zero; the search in touched settles that case. For weights 0 and then 2 in one
          // cell, the cell is listed once. For a cell with a nonzero sum the search is skipped.
          if (scratch[static_cast<std::size_t>(cell)] == 0.0 &&
              std::find(touched.begin(), touched.end(), cell) == touched.end()) {
            touched.push_back(cell);
          }
          scratch[static_cast<std::size_t>(cell)] += w;
          total[static_cast<std::size_t>(cell)] += w;
        }
        PsuSum& psu = psuSums[static_cast<std::size_t>(run.psu)];
        for (const int cell : touched) {
          const auto c = static_cast<std::size_t>(cell);
          const auto found = std::find(psu.cells.begin(), psu.cells.end(), cell);
          // A PSU whose records are not contiguous comes in several runs; its sums must be joined
          // before AddPsuTotal, or it would count as several PSUs with smaller totals.
          if (found == psu.cells.end()) {
            psu.cells.push_back(cell);
            psu.sums.push_back(scratch[c]);
          } else {
            psu.sums[static_cast<std::size_t>(found - psu.cells.begin())] += scratch[c];
          }
          // Only the touched cells are reset, which keeps scratch all zero between runs without
          // clearing the full length each time.
          scratch[c] = 0.0;
        }
        touched.clear();
      }
      // The totals can be added only after the last run of the stratum, since any run may still
      // add to an earlier PSU.
      for (const PsuSum& psu : psuSums) variance.AddPsuTotal(psu.cells, psu.sums);
    }
    // The stratum total over the cells it touched.
    present.clear();
    for (std::size_t c = 0; c < up; ++c) {
      if (total[c] != 0.0) present.push_back(static_cast<int>(c));
    }
    variance.EndStratum(total.data(), stratumWeight[static_cast<std::size_t>(h)], present);
  }
  meat = variance.TakeMeat();
  df = variance.GetCounts().degreesOfFreedom;
  psus = variance.GetCounts().psus;
  strataCount = variance.GetCounts().strata;
}

std::int16_t GenMantelHaenszelModel::RobustVariance() {
  // The stored cells must belong to the rows now gathered. If the pass has not filled them for
  // this number of rows, the step ends with 1 before any index is used.
  if (rowCell_.size() != static_cast<std::size_t>(Gathered().rowCount)) return 1;
  Matrix meat;
  int df = 0;
  int psus = 0;
  ComputeMeat(meat, df, psus, designStrata_);
  // The matrix is stored as it is, without a sandwich of inverses, because the estimates are plain
  // totals. It must be in place before ComputeStatistics, which reads it through Variance().
  Variance().Assign(meat);
  designPsus_ = psus;
  SetDesignResults(df, psus);
  ComputeStatistics();
  return 0;
}

void GenMantelHaenszelModel::ComputeStatistics() {
  const int k = k_;
  const int km = k - 1;
  const int groups = groupCount_;
  const Matrix& theta = GetTheta();
  const Matrix& v = Variance();
  // The modal group is the one with the largest weight over all strata. The strict comparison
  // gives a tie to the lower index, and if no group has positive weight, -1 remains and each group
  // is compared with everyone else.
  modal_ = -1;
  double largest = 0.0;
  for (int g = 0; g < groups; ++g) {
    const double w = groupTally_.CellWeight(g);
    if (w > largest) {
      largest = w;
      modal_ = g;
    }
  }
  if (modalComparison_ != 0 && modal_ < 0) AddWarning(texts::kNoModalGroup);

  // Per stratum, the weight of its cells: an empty stratum is warned about once.
  for (int s = 0; s < strata_; ++s) {
    double w = 0.0;
    for (int g = 0; g < groups; ++g) {
      const double* c = GetCellVector(theta, g, s);
      for (int j = 0; j < k; ++j) w += c[j];
    }
    if (!(w > 0.0)) AddWarning(FillFields(texts::kEmptyStratum, {IntText(s)}));
  }

  Matrix varM(k, k);
  Matrix jac(k, k);
  Matrix work(k, k);
  std::vector<double> f(static_cast<std::size_t>(k));
  std::vector<double> r(static_cast<std::size_t>(k));
  std::vector<double> m(static_cast<std::size_t>(k));
  std::vector<int> members;
  for (int g = 0; g < groups; ++g) {
    Matrix& sumR = referenceSum_[static_cast<std::size_t>(g)];
    Matrix& sumE = expectationSum_[static_cast<std::size_t>(g)];
    Matrix& sumV = varianceSum_[static_cast<std::size_t>(g)];
    // The sums are kept in members and start again at zero, so calling this twice gives the same
    // result.
    sumR.SetAll(0.0);
    sumE.SetAll(0.0);
    sumV.SetAll(0.0);
    double numerator = 0.0;
    double denominator = 0.0;
    double smd = 0.0;
    const double wg = groupTally_.CellWeight(g);
    // The modal group cannot be its own reference, so it is compared with everyone else even under
    // the modal option.
    const bool againstModal = modalComparison_ != 0 && modal_ >= 0 && g != modal_;
    // The groups whose counts make m = F + R.
    members.clear();
    // The group under test stands first; the reference counts below are summed from index 1 on.
    members.push_back(g);
    for (int o = 0; o < groups; ++o) {
      if (o != g && (!againstModal || o == modal_)) members.push_back(o);
    }
    for (int s = 0; s < strata_; ++s) {
      const double* fc = GetCellVector(theta, g, s);
      double nf = 0.0;
      double nr = 0.0;
      double sf = 0.0;
      double sr = 0.0;
      // For this stratum, f holds the counts of the tested group, r those of its reference groups
      // and m their sum. nf and nr are the two totals, sf and sr the score sums from which the
      // means follow.
      for (int j = 0; j < k; ++j) {
        const auto uj = static_cast<std::size_t>(j);
        f[uj] = fc[j];
        r[uj] = 0.0;
        for (std::size_t i = 1; i < members.size(); ++i) r[uj] += GetCellVector(theta, members[i], s)[j];
        m[uj] = f[uj] + r[uj];
        nf += f[uj];
        nr += r[uj];
        sf += GetCategoryScore(j) * f[uj];
        sr += GetCategoryScore(j) * r[uj];
      }
      const double n = nf + nr;
      // An empty stratum carries no information and would divide by zero below; it adds nothing to
      // any sum.
      if (n == 0.0) continue;
      const double mf = nf != 0.0 ? sf / nf : 0.0;
      const double mr = nr != 0.0 ? sr / nr : 0.0;
      // Var(m) = Var(F) + Var(R) + Cov(F, R) + Cov(F, R)': the sum of V's blocks over
      // every pair of member groups in this stratum.
      varM.SetAll(0.0);
      // The blocks start at the first category of each member group. With 3 categories, 2 groups
      // and stratum 1, they start at 6 and 9, so four 3 x 3 blocks are added.
      for (const int a : members) {
        const int pa = GetParameterIndex(0, a, s);
        for (const int b : members) {
          const int pb = GetParameterIndex(0, b, s);
          for (int i = 0; i < k; ++i) {
            for (int j = 0; j < k; ++j) varM.At(i, j) += v.At(pa + i, pb + j);
          }
        }
      }
      // Var(P) = J Var(m) J', J(a, b) = (δ_ab - P_a) / n.
      for (int a = 0; a < k; ++a) {
        // P is the vector of shares m / n, and n itself moves with the counts, hence the second
        // term. For m = (30, 10), n is 40 and P is (0.75, 0.25): J(0, 0) = 0.25 / 40 = 0.00625 and
        // J(0, 1) = -0.75 / 40 = -0.01875. Each column adds to 0, as the shares keep their sum of
        // 1.
        for (int b = 0; b < k; ++b) jac.At(a, b) = ((a == b ? 1.0 : 0.0) - m[static_cast<std::size_t>(a)] / n) / n;
      }
      for (int a = 0; a < k; ++a) {
        for (int b = 0; b < k; ++b) {
          double t = 0.0;
          for (int c = 0; c < k; ++c) t += jac.At(a, c) * varM.At(c, b);
          work.At(a, b) = t;
        }
      }
      // The factor turns the variance of the shares into that of the reference counts around their
      // expectation. Under simple random sampling Var(P) is about (diag P - PP') / n, so the term
      // becomes nf * nr / n times that bracket, the hypergeometric variance apart from a factor n
      // / (n - 1). A stratum in which either side is empty adds zero.
      const double scale = nf * nr;
      // Category 0 is dropped here, so indices shift by one: category a goes to row a - 1.
      for (int a = 1; a < k; ++a) {
        for (int b = 1; b < k; ++b) {
          double t = 0.0;
          for (int c = 0; c < k; ++c) t += work.At(a, c) * jac.At(b, c);
          sumV.At(a - 1, b - 1) += scale * t;
        }
      }
      // These are the Mantel-Haenszel sums for the first category against the rest. With f0 = 20
      // of nf = 30 and r0 = 10 of nr = 40, n is 70, the numerator gains 20 * 30 / 70 = 8.57 and
      // the denominator 10 * 10 / 70 = 1.43; this stratum alone would give the ratio 6.
      const double f0 = GetFirstCategoryCount(f.data());
      const double r0 = GetFirstCategoryCount(r.data());
      numerator += f0 * (nr - r0) / n;
      denominator += r0 * (nf - f0) / n;
      // Each stratum's mean difference is weighted by its share of the tested group. If 30 of a
      // group's weight of 120 lie here and the means differ by 0.4, the stratum adds 0.25 * 0.4 =
      // 0.1.
      if (wg > 0.0) smd += (nf / wg) * (mf - mr);
      for (int a = 1; a < k; ++a) {
        sumR.At(a - 1, 0) += r[static_cast<std::size_t>(a)];
        // If both sides had the same distribution, the reference would hold its share nr / n of
        // each category: with nr = 40, n = 70 and 35 in the category, 20 are expected.
        sumE.At(a - 1, 0) += (nr / n) * m[static_cast<std::size_t>(a)];
      }
    }
    Matrix d(km, 1);
    // The difference is taken after summing over strata, so deviations of opposite sign in
    // different strata cancel.
    for (int a = 0; a < km; ++a) d.At(a, 0) = sumR.At(a, 0) - sumE.At(a, 0);
    Matrix inverse;
    bool singular = false;
    try {
      // The inverse is taken of a copy, which leaves sumV as summed for the fallback below.
      Matrix copy(sumV);
      inverse.Assign(copy.Inverse(true));
      for (int a = 0; a < km * km; ++a) {
        // An inversion can also end without an exception but with infinite or NaN elements; these
        // count as singular too.
        if (!std::isfinite(inverse.Data()[a])) singular = true;
      }
    } catch (...) {
      singular = true;
    }
    // The generalized inverse still gives a statistic when some category has no variance of its
    // own, for example one that no record of the compared groups reached.
    if (singular) {
      Matrix copy(sumV);
      inverse.Assign(copy.GeneralizedInverse());
      bool any = false;
      for (int a = 0; a < km * km; ++a) any = any || sumV.Data()[a] != 0.0;
      // A group with no weight in any stratum has nothing to test: chi-square 0 quietly.
      if (any) AddWarning(FillFields(texts::kSingularVariance, {GroupText(g)}));
    }
    double chi = 0.0;
    // The quadratic form d' V^-1 d has k - 1 degrees of freedom, one for each category kept.
    for (int a = 0; a < km; ++a) {
      for (int b = 0; b < km; ++b) chi += d.At(a, 0) * inverse.At(a, b) * d.At(b, 0);
    }
    chiSquare_[static_cast<std::size_t>(g)] = chi;
    // A denominator of zero is not caught here: the quotient is then infinite, or NaN if the
    // numerator is zero as well.
    oddsRatio_[static_cast<std::size_t>(g)] = numerator / denominator;
    meanDifference_[static_cast<std::size_t>(g)] = smd;
  }
}

// ---------------------------------------------------------------------------------
// Accessors

double GenMantelHaenszelModel::GetChiSquare(int g, double* p) const {
  if (g < 0 || g >= static_cast<int>(chiSquare_.size())) return texts::kUnsetChiSquare;
  const double chi = chiSquare_[static_cast<std::size_t>(g)];
  if (p != nullptr) {
    *p = std::numeric_limits<double>::quiet_NaN();
    // A gamma distribution with shape (k - 1) / 2 and scale 2 is the chi-square with k - 1 degrees
    // of freedom. With 3 categories the shape is 1, and a chi-square of 5.99 has p = 0.05. If chi
    // fails the test, p stays NaN.
    if (chi >= 0.0 && k_ >= 2) *p = CGammaDistribution(0.5 * (k_ - 1), 2.0).UpperTail(chi);
  }
  return chi;
}

double GenMantelHaenszelModel::GetFStatistic(int g, double* p) const {
  const double chi = GetChiSquare(g);
  // The F form divides the chi-square by its k - 1 degrees of freedom and takes the design's
  // degrees of freedom as denominator, so few PSUs give a larger p. A chi-square of 5.99 with 3
  // categories gives F = 3.0. Without design degrees of freedom p stays NaN, while F is still
  // returned.
  const double f = k_ >= 2 ? chi / (k_ - 1) : std::numeric_limits<double>::quiet_NaN();
  if (p != nullptr) {
    *p = std::numeric_limits<double>::quiet_NaN();
    const double d = GetDegreesOfFreedom();
    if (f >= 0.0 && d > 0.0) *p = FDistUpperTail(k_ - 1, d, f);
  }
  return f;
}

double GenMantelHaenszelModel::GetCommonOddsRatio(int g) const {
  if (g < 0 || g >= static_cast<int>(oddsRatio_.size())) return texts::kUnsetOddsRatio;
  return oddsRatio_[static_cast<std::size_t>(g)];
}

double GenMantelHaenszelModel::GetMhDeltaDif(int g) const {
  const double alpha = GetCommonOddsRatio(g);
  // A ratio of 0 has no finite logarithm and NaN has no value; both give 0, the same result as a
  // ratio of 1.
  if (alpha == 0.0 || std::isnan(alpha)) return 0.0;
  // The sign turns with the logarithm: a ratio of 2 gives -1.63, a ratio of 0.5 gives 1.63.
  return -2.35 * std::log(alpha);
}

double GenMantelHaenszelModel::GetStandardizedMeanDifference(int g) const {
  if (g < 0 || g >= static_cast<int>(meanDifference_.size())) return texts::kUnsetMeanDifference;
  return meanDifference_[static_cast<std::size_t>(g)];
}

void GenMantelHaenszelModel::GetGroupCounts(int g, int* n, double* w) const {
  if (n != nullptr) *n = groupTally_.CellFrequency(g);
  if (w != nullptr) *w = groupTally_.CellWeight(g);
}

double GenMantelHaenszelModel::GetGroupValue(int g) const {
  if (g < 0 || g >= static_cast<int>(groupValues_.size())) return DBL_MAX;
  return groupValues_[static_cast<std::size_t>(g)];
}

double GenMantelHaenszelModel::GetCategoryValue(int j) const {
  if (j < 0 || j >= static_cast<int>(targetValues_.size())) return DBL_MAX;
  return targetValues_[static_cast<std::size_t>(j)];
}

void GenMantelHaenszelModel::GetTotalCounts(int* n, double* w) const {
  // Each valid record falls in one group, so the group tally's totals are those of all valid
  // records.
  if (n != nullptr) *n = static_cast<int>(groupTally_.TotalFrequency());
  if (w != nullptr) *w = groupTally_.TotalWeight();
}

double GenMantelHaenszelModel::GetReferenceGroupValue(int g) const {
  // DBL_MAX stands for everyone else as the reference; the result table tests for this exact value
  // to choose its text.
  if (modalComparison_ == 0 || modal_ < 0 || g == modal_) return DBL_MAX;
  return GetGroupValue(modal_);
}

// ---------------------------------------------------------------------------------
// The result table

std::string GenMantelHaenszelModel::GroupText(int g) const {
  const ModelSpec& spec = *GetModelSpec();
  return spec.GetDatabase()->FormatValue(spec.ModelVariables.GetAt(1), GetGroupValue(g));
}

void GenMantelHaenszelModel::SetNumber(TableRow& line, int column, double value, std::string_view format) {
  // An infinite or NaN value leaves the cell empty, so callers can pass p-values and square roots
  // without testing them.
  if (!std::isfinite(value)) return;
  TableCell* cell = line.GetCell(column);
  cell->SetDouble(value);
  if (!format.empty()) cell->SetFormat(format);
}

void GenMantelHaenszelModel::WriteDesignSummaryRow(Table& table, int row) const {
  WriteDesignSummary(table, row, designStrata_, designPsus_, passRecords_);
}

Table& GenMantelHaenszelModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(texts::kTitle);
  table.GetRow(0).SetKind(1);
  const ModelSpec& spec = *GetModelSpec();
  // Without two categories, as before a run or after FreeEstimation, only the title is shown.
  if (spec.GetDatabase() == nullptr || spec.ModelVariables.GetCount() < 2 || k_ < 2) return table;
  CEADDatabase& meta = *spec.GetDatabase();
  const int target = spec.ModelVariables.GetAt(0);
  const int group = spec.ModelVariables.GetAt(1);
  const std::string matchName =
      strata_ >= 2 && spec.ByVariables.GetCount() > 0 ? meta.GetVariableName(spec.ByVariables.GetAt(0)) : std::string(texts::kNone);
  WriteDescriptionRow(table, 1,
                      FillFields(texts::kDescription, {meta.GetVariableName(target), meta.GetVariableName(group), matchName,
                                                       IntText(strata_), IntText(k_ - 1),
                                                       IntText(static_cast<int>(GetDegreesOfFreedom()))}));
  WriteDesignSummaryRow(table, 2);

  // From here on the row number is carried along, since the number of lines depends on the strata
  // and groups.
  int row = 3;
  {
    TableRow& heading = table.GetRow(row++);
    heading.GetCell(0)->SetText(meta.GetVariableDisplayName(group));
    heading.GetCell(1)->SetText(texts::kWeightedN);
    // Each category takes two columns, count and standard error, from column 2 on: with 3
    // categories, columns 2 to 7. The lines below must use the same positions.
    for (int j = 0; j < k_; ++j) {
      heading.GetCell(2 * j + 2)->SetText(meta.FormatValue(target, GetCategoryValue(j)));
      heading.GetCell(2 * j + 3)->SetText(texts::kStdErr);
    }
    heading.SetKind(3);
  }
  const Matrix& theta = GetTheta();
  const Matrix& v = Variance();
  for (int s = 0; s < strata_; ++s) {
    // With a single stratum no stratum line is written, so the groups follow the heading directly.
    if (strata_ > 1) WriteDescriptionRow(table, row++, FillFields(texts::kStratum, {IntText(s)}));
    for (int g = 0; g < groupCount_; ++g) {
      TableRow& line = table.GetRow(row++);
      line.GetCell(0)->SetText(GroupText(g));
      const double* counts = GetCellVector(theta, g, s);
      double sum = 0.0;
      for (int j = 0; j < k_; ++j) sum += counts[j];
      SetNumber(line, 1, sum);
      for (int j = 0; j < k_; ++j) {
        const int p = GetParameterIndex(j, g, s);
        SetNumber(line, 2 * j + 2, counts[j]);
        // The diagonal element of the cell is the variance of its count.
        SetNumber(line, 2 * j + 3, std::sqrt(v.At(p, p)));
      }
    }
  }
  WriteHeadingRow(table, row++, {texts::kChiSquareResults});
  WriteHeadingRow(table, row++,
                  {texts::kFocalGroup, texts::kReferenceGroup, texts::kFStatistic, texts::kPF, texts::kChiSquare,
                   texts::kPChiSquare, texts::kN, texts::kWgtN});
  // This row gets no text and separates the headings from the groups.
  table.GetRow(row++);
  for (int g = 0; g < groupCount_; ++g) {
    TableRow& line = table.GetRow(row++);
    line.GetCell(0)->SetText(GroupText(g));
    const double reference = GetReferenceGroupValue(g);
    line.GetCell(1)->SetText(reference == DBL_MAX ? std::string(texts::kAllOthers) : meta.FormatValue(group, reference));
    double pf = 0.0;
    double pchi = 0.0;
    const double f = GetFStatistic(g, &pf);
    const double chi = GetChiSquare(g, &pchi);
    // Before the variance step the statistics hold their markers; none is shown.
    if (chi >= 0.0) {
      SetNumber(line, 2, f);
      SetNumber(line, 3, pf);
      SetNumber(line, 4, chi);
      SetNumber(line, 5, pchi);
    }
    int n = 0;
    double w = 0.0;
    GetGroupCounts(g, &n, &w);
    SetNumber(line, 6, static_cast<double>(n), texts::kCountFormat);
    SetNumber(line, 7, w, texts::kCountFormat);
  }
  return table;
}

}  // namespace qv
