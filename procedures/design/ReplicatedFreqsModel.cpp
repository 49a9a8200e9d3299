/*
 * Builds a weighted crosstabulation with replicate-based errors, in which the first listed
 * variable gives the columns and the others together give the rows. FormGroups numbers rows and
 * columns and gives each record its cell, AddRows sums the weights per cell and weight column, and
 * ColumnEstimates reads them as totals (set 0) or row proportions (set 1). The totals are the
 * base's own estimates, while AfterVariance adds the proportions and their variance as a second
 * result. Tests, labels and the main table use the proportions; the totals have a table of their
 * own.
 */
#include "procedures/design/ReplicatedFreqsModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/design/RobustFreqsModel.h"

namespace qv {

namespace {

namespace texts = replicated_freqs_texts;
namespace ftexts = freqs_texts;

void SetFormatted(TableCell* cell, double value, std::string_view format) {
  cell->SetDouble(value);
  cell->SetFormat(format);
}

}  // namespace

ReplicatedFreqsModel::ReplicatedFreqsModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : ReplicationModel(std::move(spec), status, texts::kTypeCode, texts::kInnerTypeCode, texts::kLongName,
                       texts::kShortName) {
  AddCommand(ftexts::kTTestsCommand, ftexts::kTTests);
  AddCommand(ftexts::kShowTotalsCommand, ftexts::kShowTotals);
  AddCommand(ftexts::kDesignEffectsCommand, ftexts::kDesignEffects);
}

ReplicatedFreqsModel::~ReplicatedFreqsModel() = default;

void ReplicatedFreqsModel::GetParamInputSpec(ParamInputSpec& launch) {
  ReplicationModel::GetParamInputSpec(launch);
  // The captions are set after the base call so that they replace any the base gives.
  launch.IndependentCaption = ftexts::kRowCaption;
  launch.DependentCaption = ftexts::kColumnCaption;
}

// One leading variable, the one across the columns, is set apart from the row variables that
// follow it.
void ReplicatedFreqsModel::PrepareSpecification() { PrepareListedSpecification(1); }

void ReplicatedFreqsModel::FreeEstimation() {
  rowVariables_ = rows_ = columns_ = 0;
  rowKeys_.clear();
  columnKeys_.clear();
  rowCell_.clear();
  rowWeight_.clear();
  rowRecords_.clear();
  proportions_ = proportionVariance_ = Matrix();
  ReplicationModel::FreeEstimation();
}

// Numbers the columns and the row combinations separately, so the grid has rows_ * columns_ cells
// even where a combination has no record. Such a cell simply keeps a total of 0. The row weights
// and record counts gathered here come from the records' own weight and not from the replicate
// columns.
std::int16_t ReplicatedFreqsModel::FormGroups() {
  const GatheredRecords& gathered = Gathered();
  rowVariables_ = std::max(gathered.columnCount - 1, 0);
  const std::int64_t n = gathered.rowCount;
  std::vector<int> columnOf;
  std::vector<int> rowOf;
  columns_ = NumberKeys(0, 1, columnOf, columnKeys_);
  rows_ = NumberKeys(1, rowVariables_, rowOf, rowKeys_);
  rowCell_.resize(static_cast<std::size_t>(n));
  rowWeight_.assign(static_cast<std::size_t>(rows_), 0.0);
  rowRecords_.assign(static_cast<std::size_t>(rows_), 0);
  for (std::int64_t r = 0; r < n; ++r) {
    const auto u = static_cast<std::size_t>(r);
    const int i = rowOf[u];
    // The cell number, which is also the parameter number: with 4 columns, row 2 and column 3 give
    // 2 * 4 + 3 = 11.
    rowCell_[u] = i * columns_ + columnOf[u];
    rowWeight_[static_cast<std::size_t>(i)] += gathered.weight[u];
    rowRecords_[static_cast<std::size_t>(i)] += 1;
  }
  // Each table row is a group and its columns are the estimates in it, so presence is judged per
  // row and not per cell.
  SetGroupLayout(rows_, columns_);
  return 0;
}

std::size_t ReplicatedFreqsModel::SumsSize(int columns) const {
  // One double per cell and weight column is enough, since a total and a proportion both need only
  // the sum of weights.
  return static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_) * static_cast<std::size_t>(columns);
}

// Each record adds its weights, for every weight column at once, to its cell.
void ReplicatedFreqsModel::AddRows(std::int64_t first, std::int64_t last, const double* weights, int columns,
                                   double* sums) const {
  // Only adds to sums, which therefore must start at zero or hold earlier partial sums. weights
  // starts at the weights of row first.
  const auto uc = static_cast<std::size_t>(columns);
  for (std::int64_t r = first; r < last; ++r, weights += columns) {
    double* cell = sums + static_cast<std::size_t>(rowCell_[static_cast<std::size_t>(r)]) * uc;
    for (std::size_t c = 0; c < uc; ++c) cell[c] += weights[c];
  }
}

// Set 0: the cells' weighted totals; set 1: the row proportions.
void ReplicatedFreqsModel::ColumnEstimates(int set, const double* sums, int column, double* theta,
                                           std::uint8_t* present) const {
  const auto uc = static_cast<std::size_t>(ColumnCount());
  for (int i = 0; i < rows_; ++i) {
    double total = 0.0;
    for (int j = 0; j < columns_; ++j) {
      // The columns of one cell lie side by side, so a fixed column is found every uc doubles. uc
      // must equal the columns value that AddRows was given.
      const double w = sums[static_cast<std::size_t>(i * columns_ + j) * uc + static_cast<std::size_t>(column)];
      theta[i * columns_ + j] = w;
      total += w;
    }
    present[i] = total > 0.0 ? 1 : 0;
    // The division needs the finished row total, hence a second loop over the totals already in
    // theta. Totals 30 and 10 become 0.75 and 0.25. A row without weight gets NaN as proportions,
    // though its totals in set 0 stay as summed.
    if (set == 1) {
      for (int j = 0; j < columns_; ++j) {
        theta[i * columns_ + j] =
            total > 0.0 ? theta[i * columns_ + j] / total : std::numeric_limits<double>::quiet_NaN();
      }
    }
  }
}

std::int16_t ReplicatedFreqsModel::AfterVariance(const double* sums) {
  // Works from the same sums as the totals, so the proportions need no further pass over the
  // records. It must run while the buffer is still filled.
  CombineAndVary(1, sums, proportions_, proportionVariance_, false);
  return 0;
}

double ReplicatedFreqsModel::GetRowWeight(int i) const {
  return i >= 0 && i < rows_ ? rowWeight_[static_cast<std::size_t>(i)] : 0.0;
}

std::int64_t ReplicatedFreqsModel::GetRowRecords(int i) const {
  return i >= 0 && i < rows_ ? rowRecords_[static_cast<std::size_t>(i)] : 0;
}

// Points at the row's rowVariables_ key values inside rowKeys_, so it lasts only until the next
// FormGroups or FreeEstimation.
const double* ReplicatedFreqsModel::RowKey(int i) const {
  if (i < 0 || i >= rows_) return nullptr;
  return rowKeys_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(rowVariables_);
}

std::string ReplicatedFreqsModel::RowValueText(int i, int v) const {
  const double* key = RowKey(i);
  if (key == nullptr) return {};
  // Row variable v is listed variable 1 + v, because variable 0 is the one across the columns.
  return ListedValueText(1 + v, key[v]);
}

std::string ReplicatedFreqsModel::ColumnValueText(int j) const {
  if (j < 0 || j >= columns_) return {};
  return ListedValueText(0, columnKeys_[static_cast<std::size_t>(j)]);
}

std::string ReplicatedFreqsModel::GroupName(int g) const {
  if (rowVariables_ == 0) return std::string(ftexts::kAll);
  return KeyText(1, RowKey(g), rowVariables_);
}

std::string ReplicatedFreqsModel::NewParameterLabel(int i) {
  // Guards the division and remainder below. With 3 columns, parameter 7 is row 2, column 1.
  if (columns_ <= 0) return {};
  std::string label = KeyText(1, RowKey(i / columns_), rowVariables_);
  if (rowVariables_ > 0) label += ", ";
  label += texts::kRowProportion;
  label += ColumnValueText(i % columns_);
  if (label.size() > kMaxLabelLength) label.resize(kMaxLabelLength);
  return label;
}

void ReplicatedFreqsModel::TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf,
                                            int kind) {
  // The proportions are passed explicitly because the estimates held by the base are the totals.
  // TestDifference does the same, so both tests speak of the figures in the main table.
  TestEstimateAgainstValue(record, proportions_, proportionVariance_, value, valueStdErr, valueDf, kind);
}

void ReplicatedFreqsModel::TestDifference(TestStatistic& record) {
  TestEstimateDifference(record, proportions_, proportionVariance_);
}

// Returns the next free cell. Without row variables one cell is still used, here and in
// WriteRowValues, and the two must agree or the figures shift against their headings.
int ReplicatedFreqsModel::WriteRowHeadings(TableRow& heading) const {
  if (rowVariables_ == 0) {
    heading.GetCell(0)->SetText(ftexts::kEllipsis);
    return 1;
  }
  for (int v = 0; v < rowVariables_; ++v) heading.GetCell(v)->SetText(DisplayName(1 + v));
  return rowVariables_;
}

int ReplicatedFreqsModel::WriteRowValues(TableRow& line, int i) const {
  if (rowVariables_ == 0) {
    line.GetCell(0)->SetText(ftexts::kAll);
    return 1;
  }
  for (int v = 0; v < rowVariables_; ++v) line.GetCell(v)->SetText(RowValueText(i, v));
  return rowVariables_;
}

Table& ReplicatedFreqsModel::FrequencyTable(int mode) {
  // Named through StatModel because this class's GetResultTable calls FrequencyTable and would
  // recurse.
  Table& table = StatModel::GetResultTable();
  BeginResultTable(*this, table);
  WriteRunReport(table, 1);
  table.GetRow(2).GetCell(0)->SetText(DisplayName(0));
  table.GetRow(2).SetKind(8);
  TableRow& heading = table.GetRow(3);
  int c = WriteRowHeadings(heading);
  heading.GetCell(c++)->SetText(GetModelSpec()->HasWeight() ? ftexts::kWeightedN : ftexts::kN);
  for (int j = 0; j < columns_; ++j) {
    heading.GetCell(c++)->SetText(ColumnValueText(j));
    heading.GetCell(c++)->SetText(texts::kSeHeading);
  }
  heading.SetKind(3);
  // Mode 0 shows the row proportions, any other mode the weighted totals. Estimates and variance
  // must be switched together, or the errors would belong to other figures.
  const Matrix& estimates = mode == 0 ? proportions_ : GetTheta();
  const Matrix& variance = mode == 0 ? proportionVariance_ : Variance();
  for (int i = 0; i < rows_; ++i) {
    TableRow& line = table.GetRow(4 + i);
    line.SetKind(5);
    c = WriteRowValues(line, i);
    SetFormatted(line.GetCell(c++), GetRowWeight(i), ftexts::kCountFormat);
    for (int j = 0; j < columns_; ++j) {
      const int p = i * columns_ + j;
      TableCell* value = line.GetCell(c++);
      SetFormatted(value, estimates.At(p, 0), ftexts::kProportionSeFormat);
      // Only proportions carry their parameter number, in line with the test methods, which work
      // on proportions and not on totals.
      if (mode == 0) value->SetEstimateIndex(true, p);
      SetFormatted(line.GetCell(c++), std::sqrt(variance.At(p, p)), ftexts::kProportionSeFormat);
    }
  }
  return table;
}

Table& ReplicatedFreqsModel::DesignEffectsTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  table.GetRow(0).SetKind(1);
  table.GetRow(1).GetCell(0)->SetText(ftexts::kDesignEffectsTitle);
  table.GetRow(1).SetKind(1);
  WriteRunReport(table, 2);
  table.GetRow(3).GetCell(0)->SetText(DisplayName(0));
  table.GetRow(3).SetKind(8);
  TableRow& heading = table.GetRow(4);
  int c = WriteRowHeadings(heading);
  heading.GetCell(c++)->SetText(ftexts::kWeightedN);
  heading.GetCell(c++)->SetText(ftexts::kUnweightedN);
  for (int j = 0; j < columns_; ++j) {
    std::string text(texts::kRootDesignEffectHeading);
    // The heading text must contain %s: without it find returns npos and replace throws
    // std::out_of_range.
    text.replace(text.find("%s"), 2, ColumnValueText(j));
    heading.GetCell(c++)->SetText(text);
    heading.GetCell(c++)->SetText(ftexts::kEffectiveSampleSize);
  }
  heading.SetKind(3);
  for (int i = 0; i < rows_; ++i) {
    TableRow& line = table.GetRow(5 + i);
    line.SetKind(5);
    c = WriteRowValues(line, i);
    // The number of records in the row, not their weight, because the comparison is with a simple
    // random sample of that many records.
    const double n = static_cast<double>(GetRowRecords(i));
    SetFormatted(line.GetCell(c++), GetRowWeight(i), ftexts::kCountFormat);
    SetFormatted(line.GetCell(c++), n, ftexts::kCountFormat);
    for (int j = 0; j < columns_; ++j) {
      const int p = i * columns_ + j;
      const double prop = proportions_.At(p, 0);
      const double vp = proportionVariance_.At(p, p);
      // A cell whose proportion has no spread (0 or 1, or no replicate moved it) has no
      // design effect: its two cells stay empty rather than showing 0/0.
      if (!(vp > 0.0) || !(prop * (1.0 - prop) > 0.0) || !(n > 1.0)) {
        // Steps over both cells so that the following columns stay under their headings.
        c += 2;
        continue;
      }
      // Root of the replicate variance over the simple random sampling variance p(1 - p) / (n -
      // 1). With p = 0.5, n = 101 and variance 0.01 that is the root of 0.01 / 0.0025, or 2.
      line.GetCell(c++)->SetDouble(std::sqrt(vp / (prop * (1.0 - prop) / (n - 1.0))));
      // The sample size at which simple random sampling would give the same variance: 0.25 / 0.01
      // + 1 = 26 for the figures above, against 101 records.
      SetFormatted(line.GetCell(c++), prop * (1.0 - prop) / vp + 1.0, ftexts::kCountFormat);
    }
  }
  return table;
}

Table& ReplicatedFreqsModel::GetResultTable() { return FrequencyTable(0); }

Table& ReplicatedFreqsModel::GetCommandResult(int id) {
  switch (id) {
    case ftexts::kShowTotalsCommand:
      return FrequencyTable(1);
    case ftexts::kDesignEffectsCommand:
      return DesignEffectsTable();
    default:
      // The t-test command added in the constructor has no case here and goes to the base.
      return ReplicationModel::GetCommandResult(id);
  }
}

}  // namespace qv
