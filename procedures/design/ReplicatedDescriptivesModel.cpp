/*
 * Computes weighted means per group, with their spread, extremes and correlations, from sums taken
 * over the gathered records. FormGroups comes first: it sets k_, groupVariables_ and groupCount_,
 * which fix the size and indexing of everything after it. AddRows then fills one flat buffer of
 * sums per group, slot and weight column, ColumnEstimates turns one weight column of it into
 * means, and AfterVariance takes the weighted N and covariance from the same buffer. The tables
 * and the chart only read these results together with the base's estimates and variance, so they
 * need a finished run.
 */
#include "procedures/design/ReplicatedDescriptivesModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/design/RobustDescriptivesModel.h"

namespace qv {

namespace {

namespace texts = replicated_descriptives_texts;
namespace dtexts = descriptives_texts;

void SetCount(TableCell* cell, double value) {
  cell->SetDouble(value);
  cell->SetFormat(dtexts::kCountFormat);
}

}  // namespace

ReplicatedDescriptivesModel::ReplicatedDescriptivesModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : ReplicationModel(std::move(spec), status, texts::kTypeCode, texts::kInnerTypeCode, texts::kLongName,
                       texts::kShortName) {
  AddCommand(dtexts::kCorrelationsCommand, dtexts::kCorrelations);
  AddCommand(dtexts::kTTestsCommand, dtexts::kTTests);
  AddCommand(dtexts::kLineChartCommand, dtexts::kLineChart);
  AddCommand(dtexts::kBarChartCommand, dtexts::kBarChart);
}

ReplicatedDescriptivesModel::~ReplicatedDescriptivesModel() = default;

void ReplicatedDescriptivesModel::GetParamInputSpec(ParamInputSpec& launch) {
  ReplicationModel::GetParamInputSpec(launch);
  // Set after the base call, so that nothing the base writes to this field can replace it.
  launch.DependentList = 0x8D;
}

void ReplicatedDescriptivesModel::PrepareSpecification() {
  // The count tells the base how many of the listed variables are analysis variables. A negative
  // count is taken as 0.
  PrepareListedSpecification(std::max(GetModelSpec()->DependentCount, 0));
}

void ReplicatedDescriptivesModel::FreeEstimation() {
  // With the counts at 0, GetGroupKey returns null for every group and NewParameterLabel returns
  // an empty label until FormGroups runs again.
  k_ = groupVariables_ = groupCount_ = 0;
  rowGroup_.clear();
  groupKeys_.clear();
  weightedN_.clear();
  minimum_ = maximum_ = covariance_ = Matrix();
  ReplicationModel::FreeEstimation();
}

// Numbers the groups from the columns after the k_ analysis variables and finds each parameter's
// extremes directly from the records. The extremes cannot come from the sums, which keep no single
// values. Weights play no part here, so a record with weight 0 still counts towards its group's
// minimum and maximum.
std::int16_t ReplicatedDescriptivesModel::FormGroups() {
  const ModelSpec& spec = *GetModelSpec();
  const GatheredRecords& gathered = Gathered();
  k_ = std::max(spec.DependentCount, 0);
  groupVariables_ = std::max(gathered.columnCount - k_, 0);
  const std::int64_t rows = gathered.rowCount;
  groupCount_ = NumberKeys(k_, groupVariables_, rowGroup_, groupKeys_);
  const int p = groupCount_ * k_;
  minimum_ = Matrix(p, 1);
  maximum_ = Matrix(p, 1);
  for (int i = 0; i < p; ++i) {
    minimum_.At(i, 0) = dtexts::kMinimumStart;
    maximum_.At(i, 0) = dtexts::kMaximumStart;
  }
  for (std::int64_t r = 0; r < rows; ++r) {
    const int group = rowGroup_[static_cast<std::size_t>(r)];
    const double* row = gathered.Row(r);
    for (int j = 0; j < k_; ++j) {
      // The parameter number used throughout: with k_ = 3, variable 1 of group 2 is parameter 2 *
      // 3 + 1 = 7.
      const int i = group * k_ + j;
      minimum_.At(i, 0) = std::min(minimum_.At(i, 0), row[j]);
      maximum_.At(i, 0) = std::max(maximum_.At(i, 0), row[j]);
    }
  }
  // Gives the base the number of groups and of estimates per group, matching the g * k_ + j order
  // in which ColumnEstimates writes theta.
  SetGroupLayout(groupCount_, k_);
  return 0;
}

std::size_t ReplicatedDescriptivesModel::SumsSize(int columns) const {
  return static_cast<std::size_t>(groupCount_) * static_cast<std::size_t>(Slots()) * static_cast<std::size_t>(columns);
}

// Sums by group, slot and column, the column varying fastest: each record adds its values
// to every column at once in contiguous runs the compiler can vectorise.
void ReplicatedDescriptivesModel::AddRows(std::int64_t first, std::int64_t last, const double* weights, int columns,
                                          double* sums) const {
  // The method adds to sums and changes nothing else, so the caller has to hand in a zeroed buffer
  // of SumsSize(columns) doubles, or one holding earlier partial sums.
  const GatheredRecords& gathered = Gathered();
  const auto uc = static_cast<std::size_t>(columns);
  const auto slots = static_cast<std::size_t>(Slots());
  const auto k = static_cast<std::size_t>(k_);
  // weights belongs to row first, not to row 0 of the run, and moves on by one row of columns
  // values with each record.
  for (std::int64_t r = first; r < last; ++r, weights += columns) {
    const double* x = gathered.Row(r);
    // Start of the group's block. With k_ = 2 a group has 1 + 2 + 4 = 7 slots, so with 5 weight
    // columns group 1 starts at 35.
    double* base = sums + static_cast<std::size_t>(rowGroup_[static_cast<std::size_t>(r)]) * slots * uc;
    for (std::size_t c = 0; c < uc; ++c) base[c] += weights[c];
    for (std::size_t j = 0; j < k; ++j) {
      double* s = base + (1 + j) * uc;
      const double xj = x[j];
      for (std::size_t c = 0; c < uc; ++c) s[c] += weights[c] * xj;
    }
    // The full k x k square is stored, both halves of it, so that AfterVariance can read any pair
    // (j, l) without ordering the indices.
    for (std::size_t j = 0; j < k; ++j) {
      for (std::size_t l = 0; l < k; ++l) {
        double* s = base + (1 + k + j * k + l) * uc;
        const double xx = x[j] * x[l];
        for (std::size_t c = 0; c < uc; ++c) s[c] += weights[c] * xx;
      }
    }
  }
}

void ReplicatedDescriptivesModel::ColumnEstimates(int, const double* sums, int column, double* theta,
                                                  std::uint8_t* present) const {
  // The stride is ColumnCount() here but the columns argument in AddRows. The two must be equal,
  // or the slots are read from the wrong places.
  const auto uc = static_cast<std::size_t>(ColumnCount());
  const auto slots = static_cast<std::size_t>(Slots());
  for (int g = 0; g < groupCount_; ++g) {
    // Points at the column's Σw, from which the next slot is uc doubles away. With k_ = 2 and 5
    // columns, column 3 of group 1 has its Σw at 38 and its first Σwx at 43.
    const double* base = sums + static_cast<std::size_t>(g) * slots * uc + static_cast<std::size_t>(column);
    const double w = base[0];
    // A group without positive weight in this column is flagged absent and its means are NaN,
    // which keeps a division by zero out and cannot be taken for a real mean of 0.
    present[g] = w > 0.0 ? 1 : 0;
    for (int j = 0; j < k_; ++j) {
      theta[g * k_ + j] = w > 0.0 ? base[static_cast<std::size_t>(1 + j) * uc] / w
                                  : std::numeric_limits<double>::quiet_NaN();
    }
  }
}

// Weighted N and the within-group covariance S = Σw x x' / W - m m': the full sample's
// with an overall weight, else the mean over the replicates that have the group.
std::int16_t ReplicatedDescriptivesModel::AfterVariance(const double* sums) {
  const auto uc = static_cast<std::size_t>(ColumnCount());
  const auto slots = static_cast<std::size_t>(Slots());
  const int p = groupCount_ * k_;
  covariance_ = Matrix(p, p);
  weightedN_.assign(static_cast<std::size_t>(groupCount_), 0.0);
  // The columns to summarise. Both cases go through the same loop, which adds up over the columns
  // and divides at the end by the number that had the group.
  const std::vector<int> columns = SummaryColumns();
  std::vector<double> mean(static_cast<std::size_t>(k_));
  for (int g = 0; g < groupCount_; ++g) {
    int have = 0;
    for (int column : columns) {
      const double* base = sums + static_cast<std::size_t>(g) * slots * uc + static_cast<std::size_t>(column);
      const double w = base[0];
      // Written as a negated comparison so that a NaN weight sum is skipped along with zero and
      // negative ones.
      if (!(w > 0.0)) continue;
      ++have;
      weightedN_[static_cast<std::size_t>(g)] += w;
      // All means of the column have to be ready before the products below, since l runs past j.
      for (int j = 0; j < k_; ++j) mean[static_cast<std::size_t>(j)] = base[static_cast<std::size_t>(1 + j) * uc] / w;
      for (int j = 0; j < k_; ++j) {
        for (int l = 0; l < k_; ++l) {
          const double xx = base[static_cast<std::size_t>(1 + k_ + j * k_ + l) * uc] / w;
          // The divisor is the weight sum itself, not one less. Values 1 and 3 with weight 1 each
          // give 10 / 2 - 2 * 2 = 1.
          covariance_.At(g * k_ + j, g * k_ + l) +=
              xx - mean[static_cast<std::size_t>(j)] * mean[static_cast<std::size_t>(l)];
        }
      }
    }
    // A single column needs no averaging, and a group found in no column keeps its zeros instead
    // of being divided by 0.
    if (have > 1) {
      weightedN_[static_cast<std::size_t>(g)] /= have;
      for (int j = 0; j < k_; ++j) {
        for (int l = 0; l < k_; ++l) covariance_.At(g * k_ + j, g * k_ + l) /= have;
      }
    }
  }
  return 0;
}

double ReplicatedDescriptivesModel::GetWeightedN(int g) const {
  return g >= 0 && g < static_cast<int>(weightedN_.size()) ? weightedN_[static_cast<std::size_t>(g)] : 0.0;
}

// The three getters below index the matrices directly. They need p from 0 to groupCount_ * k_ - 1
// and a run that has got through AfterVariance.
double ReplicatedDescriptivesModel::GetStandardDeviation(int p) const { return std::sqrt(covariance_.At(p, p)); }
double ReplicatedDescriptivesModel::GetMinimum(int p) const { return minimum_.At(p, 0); }
double ReplicatedDescriptivesModel::GetMaximum(int p) const { return maximum_.At(p, 0); }

// The keys lie flat, groupVariables_ values per group. The pointer goes into groupKeys_ and so
// lasts only until the next FormGroups or FreeEstimation. Without grouping variables it has no
// values to read.
const double* ReplicatedDescriptivesModel::GetGroupKey(int g) const {
  if (g < 0 || g >= groupCount_) return nullptr;
  return groupKeys_.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(groupVariables_);
}

std::string ReplicatedDescriptivesModel::GroupValueText(int g, int i) const {
  const double* key = GetGroupKey(g);
  if (key == nullptr) return {};
  // Grouping variable i is listed variable k_ + i, because the analysis variables come first.
  return ListedValueText(k_ + i, key[i]);
}

std::string ReplicatedDescriptivesModel::GroupName(int g) const {
  if (groupVariables_ == 0) return std::string(replication_texts::kAll);
  return KeyText(k_, GetGroupKey(g), groupVariables_);
}

std::string ReplicatedDescriptivesModel::NewParameterLabel(int p) {
  std::string label;
  // Has to come before the division and remainder by k_ below. With k_ = 3, parameter 7 is split
  // into group 2 and variable 1.
  if (k_ <= 0) return label;
  label = KeyText(k_, GetGroupKey(p / k_), groupVariables_);
  if (groupVariables_ > 0) label += ", ";
  label += dtexts::kMeanOf;
  label += DisplayName(p % k_);
  if (label.size() > kMaxLabelLength) label.resize(kMaxLabelLength);
  return label;
}

Table& ReplicatedDescriptivesModel::DescriptiveTable() {
  // The call names StatModel because this class's own GetResultTable calls DescriptiveTable, and a
  // plain call would recurse without end.
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  WriteRunReport(table, 1);
  TableRow& heading = table.GetRow(row);
  for (int i = 0; i < groupVariables_; ++i) heading.GetCell(i)->SetText(DisplayName(k_ + i));
  int c = groupVariables_;
  for (std::string_view text : {dtexts::kVariableHeading, dtexts::kWeightedN, dtexts::kMean, dtexts::kMeanStdErr,
                                dtexts::kStandardDeviation, dtexts::kMinimum, dtexts::kMaximum}) {
    heading.GetCell(c++)->SetText(text);
  }
  heading.SetKind(3);
  ++row;
  const Matrix& v = Variance();
  const Matrix& m = GetTheta();
  const int g0 = groupVariables_;
  for (int g = 0; g < groupCount_; ++g) {
    for (int j = 0; j < k_; ++j, ++row) {
      const int p = g * k_ + j;
      TableRow& line = table.GetRow(row);
      line.SetKind(5);
      // The group's values appear only on its first line. The other lines get a blank, so that the
      // rows of one group read as a block.
      for (int i = 0; i < groupVariables_; ++i) line.GetCell(i)->SetText(j == 0 ? GroupValueText(g, i) : " ");
      line.GetCell(g0)->SetText(DisplayName(j));
      SetCount(line.GetCell(g0 + 1), GetWeightedN(g));
      line.GetCell(g0 + 2)->SetDouble(m.At(p, 0));
      // Ties the mean's cell to its parameter number p, so the cell can be traced back to its
      // estimate.
      line.GetCell(g0 + 2)->SetEstimateIndex(true, p);
      // The diagonal of the variance matrix holds each mean's sampling variance. This root is its
      // standard error, while the next cell shows the spread of the values themselves.
      line.GetCell(g0 + 3)->SetDouble(std::sqrt(v.At(p, p)));
      line.GetCell(g0 + 4)->SetDouble(GetStandardDeviation(p));
      line.GetCell(g0 + 5)->SetDouble(minimum_.At(p, 0));
      line.GetCell(g0 + 6)->SetDouble(maximum_.At(p, 0));
    }
  }
  return table;
}

Table& ReplicatedDescriptivesModel::CorrelationsTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(dtexts::kCorrelationsTitle);
  table.GetRow(0).SetKind(1);
  WriteRunReport(table, 1);
  int r = 2;
  // A group takes a heading row, a row of names and k_ lines. With k_ = 3 the groups start at rows
  // 2, 7 and 12.
  for (int g = 0; g < groupCount_; ++g, r += k_ + 2) {
    TableRow& head = table.GetRow(r);
    for (int i = 0; i < groupVariables_; ++i) {
      head.GetCell(i)->SetText(FillPair(dtexts::kGroupEquals, DisplayName(k_ + i), GroupValueText(g, i)));
    }
    head.SetKind(1);
    TableRow& names = table.GetRow(r + 1);
    names.GetCell(0)->SetText(dtexts::kCorrelationsHeading);
    for (int b = 0; b < k_; ++b) names.GetCell(b + 1)->SetText(DisplayName(b));
    names.SetKind(3);
    for (int a = 0; a < k_; ++a) {
      TableRow& line = table.GetRow(r + 2 + a);
      line.GetCell(0)->SetText(DisplayName(a));
      const int pa = g * k_ + a;
      for (int b = 0; b < k_; ++b) {
        const int pb = g * k_ + b;
        // Covariance over the root of the product of the two variances: 3 with variances 4 and 9
        // gives 3 / 6 = 0.5. Both indices stay in the group's own block, the only part of the
        // matrix that AfterVariance fills.
        line.GetCell(b + 1)->SetDouble(covariance_.At(pa, pb) /
                                       std::sqrt(covariance_.At(pa, pa) * covariance_.At(pb, pb)));
      }
    }
  }
  return table;
}

Table& ReplicatedDescriptivesModel::GetResultTable() { return DescriptiveTable(); }

Table& ReplicatedDescriptivesModel::GetCommandResult(int id) {
  if (id == dtexts::kCorrelationsCommand) return CorrelationsTable();
  return ReplicationModel::GetCommandResult(id);
}

// One dimension per grouping variable (its distinct values in ascending order), after a
// "Variables" dimension of the analysis variables when there are several.
std::unique_ptr<ChartCellTable> ReplicatedDescriptivesModel::GetChartTable() {
  const ModelSpec& spec = *GetModelSpec();
  // Shifts the grouping dimensions by one when the dimension of analysis variables comes first.
  const int lead = k_ >= 2 ? 1 : 0;
  auto chart = std::make_unique<ChartCellTable>(groupVariables_ + lead);
  if (lead == 1) {
    ChartDimension& d = chart->GetDimension(0);
    d.SetName(dtexts::kChartVariables);
    d.SetCategoryCount(k_);
    for (int j = 0; j < k_; ++j) d.SetCategoryLabel(j, DisplayName(j));
  }
  std::vector<std::vector<double>> values(static_cast<std::size_t>(groupVariables_));
  for (int i = 0; i < groupVariables_; ++i) {
    std::vector<double>& v = values[static_cast<std::size_t>(i)];
    for (int g = 0; g < groupCount_; ++g) v.push_back(GetGroupKey(g)[i]);
    std::sort(v.begin(), v.end());
    // unique removes only neighbouring duplicates, so the sort has to come before it. A value is
    // met once for each group that shares it.
    v.erase(std::unique(v.begin(), v.end()), v.end());
    ChartDimension& d = chart->GetDimension(lead + i);
    d.SetName(DisplayName(k_ + i));
    d.SetCategoryCount(static_cast<int>(v.size()));
    for (std::size_t c = 0; c < v.size(); ++c) {
      d.SetCategoryLabel(static_cast<int>(c), ListedValueText(k_ + i, v[c]));
    }
  }
  // Comes after every dimension has its category count, and before the first SetCell.
  chart->AllocateCells();
  const Matrix& v = Variance();
  std::vector<int> index(static_cast<std::size_t>(groupVariables_ + lead));
  for (int g = 0; g < groupCount_; ++g) {
    for (int i = 0; i < groupVariables_; ++i) {
      const std::vector<double>& vals = values[static_cast<std::size_t>(i)];
      // The list was built from these same keys, so the search always lands on the key itself: in
      // 1, 3, 7 the value 3 gets category 1. Value combinations that no group has are not set.
      index[static_cast<std::size_t>(lead + i)] =
          static_cast<int>(std::lower_bound(vals.begin(), vals.end(), GetGroupKey(g)[i]) - vals.begin());
    }
    for (int j = 0; j < k_; ++j) {
      if (lead == 1) index[0] = j;
      const int p = g * k_ + j;
      chart->SetCell(index.data(), static_cast<int>(index.size()), GetTheta().At(p, 0), std::sqrt(v.At(p, p)));
    }
  }
  chart->SetDependentLabel(k_ == 1 ? DisplayName(0) : std::string(dtexts::kChartAverage));
  chart->SetTitle(spec.RunTitle);
  return chart;
}

}  // namespace qv
