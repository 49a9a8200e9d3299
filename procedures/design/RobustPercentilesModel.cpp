#include "procedures/design/RobustPercentilesModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "data/database/EADDatabase.h"
#include "estimation/run/DesignRecords.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "platform/ParallelChunks.h"
#include "procedures/common/ChunkedPass.h"
#include "procedures/common/ProcedureTables.h"

namespace qv {

namespace {

namespace texts = percentile_texts;
namespace cmd = statmodel_commands;

constexpr double kUnset = DBL_MAX;

}  // namespace

RobustPercentilesModel::RobustPercentilesModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : RobustDescriptivesModel(std::move(spec), status) {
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

std::string RobustPercentilesModel::NewParameterLabel(int i) { return StatModel::NewParameterLabel(i); }

void RobustPercentilesModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = texts::kTypeCode;
  if (spec.CutPoints.empty()) {
    spec.CutPoints.assign(std::begin(texts::kDefaultCutScores), std::end(texts::kDefaultCutScores));
  }
  const int listed = spec.ModelVariables.GetCount();
  const int length = static_cast<int>(spec.CutPoints.size()) + std::max(listed - 1, 0);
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
  X().assign(static_cast<std::size_t>(k + groupVariables_), 0.0);

  percentilesDone_ = false;
  rowGroup_.clear();
  ordered_.clear();
  lower_.clear();
  upper_.clear();
  weightedN_.clear();
  groupCount_ = 0;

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

  order_.resize(static_cast<std::size_t>(k));
  std::iota(order_.begin(), order_.end(), 0);
  std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
    return cuts_[static_cast<std::size_t>(a)] < cuts_[static_cast<std::size_t>(b)];
  });

  const int p = groupCount_ * k;
  SetParameterCount(p);
  strata_.clear();
  rowPosition_.clear();

  for (const double cut : cuts_) {
    if (!(cut >= 0.0 && cut <= 1.0)) {
      SetAbortStatus(texts::kCutScoreRange);
      return -1;
    }
  }
  return 0;
}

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
  quantiles_.Init(groupTally_, cuts_.data(), k);
  std::vector<double> key(static_cast<std::size_t>(groupVariables_));
  for (std::int64_t r = 0; r < rows; ++r) {
    const double* row = gathered.Row(r);
    int g = 0;
    if (groupVariables_ > 0) {
      std::copy(row + 1, row + 1 + groupVariables_, key.begin());
      g = groupTally_.FindCell(key.data());
    }
    rowGroup_[static_cast<std::size_t>(r)] = g;
    quantiles_.Add(row[0], g, gathered.weight[static_cast<std::size_t>(r)]);
  }
  // Both the tally and the gathered rows come from the run's valid records, so every
  // group receives exactly its tallied count and the sort cannot report a mismatch.
  quantiles_.Sort();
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
  return static_cast<int>(std::lower_bound(q, q + k, y) - q);
}

void RobustPercentilesModel::ComputeShares() {
  const GatheredRecords& gathered = Gathered();
  const std::int64_t rows = gathered.rowCount;
  const int k = GetCutScoreCount();
  const auto width = static_cast<std::size_t>(k) + 1;
  // Every row's position, found on threads (each row on its own, so the numbers do not
  // depend on the thread count).
  rowPosition_.assign(static_cast<std::size_t>(rows), 0);
  ForEachChunk(rows, 0, ChunkCount(rows), GetThreadCount(), [&](std::int64_t, std::int64_t first, std::int64_t last) {
    for (std::int64_t r = first; r < last; ++r) {
      const auto ur = static_cast<std::size_t>(r);
      rowPosition_[ur] = FirstPositionAtOrAbove(rowGroup_[ur], gathered.Row(r)[0]);
    }
  });
  // At (g, j): the weight of group g's records whose first percentile at or above their
  // value is at position j (K: above every percentile).
  std::vector<double> starts(static_cast<std::size_t>(groupCount_) * width, 0.0);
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
  const bool clusters = GetModelSpec()->ClusterVariable >= 0;
  const double* theta = GetTheta().Data();
  const std::size_t p = static_cast<std::size_t>(groupCount_) * uk;
  const auto groups = static_cast<std::size_t>(groupCount_);
  strata_.clear();

  std::vector<double> starts(groups * width, 0.0);
  std::vector<double> groupWeight(groups, 0.0);
  std::vector<int> touched;
  const std::int64_t rows = gathered.rowCount;
  std::int64_t first = 0;
  while (first < rows) {
    const auto uf = static_cast<std::size_t>(first);
    StratumScores& stratum = strata_[gathered.stratum[uf] == 0.0 ? 0.0 : gathered.stratum[uf]];
    if (stratum.total.empty()) {
      stratum.code = gathered.stratum[uf];
      stratum.total.assign(p, 0.0);
      stratum.present.assign(groups, 0);
      if (!clusters) {
        stratum.weights.assign(groups * width, 0.0);
        stratum.squares.assign(groups * width, 0.0);
      }
    }
    if (!clusters) {
      // Every record is a PSU of its own: only its group and position are kept.
      const auto g = static_cast<std::size_t>(rowGroup_[uf]);
      const double w = gathered.weight[uf];
      const std::size_t at = g * width + static_cast<std::size_t>(rowPosition_[uf]);
      stratum.weights[at] += w;
      stratum.squares[at] += w * w;
      stratum.present[g] = 1;
      stratum.weight += w;
      ++stratum.units;
      first += 1;
      continue;
    }
    // Adjacent records of one PSU are summed at once (a PSU's records are usually
    // adjacent); a PSU met again later adds to its total.
    std::int64_t last = first + 1;
    while (last < rows && gathered.stratum[static_cast<std::size_t>(last)] == gathered.stratum[uf] &&
           gathered.psu[static_cast<std::size_t>(last)] == gathered.psu[uf]) {
      ++last;
    }
    for (std::int64_t r = first; r < last; ++r) {
      const auto ur = static_cast<std::size_t>(r);
      const auto g = static_cast<std::size_t>(rowGroup_[ur]);
      const double w = gathered.weight[ur];
      if (groupWeight[g] == 0.0 && std::find(touched.begin(), touched.end(), rowGroup_[ur]) == touched.end()) {
        touched.push_back(rowGroup_[ur]);
      }
      groupWeight[g] += w;
      stratum.weight += w;
      starts[g * width + static_cast<std::size_t>(rowPosition_[ur])] += w;
    }
    const double psuCode = gathered.psu[uf] == 0.0 ? 0.0 : gathered.psu[uf];
    auto [psu, added] = stratum.psus.try_emplace(psuCode);
    if (added) {
      psu->second.assign(p, 0.0);
      ++stratum.units;
    }
    // The summed score of group g's records in the run: Σ w I(y <= q_gk) - F_gk Σ w.
    for (const int group : touched) {
      const auto g = static_cast<std::size_t>(group);
      stratum.present[g] = 1;
      double below = 0.0;
      for (std::size_t j = 0; j < uk; ++j) {
        below += starts[g * width + j];
        const std::size_t at = g * uk + static_cast<std::size_t>(order_[j]);
        psu->second[at] += below - theta[at] * groupWeight[g];
      }
      std::fill_n(starts.begin() + static_cast<std::ptrdiff_t>(g * width), width, 0.0);
      groupWeight[g] = 0.0;
    }
    touched.clear();
    first = last;
  }

  // Stratum totals: with clusters the sum of the PSU totals; without, from the
  // histograms, Σ w (I(a >= j0) - F_a) = (weight at or below a) - F_a (group weight).
  for (auto& [code, stratum] : strata_) {
    if (clusters) {
      for (const auto& [psuCode, z] : stratum.psus) {
        for (std::size_t i = 0; i < p; ++i) stratum.total[i] += z[i];
      }
      continue;
    }
    for (std::size_t g = 0; g < groups; ++g) {
      if (stratum.present[g] == 0) continue;
      double weight = 0.0;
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
  meat = Matrix(static_cast<int>(p), static_cast<int>(p));
  df = 0;
  psus = 0;
  double weight = 0.0;
  std::vector<double> overall(p, 0.0);
  for (const auto& [code, stratum] : strata_) {
    weight += stratum.weight;
    for (std::size_t i = 0; i < p; ++i) overall[i] += stratum.total[i];
  }
  // The outer products scale e e' on the indexes `at` (increasing), kept in stratum order
  // and added after the strata, on threads by blocks of rows of M: every element gets its
  // terms in the same order whatever the thread count. M is symmetric, so they fill its
  // upper triangle, which is copied below it at the end.
  struct Outer {
    std::size_t indexes;  // into `indexLists`
    std::vector<double> e;
    double scale;
  };
  std::vector<std::vector<std::size_t>> indexLists;
  std::vector<Outer> outers;
  auto add = [&](const std::vector<std::size_t>& at, const double* e, double scale) {
    if (indexLists.empty() || indexLists.back() != at) indexLists.push_back(at);
    outers.push_back({indexLists.size() - 1, std::vector<double>(e, e + at.size()), scale});
  };
  std::vector<std::size_t> at;
  std::vector<double> e;
  for (const auto& [code, stratum] : strata_) {
    const int n = stratum.units;
    df += std::max(n - 1, 1);
    psus += std::max(n, 1);
    // The parameters of the groups present in the stratum; the others score zero there.
    at.clear();
    for (std::size_t g = 0; g < groups; ++g) {
      if (stratum.present[g] == 0) continue;
      for (std::size_t j = 0; j < uk; ++j) at.push_back(g * uk + j);
    }
    if (n == 1) {
      // A single PSU has no spread of its own: centred at the stratum's weight share of
      // the overall score total, as the design records centre it.
      AddWarning(FormatDouble(design_messages::kSinglePsuStratum, stratum.code, "%g"));
      std::vector<std::size_t> all(p);
      std::iota(all.begin(), all.end(), 0);
      e.assign(p, 0.0);
      const double share = stratum.weight / weight;
      for (std::size_t i = 0; i < p; ++i) e[i] = stratum.total[i] - share * overall[i];
      add(all, e.data(), 1.0);
      continue;
    }
    const double factor = static_cast<double>(n) / static_cast<double>(n - 1);
    if (!stratum.psus.empty()) {
      // n/(n-1) Σ (z - z̄)(z - z̄)' over the PSU totals.
      e.resize(at.size());
      for (const auto& [psuCode, z] : stratum.psus) {
        for (std::size_t a = 0; a < at.size(); ++a) e[a] = z[at[a]] - stratum.total[at[a]] / n;
        add(at, e.data(), factor);
      }
      continue;
    }
    // Records as PSUs: Σ z z' within each group's block from the histograms (z_a =
    // w (I(a >= j0) - F_a) at sorted positions a, so Σ z_a z_b = C(min(a, b)) - F_b C(a)
    // - F_a C(b) + F_a F_b C(K), C the running sum of w² by position), records of
    // different groups never sharing a non-zero score; then less z_h z_h' / n.
    std::vector<double> cumulative(width);
    for (std::size_t g = 0; g < groups; ++g) {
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
        double* row = meat.Data() + pa * p;
        for (std::size_t b = 0; b < uk; ++b) {
          const std::size_t pb = g * uk + static_cast<std::size_t>(order_[b]);
          const double fb = theta[pb];
          const double products = cumulative[std::min(a, b)] - fb * cumulative[a] - fa * cumulative[b] + fa * fb * all;
          row[pb] += factor * products;
        }
      }
    }
    e.resize(at.size());
    for (std::size_t a = 0; a < at.size(); ++a) e[a] = stratum.total[at[a]];
    add(at, e.data(), -factor / n);
  }
  constexpr std::size_t kRowsPerBlock = 8;
  const std::size_t blocks = (p + kRowsPerBlock - 1) / kRowsPerBlock;
  RunChunks(static_cast<std::int64_t>(blocks), GetThreadCount(), [&](std::int64_t block) {
    const std::size_t firstRow = static_cast<std::size_t>(block) * kRowsPerBlock;
    const std::size_t lastRow = std::min(p, firstRow + kRowsPerBlock);
    for (const Outer& outer : outers) {
      const std::vector<std::size_t>& list = indexLists[outer.indexes];
      const auto begin = std::lower_bound(list.begin(), list.end(), firstRow);
      for (auto it = begin; it != list.end() && *it < lastRow; ++it) {
        const auto a = static_cast<std::size_t>(it - list.begin());
        const double ea = outer.scale * outer.e[a];
        double* row = meat.Data() + *it * p;
        for (std::size_t b = a; b < list.size(); ++b) row[list[b]] += ea * outer.e[b];
      }
    }
  });
  for (std::size_t a = 0; a < p; ++a) {
    for (std::size_t b = a + 1; b < p; ++b) meat.Data()[b * p + a] = meat.Data()[a * p + b];
  }
}

std::int16_t RobustPercentilesModel::RunIterationPass() {
  SetLogLikelihoods(0.0, GetLogLikelihood());
  if (!percentilesDone_) ComputePercentiles();
  ComputeShares();
  if (GetModelSpec()->SkipVariance == 0) FileScores();
  // The shares are final after the one pass.
  SetStop(1);
  SetConverged(1);
  SetIteration(GetIteration() + 1);
  return 0;
}

std::int16_t RobustPercentilesModel::ReadRecord() {
  if (!percentilesDone_) return 1;
  const std::int64_t r = CurrentRow();
  const double* row = Gathered().Row(r);
  const int g = rowGroup_.at(static_cast<std::size_t>(r));
  const int k = GetCutScoreCount();
  std::vector<double>& x = X();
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
  for (int j = 0; j < k; ++j) theta[g * k + j] += CurrentWeight() * X()[static_cast<std::size_t>(j)];
  return 0;
}

// ---------------------------------------------------------------------------------
// Variance and bounds

std::int16_t RobustPercentilesModel::RobustVariance() {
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
      v.At(a, b) = meat.At(a, b) / (weightedN_[static_cast<std::size_t>(a / k)] * weightedN_[static_cast<std::size_t>(b / k)]);
    }
  }
  SetDesignResults(df, psus);
  ComputeBounds();
  return 0;
}

void RobustPercentilesModel::SkipVariance() {
  if (percentilesDone_) ComputeBounds();
}

void RobustPercentilesModel::ComputeBounds() {
  quantiles_.GetConfidenceLimits(Variance(), lower_, upper_, texts::kBoundAlpha);
}

double RobustPercentilesModel::GetPercentile(int g, int k) const {
  return percentilesDone_ ? quantiles_.GetQuantile(g, k) : kUnset;
}

double RobustPercentilesModel::GetLowerBound(int g, int k) const {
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
  if (spec.GetDatabase() == nullptr || spec.ModelVariables.GetCount() == 0) return table;
  const CEADDatabase& meta = *spec.GetDatabase();

  table.GetRow(row).GetCell(0)->SetText(meta.GetVariableDisplayName(spec.ModelVariables.GetAt(0)));
  table.GetRow(row).SetKind(8);
  ++row;

  const int g = groupVariables_;
  const int k = GetCutScoreCount();
  TableRow& heading = table.GetRow(row);
  int column = 0;
  if (g == 0) heading.GetCell(column++)->SetText(texts::kNoGroups);
  for (int i = 0; i < g; ++i) heading.GetCell(column++)->SetText(meta.GetVariableDisplayName(spec.ModelVariables.GetAt(1 + i)));
  heading.GetCell(column++)->SetText(spec.WeightVariable >= 0 ? texts::kWeightedN : texts::kN);
  for (int j = 0; j < k; ++j) {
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
      groupTally_.GetCellKey(c, key.data());
      for (int i = 0; i < g; ++i) {
        line.GetCell(column++)->SetText(meta.FormatValue(spec.ModelVariables.GetAt(1 + i), key[static_cast<std::size_t>(i)]));
      }
    }
    TableCell* n = line.GetCell(column++);
    n->SetDouble(groupTally_.CellWeight(c));
    n->SetFormat(texts::kCountFormat);
    for (int j = 0; j < k; ++j) {
      line.GetCell(column++)->SetDouble(GetPercentile(c, j));
      line.GetCell(column++)->SetDouble(GetLowerBound(c, j));
      line.GetCell(column++)->SetDouble(GetUpperBound(c, j));
    }
  }
  return table;
}

}  // namespace qv
