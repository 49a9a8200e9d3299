/*
 * Estimates weighted percentiles of one variable within groups, then takes the share of each
 * group's weight at or below each percentile as the parameters whose design-based variance yields
 * confidence bounds. InitEstimation tallies the groups, and the single pass finds the percentiles,
 * locates each record among them, forms the shares and, if a variance is wanted, sums scores by
 * stratum and PSU. RobustVariance turns those scores into a covariance and then bounds, so it has
 * to follow the pass. Two orders of the cut scores coexist: parameters, percentiles and bounds
 * keep the listed order, while positions and histograms use ascending order, and order_ maps from
 * the second to the first.
 */
#include "procedures/design/RobustPercentilesModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "data/database/EADDatabase.h"
#include "estimation/run/DesignGroups.h"
#include "estimation/run/DesignRecords.h"
#include "estimation/run/DesignVariance.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "procedures/common/ChunkedPass.h"
#include "procedures/common/ProcedureTables.h"

namespace qv {

namespace {

namespace texts = percentile_texts;
namespace cmd = statmodel_commands;

// Marks a percentile or bound that has not been computed; the accessors return it instead of
// failing.
constexpr double kUnset = DBL_MAX;

}  // namespace

RobustPercentilesModel::RobustPercentilesModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : RobustDescriptivesModel(std::move(spec), status) {
  // The parameter spec has been moved from by now, so the specification is reached through the
  // base class, and a null one is tolerated.
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  // The variance-matrix command does not apply: the table shows values, not the shares
  // the variance belongs to. The descriptive commands of the base family are not offered.
  for (const int id : {704, 715, 708, 716, cmd::kVarianceMatrix, 723, 721}) RemoveCommand(id);
}

RobustPercentilesModel::~RobustPercentilesModel() = default;

void RobustPercentilesModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x0D;
  launch.DependentList = 0x89;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0;
  launch.CutScores = 0x1;
  launch.OptimizationSettings = 0;
  launch.StartValuesButton = 0;
  launch.ByList = 0;
  launch.ReplicateList = 0;
  launch.TooFewCasesChoice = 0;
  launch.IndependentCaption.clear();
  launch.DependentCaption.clear();
  launch.CutScoresCaption.assign(texts::kCutScoresCaption);
}

// The qualified call goes straight to the statistical base and so bypasses the label of the
// descriptive base class.
std::string RobustPercentilesModel::NewParameterLabel(int i) { return StatModel::NewParameterLabel(i); }

void RobustPercentilesModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = texts::kTypeCode;
  // The defaults fill in just for an empty list; cut scores already given stay as they are, in
  // their own order.
  if (spec.CutPoints.empty()) {
    spec.CutPoints.assign(std::begin(texts::kDefaultCutScores), std::end(texts::kDefaultCutScores));
  }
  const int listed = spec.ModelVariables.GetCount();
  // This is the length of the record vector X(): one indicator per cut score plus one value per
  // grouping variable, the first listed variable being the analysed one. Three cut scores and
  // three variables give 3 + 2 = 5. The inner maximum keeps an empty variable list from
  // subtracting one.
  const int length = static_cast<int>(spec.CutPoints.size()) + std::max(listed - 1, 0);
  // The field has 16 bits, so the length is capped at its largest value before the cast.
  // InitEstimation later sets the number of estimated parameters, groups times cut scores, once
  // the groups are known.
  spec.ParameterCount = static_cast<std::int16_t>(std::min(length, 32767));
  spec.TermCount = length;
  spec.Quadrecords.clear();
  spec.SubtestSettings.clear();
  spec.NoConstant = 1;
}

std::int16_t RobustPercentilesModel::InitEstimation() {
  // The robust base's set-up only: the descriptive set-up sizes sums this procedure does
  // not keep.
  RobustModel::InitEstimation();
  ModelSpec& spec = *GetModelSpec();
  cuts_ = spec.CutPoints;
  const int k = static_cast<int>(cuts_.size());
  groupVariables_ = std::max(spec.ModelVariables.GetCount() - 1, 0);
  // The first k places hold the indicators and the rest the group values, the layout that
  // ReadRecord fills.
  X().assign(static_cast<std::size_t>(k + groupVariables_), 0.0);

  // Results of an earlier run must go, because RunIterationPass computes percentiles just when
  // this flag is false.
  percentilesDone_ = false;
  rowGroup_.clear();
  ordered_.clear();
  lower_.clear();
  upper_.clear();
  weightedN_.clear();
  groupCount_ = 0;

  // Grouping starts at the second variable; the first is the one whose percentiles are taken.
  IndexList groups;
  for (int i = 1; i < spec.ModelVariables.GetCount(); ++i) groups.Add(spec.ModelVariables.GetAt(i));
  groupTally_.Init(groupVariables_, -1);
  groupTally_.SetMinCategorySize(texts::kMinimumGroupSize);
  int cells = 0;
  CEADDatabase* db = spec.GetDatabase();
  // The database keeps its message; the run makes it the abort status.
  if (db == nullptr || db->CodeCategories(groups, cells, groupTally_, spec) != 0) return -1;
  groupCount_ = cells;
  weightedN_.assign(static_cast<std::size_t>(cells), 0.0);

  // order_ lists the cut score indices by ascending value: cuts 0.75, 0.25, 0.50 give 1, 2, 0. The
  // stable sort keeps equal cut scores in their listed order. Code that works at sorted position j
  // must go through order_[j] to reach a parameter.
  order_.resize(static_cast<std::size_t>(k));
  std::iota(order_.begin(), order_.end(), 0);
  std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
    return cuts_[static_cast<std::size_t>(a)] < cuts_[static_cast<std::size_t>(b)];
  });

  // Parameters run by group, then by cut score as listed, so (g, j) is g * k + j. With 3 groups
  // and 5 cut scores there are 15, and parameter 7 is group 1, cut score 2.
  const int p = groupCount_ * k;
  SetParameterCount(p);
  strata_.clear();
  rowPosition_.clear();

  for (const double cut : cuts_) {
    // Both ends, 0 and 1, are accepted. The negated form also catches NaN, for which both
    // comparisons are false.
    if (!(cut >= 0.0 && cut <= 1.0)) {
      SetAbortStatus(texts::kCutScoreRange);
      return -1;
    }
  }
  return 0;
}

// With the flag cleared and the bound arrays empty, the percentile and bound accessors fall back
// to kUnset after this call.
void RobustPercentilesModel::FreeEstimation() {
  cuts_.clear();
  order_.clear();
  ordered_.clear();
  rowGroup_.clear();
  weightedN_.clear();
  lower_.clear();
  upper_.clear();
  groupCount_ = 0;
  percentilesDone_ = false;
  groupTally_.Init(0, -1);
  strata_.clear();
  rowPosition_.clear();
  RobustDescriptivesModel::FreeEstimation();
}

// ---------------------------------------------------------------------------------
// The passes

void RobustPercentilesModel::ComputePercentiles() {
  const GatheredRecords& gathered = Gathered();
  const std::int64_t rows = gathered.rowCount;
  const int k = GetCutScoreCount();
  rowGroup_.assign(static_cast<std::size_t>(rows), 0);
  // The cut scores go in as listed, so every later GetQuantile call takes a listed index, not a
  // sorted position.
  quantiles_.Init(groupTally_, cuts_.data(), k);
  std::vector<double> key(static_cast<std::size_t>(groupVariables_));
  for (std::int64_t r = 0; r < rows; ++r) {
    const double* row = gathered.Row(r);
    // Without grouping variables all records belong to cell 0 and no lookup is made.
    int g = 0;
    if (groupVariables_ > 0) {
      // A gathered row holds the analysed value first and the group values right after it, in the
      // order in which the tally was keyed.
      std::copy(row + 1, row + 1 + groupVariables_, key.begin());
      g = groupTally_.FindCell(key.data());
    }
    rowGroup_[static_cast<std::size_t>(r)] = g;
    quantiles_.Add(row[0], g, gathered.weight[static_cast<std::size_t>(r)]);
  }
  // Both the tally and the gathered rows come from the run's valid records, so every
  // group receives exactly its tallied count and the sort cannot report a mismatch.
  quantiles_.Sort();
  // The percentiles of each group are copied in ascending order of cut score, because
  // FirstPositionAtOrAbove does a binary search on them and needs them non-decreasing.
  ordered_.assign(static_cast<std::size_t>(groupCount_) * static_cast<std::size_t>(k), kUnset);
  for (int g = 0; g < groupCount_; ++g) {
    for (int j = 0; j < k; ++j) {
      ordered_[static_cast<std::size_t>(g) * static_cast<std::size_t>(k) + static_cast<std::size_t>(j)] =
          quantiles_.GetQuantile(g, order_[static_cast<std::size_t>(j)]);
    }
  }
  percentilesDone_ = true;
}

int RobustPercentilesModel::FirstPositionAtOrAbove(int g, double y) const {
  const std::size_t k = cuts_.size();
  const double* q = ordered_.data() + static_cast<std::size_t>(g) * k;
  // The lower bound is the first percentile not less than y, so a value equal to a percentile
  // counts as at or below it. For percentiles 10, 20, 20, 30, the value 20 gives position 1, and
  // 31 gives 4, which is k and means above them all.
  return static_cast<int>(std::lower_bound(q, q + k, y) - q);
}

void RobustPercentilesModel::ComputeShares() {
  const GatheredRecords& gathered = Gathered();
  const std::int64_t rows = gathered.rowCount;
  const int k = GetCutScoreCount();
  // The extra slot collects records above every percentile; they add to the group's weight but to
  // none of its shares.
  const auto width = static_cast<std::size_t>(k) + 1;
  // Every row's position, found on threads (each row on its own, so the numbers do not
  // depend on the thread count).
  rowPosition_.assign(static_cast<std::size_t>(rows), 0);
  ForEachChunk(rows, 0, ChunkCount(rows), GetThreadCount(), [&](std::int64_t, std::int64_t first, std::int64_t last) {
    for (std::int64_t r = first; r < last; ++r) {
      const auto ur = static_cast<std::size_t>(r);
      // Each thread writes just the elements of its own rows, so no locking is needed.
      rowPosition_[ur] = FirstPositionAtOrAbove(rowGroup_[ur], gathered.Row(r)[0]);
    }
  });
  // At (g, j): the weight of group g's records whose first percentile at or above their
  // value is at position j (K: above every percentile).
  std::vector<double> starts(static_cast<std::size_t>(groupCount_) * width, 0.0);
  // The weights are rebuilt from zero, so a repeated pass does not count records twice.
  std::fill(weightedN_.begin(), weightedN_.end(), 0.0);
  for (std::int64_t r = 0; r < rows; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    const auto g = static_cast<std::size_t>(rowGroup_[ur]);
    const double w = gathered.weight[ur];
    weightedN_[g] += w;
    starts[g * width + static_cast<std::size_t>(rowPosition_[ur])] += w;
  }
  double* theta = Theta().Data();
  for (int g = 0; g < groupCount_; ++g) {
    double below = 0.0;
    const double n = weightedN_[static_cast<std::size_t>(g)];
    for (int j = 0; j < k; ++j) {
      // A running sum turns the slot weights into weight at or below each percentile. With two cut
      // scores and slots 2, 3, 5, the group weight is 10 and the shares are 0.2 and 0.5. The share
      // is measured from the records, not copied from the cut score, so ties can make the two
      // differ.
      below += starts[static_cast<std::size_t>(g) * width + static_cast<std::size_t>(j)];
      theta[g * k + order_[static_cast<std::size_t>(j)]] = below / n;
    }
  }
  SetRecordCount(rows);
}

void RobustPercentilesModel::FileScores() {
  const GatheredRecords& gathered = Gathered();
  const int k = GetCutScoreCount();
  const auto uk = static_cast<std::size_t>(k);
  const auto width = uk + 1;
  // A negative cluster variable means that there is none, and each record then serves as its own
  // PSU.
  const bool clusters = GetModelSpec()->ClusterVariable >= 0;
  const double* theta = GetTheta().Data();
  const std::size_t p = static_cast<std::size_t>(groupCount_) * uk;
  const auto groups = static_cast<std::size_t>(groupCount_);
  // Strata and PSUs in ascending order of their codes.
  DesignGroups design;
  design.Form(gathered.stratum.data(), gathered.psu.data(), gathered.rowCount, clusters,
              DesignGroups::Order::kAscending, DesignGroups::Order::kAscending);
  strata_.assign(static_cast<std::size_t>(design.GetStratumCount()), StratumScores());

  // These scratch arrays are shared by all runs, and each run must leave them at zero for the
  // next.
  std::vector<double> starts(groups * width, 0.0);
  std::vector<double> groupWeight(groups, 0.0);
  std::vector<int> touched;
  for (int h = 0; h < design.GetStratumCount(); ++h) {
    StratumScores& stratum = strata_[static_cast<std::size_t>(h)];
    stratum.code = design.GetStratumCode(h);
    stratum.units = design.GetPsuCount(h);
    stratum.total.assign(p, 0.0);
    stratum.present.assign(groups, 0);
    // Storing a score vector for each record would take records times parameters. Sums of weights
    // and of squared weights by group and position are enough to rebuild the totals and cross
    // products later. psus stays empty here, which is how ComputeMeat tells the two cases apart.
    if (!clusters) {
      // Every record is a PSU of its own: only its group and position are kept.
      stratum.weights.assign(groups * width, 0.0);
      stratum.squares.assign(groups * width, 0.0);
      for (const DesignGroups::Run& run : design.GetRuns(h)) {
        for (std::int64_t r = run.first; r < run.last; ++r) {
          const auto ur = static_cast<std::size_t>(r);
          const auto g = static_cast<std::size_t>(rowGroup_[ur]);
          const double w = gathered.weight[ur];
          const std::size_t at = g * width + static_cast<std::size_t>(rowPosition_[ur]);
          stratum.weights[at] += w;
          stratum.squares[at] += w * w;
          stratum.present[g] = 1;
          stratum.weight += w;
        }
      }
      continue;
    }
    stratum.psus.assign(static_cast<std::size_t>(stratum.units), std::vector<double>(p, 0.0));
    // The records of a run are summed at once; a PSU met again later adds to its total.
    for (const DesignGroups::Run& run : design.GetRuns(h)) {
      for (std::int64_t r = run.first; r < run.last; ++r) {
        const auto ur = static_cast<std::size_t>(r);
        const auto g = static_cast<std::size_t>(rowGroup_[ur]);
        const double w = gathered.weight[ur];
        // touched lists the groups met in this run, so that scoring and clearing visit no others.
        // The search matters for records of zero weight: they leave the group's sum at zero, and
        // the group would otherwise be listed again.
        if (groupWeight[g] == 0.0 && std::find(touched.begin(), touched.end(), rowGroup_[ur]) == touched.end()) {
          touched.push_back(rowGroup_[ur]);
        }
        groupWeight[g] += w;
        stratum.weight += w;
        starts[g * width + static_cast<std::size_t>(rowPosition_[ur])] += w;
      }
      std::vector<double>& z = stratum.psus[static_cast<std::size_t>(run.psu)];
      // The summed score of group g's records in the run: Σ w I(y <= q_gk) - F_gk Σ w.
      for (const int group : touched) {
        const auto g = static_cast<std::size_t>(group);
        stratum.present[g] = 1;
        double below = 0.0;
        for (std::size_t j = 0; j < uk; ++j) {
          below += starts[g * width + j];
          const std::size_t at = g * uk + static_cast<std::size_t>(order_[j]);
          // Slots 2, 3, 5 in a run whose groups have overall shares 0.25 and 0.6 score 2 - 0.25 *
          // 10 = -0.5 and 5 - 0.6 * 10 = -1. Adding, not assigning, lets several runs of one PSU
          // build up a single score.
          z[at] += below - theta[at] * groupWeight[g];
        }
        std::fill_n(starts.begin() + static_cast<std::ptrdiff_t>(g * width), width, 0.0);
        groupWeight[g] = 0.0;
      }
      touched.clear();
    }
  }

  // Stratum totals: with clusters the sum of the PSU totals; without, from the
  // histograms, Σ w (I(a >= j0) - F_a) = (weight at or below a) - F_a (group weight).
  for (StratumScores& stratum : strata_) {
    if (clusters) {
      for (const std::vector<double>& z : stratum.psus) {
        for (std::size_t i = 0; i < p; ++i) stratum.total[i] += z[i];
      }
      continue;
    }
    for (std::size_t g = 0; g < groups; ++g) {
      if (stratum.present[g] == 0) continue;
      double weight = 0.0;
      // The sum includes the last slot, since records above every percentile still weigh in the
      // group's total.
      for (std::size_t j = 0; j < width; ++j) weight += stratum.weights[g * width + j];
      double below = 0.0;
      for (std::size_t j = 0; j < uk; ++j) {
        below += stratum.weights[g * width + j];
        const std::size_t at = g * uk + static_cast<std::size_t>(order_[j]);
        stratum.total[at] = below - theta[at] * weight;
      }
    }
  }
}

void RobustPercentilesModel::ComputeMeat(Matrix& meat, int& df, int& psus) {
  const int k = GetCutScoreCount();
  const auto uk = static_cast<std::size_t>(k);
  const auto width = uk + 1;
  const std::size_t p = static_cast<std::size_t>(groupCount_) * uk;
  const auto groups = static_cast<std::size_t>(groupCount_);
  const double* theta = GetTheta().Data();
  double weight = 0.0;
  // Each share is the whole sample's own ratio, so these score sums over all strata come to zero
  // apart from rounding; single strata generally do not.
  std::vector<double> overall(p, 0.0);
  for (const StratumScores& stratum : strata_) {
    weight += stratum.weight;
    for (std::size_t i = 0; i < p; ++i) overall[i] += stratum.total[i];
  }
  // The meat is symmetric and can be wide (groups times cut scores): its outer products
  // go to the upper triangle, on threads.
  DesignVariance variance;
  variance.Begin(static_cast<int>(p), overall.data(), weight, this, DesignVariance::Accumulation::kSymmetric);
  std::vector<int> at;
  std::vector<const double*> totals;
  std::vector<double> cumulative(width);
  for (const StratumScores& stratum : strata_) {
    const int n = stratum.units;
    // The parameters of the groups present in the stratum; the others score zero there.
    at.clear();
    // Parameter indices go in by group block, which lets the variance skip groups absent from the
    // stratum.
    for (std::size_t g = 0; g < groups; ++g) {
      if (stratum.present[g] == 0) continue;
      for (std::size_t j = 0; j < uk; ++j) at.push_back(static_cast<int>(g * uk + j));
    }
    // Stored PSU scores exist just in the clustered case; the pointers refer to the vectors in
    // strata_, which are not changed here.
    if (!stratum.psus.empty()) {
      totals.clear();
      for (const std::vector<double>& z : stratum.psus) totals.push_back(z.data());
      variance.AddStratumPsus(stratum.code, totals, stratum.total.data(), stratum.weight, at);
      continue;
    }
    // Records as PSUs: Σ z z' within each group's block from the histograms (z_a =
    // w (I(a >= j0) - F_a) at sorted positions a, so Σ z_a z_b = C(min(a, b)) - F_b C(a)
    // - F_a C(b) + F_a F_b C(K), C the running sum of w² by position), records of
    // different groups never sharing a non-zero score.
    variance.BeginStratum(stratum.code, n);
    // A stratum of one record adds no products in this loop, but its total and weight still go to
    // EndStratum below.
    for (std::size_t g = 0; g < groups && n >= 2; ++g) {
      if (stratum.present[g] == 0) continue;
      double c = 0.0;
      for (std::size_t j = 0; j < width; ++j) {
        c += stratum.squares[g * width + j];
        cumulative[j] = c;
      }
      const double all = cumulative[uk];
      for (std::size_t a = 0; a < uk; ++a) {
        const std::size_t pa = g * uk + static_cast<std::size_t>(order_[a]);
        const double fa = theta[pa];
        for (std::size_t b = 0; b < uk; ++b) {
          const std::size_t pb = g * uk + static_cast<std::size_t>(order_[b]);
          const double fb = theta[pb];
          // With record weights 2, 3, 5 at positions 0, 1, 2, the squares accumulate to 4, 13, 38.
          // For shares 0.2 and 0.5 the product is 4 - 0.5 * 4 - 0.2 * 13 + 0.1 * 38 = 3.2, the
          // same as 1.6 - 0.9 + 2.5 summed record by record.
          const double products = cumulative[std::min(a, b)] - fb * cumulative[a] - fa * cumulative[b] + fa * fb * all;
          variance.AddRecordProduct(static_cast<int>(pa), static_cast<int>(pb), products);
        }
      }
    }
    variance.EndStratum(stratum.total.data(), stratum.weight, at);
  }
  // The accumulation has to be finished before the matrix is taken.
  variance.Finish(GetThreadCount());
  meat = variance.TakeMeat();
  df = variance.GetCounts().degreesOfFreedom;
  psus = variance.GetCounts().psus;
}

std::int16_t RobustPercentilesModel::RunIterationPass() {
  SetLogLikelihoods(0.0, GetLogLikelihood());
  // This order is required: the shares need the groups and sorted percentiles, and the scores need
  // the shares and the row positions. The percentiles themselves are kept if a further pass is
  // run.
  if (!percentilesDone_) ComputePercentiles();
  ComputeShares();
  // Without a wanted variance the scores are not filed, which saves their memory, and strata_
  // keeps no entries from this run.
  if (GetModelSpec()->SkipVariance == 0) FileScores();
  // The shares are final after the one pass.
  SetStop(1);
  SetConverged(1);
  SetIteration(GetIteration() + 1);
  return 0;
}

std::int16_t RobustPercentilesModel::ReadRecord() {
  // The indicators compare with the percentiles, so a record cannot be read before the pass has
  // computed them; 1 reports that.
  if (!percentilesDone_) return 1;
  const std::int64_t r = CurrentRow();
  const double* row = Gathered().Row(r);
  const int g = rowGroup_.at(static_cast<std::size_t>(r));
  const int k = GetCutScoreCount();
  std::vector<double>& x = X();
  // The indicators stand in listed order, matching the parameters, and equality counts as below,
  // in line with FirstPositionAtOrAbove.
  for (int j = 0; j < k; ++j) x[static_cast<std::size_t>(j)] = row[0] <= quantiles_.GetQuantile(g, j) ? 1.0 : 0.0;
  for (int i = 0; i < groupVariables_; ++i) x[static_cast<std::size_t>(k + i)] = row[1 + i];
  return 0;
}

std::int16_t RobustPercentilesModel::Likelihood(double& likelihood) {
  // The record's weighted indicators added to its group's shares (sums until divided by
  // the group's weight).
  likelihood = 0.0;
  if (!percentilesDone_) return 1;
  const int k = GetCutScoreCount();
  const int g = rowGroup_.at(static_cast<std::size_t>(CurrentRow()));
  double* theta = Theta().Data();
  // X() must already hold this same row, so ReadRecord comes first. The group's block starts at g
  // * k.
  for (int j = 0; j < k; ++j) theta[g * k + j] += CurrentWeight() * X()[static_cast<std::size_t>(j)];
  return 0;
}

// ---------------------------------------------------------------------------------
// Variance and bounds

std::int16_t RobustPercentilesModel::RobustVariance() {
  // The scores must also have been filed, which happens in a pass with SkipVariance at 0.
  if (!percentilesDone_) return 1;
  Matrix meat;
  int df = 0;
  int psus = 0;
  ComputeMeat(meat, df, psus);
  const int k = GetCutScoreCount();
  const int p = GetParameterCount();
  Matrix& v = Variance();
  for (int a = 0; a < p; ++a) {
    for (int b = 0; b < p; ++b) {
      // A share is a ratio to its group's weight, so each side of the score covariance is divided
      // by the weight of its own group. Integer division finds the group: with 3 cut scores,
      // parameters 4 and 7 belong to groups 1 and 2.
      v.At(a, b) = meat.At(a, b) / (weightedN_[static_cast<std::size_t>(a / k)] * weightedN_[static_cast<std::size_t>(b / k)]);
    }
  }
  SetDesignResults(df, psus);
  // The bounds read the matrix just filled, so they come last.
  ComputeBounds();
  return 0;
}

void RobustPercentilesModel::SkipVariance() {
  // Before the percentiles exist there is nothing to bound, and the arrays stay as they were.
  if (percentilesDone_) ComputeBounds();
}

void RobustPercentilesModel::ComputeBounds() {
  quantiles_.GetConfidenceLimits(Variance(), lower_, upper_, texts::kBoundAlpha);
}

double RobustPercentilesModel::GetPercentile(int g, int k) const {
  return percentilesDone_ ? quantiles_.GetQuantile(g, k) : kUnset;
}

double RobustPercentilesModel::GetLowerBound(int g, int k) const {
  // The group index is checked against the outer size before its inner vector is read; until
  // bounds are computed the outer vector is empty and kUnset results.
  if (g < 0 || k < 0 || static_cast<std::size_t>(g) >= lower_.size() ||
      static_cast<std::size_t>(k) >= lower_[static_cast<std::size_t>(g)].size()) {
    return kUnset;
  }
  return lower_[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)];
}

double RobustPercentilesModel::GetUpperBound(int g, int k) const {
  if (g < 0 || k < 0 || static_cast<std::size_t>(g) >= upper_.size() ||
      static_cast<std::size_t>(k) >= upper_[static_cast<std::size_t>(g)].size()) {
    return kUnset;
  }
  return upper_[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)];
}

double RobustPercentilesModel::GetGroupWeight(int p) const {
  const int k = GetCutScoreCount();
  // The argument is a parameter index, not a group: with 5 cut scores, parameter 7 lies in group
  // 1. The test for a negative p is needed because -1 / 5 is 0 in integer division and would pick
  // the first group. Anything out of range gives NaN.
  const int g = k > 0 && p >= 0 ? p / k : -1;
  return g >= 0 && static_cast<std::size_t>(g) < weightedN_.size() ? weightedN_[static_cast<std::size_t>(g)]
                                                                    : std::nan("");
}

// ---------------------------------------------------------------------------------
// Tables

// The statistical base's commands only (it resets the table first): the descriptive
// commands of the procedure family do not apply to percentiles.
Table& RobustPercentilesModel::GetCommandResult(int id) { return StatModel::GetCommandResult(id); }

Table& RobustPercentilesModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  const ModelSpec& spec = *GetModelSpec();
  // Without a database or variables there are no names or values to show, so the table is returned
  // as begun.
  if (spec.GetDatabase() == nullptr || spec.ModelVariables.GetCount() == 0) return table;
  const CEADDatabase& meta = *spec.GetDatabase();

  table.GetRow(row).GetCell(0)->SetText(meta.GetVariableDisplayName(spec.ModelVariables.GetAt(0)));
  table.GetRow(row).SetKind(8);
  ++row;

  const int g = groupVariables_;
  const int k = GetCutScoreCount();
  TableRow& heading = table.GetRow(row);
  // Headings and body lines advance this counter in the same steps and must stay in line: the
  // group columns (one if there are no groups), one count, then three per cut score. Two grouping
  // variables and 5 cut scores make 2 + 1 + 15 = 18 columns.
  int column = 0;
  if (g == 0) heading.GetCell(column++)->SetText(texts::kNoGroups);
  for (int i = 0; i < g; ++i) heading.GetCell(column++)->SetText(meta.GetVariableDisplayName(spec.ModelVariables.GetAt(1 + i)));
  heading.GetCell(column++)->SetText(spec.HasWeight() ? texts::kWeightedN : texts::kN);
  for (int j = 0; j < k; ++j) {
    // Cut scores are proportions and are shown as percentages, so 0.25 is headed with 25.
    heading.GetCell(column++)->SetText(FormatDouble(texts::kCentileHeading, 100.0 * cuts_[static_cast<std::size_t>(j)]));
    heading.GetCell(column++)->SetText(texts::kLowerBound);
    heading.GetCell(column++)->SetText(texts::kUpperBound);
  }
  heading.SetKind(3);
  ++row;

  std::vector<double> key(static_cast<std::size_t>(g));
  for (int c = 0; c < groupCount_; ++c, ++row) {
    TableRow& line = table.GetRow(row);
    column = 0;
    if (g == 0) {
      line.GetCell(column++)->SetText(texts::kAllRecords);
    } else {
      // The tally writes the group's values into key, one for each grouping variable in listed
      // order.
      groupTally_.GetCellKey(c, key.data());
      for (int i = 0; i < g; ++i) {
        line.GetCell(column++)->SetText(meta.FormatValue(spec.ModelVariables.GetAt(1 + i), key[static_cast<std::size_t>(i)]));
      }
    }
    TableCell* n = line.GetCell(column++);
    n->SetDouble(groupTally_.CellWeight(c));
    n->SetFormat(texts::kCountFormat);
    for (int j = 0; j < k; ++j) {
      // Values not computed appear as kUnset in their cells, which keeps the columns aligned.
      line.GetCell(column++)->SetDouble(GetPercentile(c, j));
      line.GetCell(column++)->SetDouble(GetLowerBound(c, j));
      line.GetCell(column++)->SetDouble(GetUpperBound(c, j));
    }
  }
  return table;
}

}  // namespace qv
