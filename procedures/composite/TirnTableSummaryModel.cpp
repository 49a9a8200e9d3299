/*
 * Averages one chosen variable within each cell and performance level, with records weighted by
 * their level probabilities, and writes the means with their standard errors. The base class's
 * extra step has to run first, because ComputeLevelMeans reads the per-record level probabilities
 * and their variances back from the database. The results sit in matrices that share one
 * numbering, cell times level count plus level, and the table and estimate writers look them up by
 * that position. FreeEstimation resets these matrices before the base class frees its own state.
 */
#include "procedures/composite/TirnTableSummaryModel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/run/DesignRecords.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"

namespace qv {

namespace texts = tirnsum_texts;

using vesk::Known;

// The base constructors have already put their own type code and names in the specification, so
// these assignments must follow them.
TirnTableSummaryModel::TirnTableSummaryModel(std::unique_ptr<ModelSpec> spec) : TirnTableModel(std::move(spec)) {
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
}

TirnTableSummaryModel::~TirnTableSummaryModel() = default;

// The inherited settings put 0x0 in ByList, so the call to them comes first and the value set here
// stands.
void TirnTableSummaryModel::GetParamInputSpec(ParamInputSpec& launch) {
  TirnTableModel::GetParamInputSpec(launch);
  launch.ByList = 0x8B;
  launch.DependentCaption = texts::kDependentCaption;
  launch.ByCaption = texts::kByCaption;
}

// Type code and names are written again after the base preparation, so the specification ends up
// as this procedure's whatever the base classes put there.
void TirnTableSummaryModel::PrepareSpecification() {
  TirnTableModel::PrepareSpecification();
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = texts::kTypeCode;
  spec.SetLongName(texts::kLongName);
  spec.SetShortName(texts::kShortName);
}

void TirnTableSummaryModel::FreeEstimation() {
  levelWeights_ = Matrix();
  levelMeans_ = Matrix();
  levelMeanMeasurementParts_ = Matrix();
  levelMeanCovariance_ = Matrix();
  TirnTableModel::FreeEstimation();
}

// Without the inner averaging, or after an abort, the level variables cannot be relied on, so no
// means are computed.
void TirnTableSummaryModel::BuildExtraResults() {
  TirnTableModel::BuildExtraResults();
  if (!levelTablesBuilt_ || GetAbortCode() != 0) return;
  ComputeLevelMeans();
}

// Works in three passes: collect the usable records, form the weighted sums and means, then feed
// each record's deviations from those means to the design-based variance. The means must be final
// before the third pass starts.
void TirnTableSummaryModel::ComputeLevelMeans() {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int levels = LevelCount();
  const int n = cellCount_ * levels;
  levelWeights_ = Matrix(n, 1);
  levelMeans_ = Matrix(n, 1);
  levelMeanMeasurementParts_ = Matrix(n, 1);
  levelMeanCovariance_ = Matrix(n, n);
  if (spec.ByVariables.GetCount() < 1 || n == 0) return;
  const int summarized = spec.ByVariables[0];
  const std::vector<int>& pv = GetLevelProportionVariables();
  const std::vector<int>& qv = GetLevelVarianceVariables();
  // One variable per level is required in both lists, since the positions used below assume
  // exactly that many values for each record.
  if (static_cast<int>(pv.size()) != levels || static_cast<int>(qv.size()) != levels) return;
  const int g = spec.ModelVariables.GetCount();

  // The records that count: valid, in a cell, with their level probabilities and a value.
  struct Row {
    std::int64_t record;
    int cell;
    double weight, x;
  };
  std::vector<Row> rows;
  // Parallel to rows: record i of rows owns the entries from i * levels on. With 3 levels, row 2
  // has its probabilities in p[6] to p[8] and their variances in the same places of q.
  std::vector<double> p, q;  // rows x levels
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  const BitVector* valid = spec.HasMarks() ? &spec.ValidMarks : nullptr;
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    // A record beyond the end of the mark vector counts as not valid.
    if (valid != nullptr && (static_cast<std::size_t>(r) >= valid->GetSize() || !valid->Test(static_cast<std::size_t>(r))))
      continue;
    const double x = db->GetValue(r, summarized);
    if (!Known(x)) continue;
    const double w = spec.HasWeight() ? db->GetValue(r, spec.WeightVariable) : 1.0;
    if (!Known(w)) continue;
    bool present = true;
    for (int j = 0; j < g && present; ++j) {
      key[static_cast<std::size_t>(j)] = db->GetValue(r, spec.ModelVariables[j]);
      present = Known(key[static_cast<std::size_t>(j)]);
    }
    if (!present) continue;
    // Without classification variables all records belong to cell 0; otherwise the cell is found
    // by its key values, and a record whose key has no cell is left out.
    const int cell = g == 0 ? 0 : cellTally_->FindCell(key.data());
    if (cell < 0 || cell >= cellCount_) continue;
    const std::size_t at = p.size();
    for (int k = 0; k < levels && present; ++k) {
      p.push_back(db->GetValue(r, pv[static_cast<std::size_t>(k)]));
      q.push_back(db->GetValue(r, qv[static_cast<std::size_t>(k)]));
      present = Known(p.back()) && Known(q.back());
    }
    // Values already pushed for an incomplete record are cut off again, or later rows would read
    // the wrong entries. With 3 levels and at = 6, a gap at the second level leaves 8 entries,
    // which go back to 6.
    if (!present) {
      p.resize(at);
      q.resize(at);
      continue;
    }
    rows.push_back({r, cell, w, x});
  }

  Matrix sums(n, 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    for (int k = 0; k < levels; ++k) {
      const int at = row.cell * levels + k;
      const double pk = p[i * static_cast<std::size_t>(levels) + static_cast<std::size_t>(k)];
      const double qk = q[i * static_cast<std::size_t>(levels) + static_cast<std::size_t>(k)];
      // For x = 10, weight 2, probability 0.25 and variance 0.04, this adds 5 to the sum, 5 * 5 *
      // 0.04 = 1 to the measurement part and 0.5 to the level weight. Were it the only record, the
      // mean would be 5 / 0.5 = 10 and the measurement part 1 / 0.25 = 4.
      const double xwp = row.x * row.weight * pk;
      sums.At(at, 0) += xwp;
      levelMeanMeasurementParts_.At(at, 0) += xwp * xwp * qk;
      levelWeights_.At(at, 0) += row.weight * pk;
    }
  }
  for (int i = 0; i < n; ++i) {
    const double s = levelWeights_.At(i, 0);
    if (s > 0.0) {
      levelMeans_.At(i, 0) = sums.At(i, 0) / s;
      levelMeanMeasurementParts_.At(i, 0) /= s * s;
    } else {
      levelMeans_.At(i, 0) = composite::kMissing;
      levelMeanMeasurementParts_.At(i, 0) = composite::kMissing;
    }
  }

  CStrataSet strata;
  strata.Init(n, true);
  // Holds zeros except in the positions of the current record's cell. The loop after AddScore
  // clears just those, so one record's scores do not leak into the next and the whole vector need
  // not be refilled.
  std::vector<double> score(static_cast<std::size_t>(n), 0.0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // Without a strata variable all records share stratum 1; without a cluster variable each
    // record is its own PSU, numbered from 1.
    const double stratum = spec.StrataVariable >= 0 ? db->GetValue(row.record, spec.StrataVariable) : 1.0;
    const double psu =
        spec.ClusterVariable >= 0 ? db->GetValue(row.record, spec.ClusterVariable) : static_cast<double>(row.record + 1);
    for (int k = 0; k < levels; ++k) {
      const int at = row.cell * levels + k;
      const double mean = levelMeans_.At(at, 0);
      const double pk = p[i * static_cast<std::size_t>(levels) + static_cast<std::size_t>(k)];
      // A level without a mean scores 0, which keeps the missing-value marker out of the variance
      // sums.
      score[static_cast<std::size_t>(at)] = Known(mean) ? pk * row.weight * (row.x - mean) : 0.0;
    }
    strata.AddScore(stratum, psu, row.weight, score.data());
    for (int k = 0; k < levels; ++k) score[static_cast<std::size_t>(row.cell * levels + k)] = 0.0;
  }
  strata.ComputeMeat(this);
  const Matrix& meat = strata.GetMeatMatrix();
  // The ratio's linearisation divides each score by its own denominator: symmetric.
  for (int i = 0; i < n; ++i) {
    const double si = levelWeights_.At(i, 0);
    for (int j = 0; j < n; ++j) {
      const double sj = levelWeights_.At(j, 0);
      levelMeanCovariance_.At(i, j) = si > 0.0 && sj > 0.0 ? meat.At(i, j) / (si * sj) : composite::kMissing;
    }
    // The measurement part goes on the diagonal alone, so covariances between different positions
    // hold just the sampling part.
    if (si > 0.0) levelMeanCovariance_.At(i, i) += levelMeanMeasurementParts_.At(i, 0);
  }
}

// Gives the missing marker for a position outside the matrix and for a missing or negative
// variance, so callers need no checks of their own.
double TirnTableSummaryModel::StandardError(int i) const {
  if (i < 0 || i >= levelMeanCovariance_.GetRowCount()) return composite::kMissing;
  const double v = levelMeanCovariance_.At(i, i);
  return Known(v) && v >= 0.0 ? std::sqrt(v) : composite::kMissing;
}

// Starts from StatModel's table, not the base procedure's, and writes its own headings. With 2
// classification variables the count is in column 2 and level k has its mean in column 3 + 2k and
// its error in 4 + 2k, the places WriteCellRows fills.
Table& TirnTableSummaryModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  const int levels = LevelCount();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  table.GetRow(1).SetKind(8);
  const std::string name = spec.ByVariables.GetCount() > 0 ? db->GetVariableDisplayName(spec.ByVariables[0]) : std::string();
  table.GetRow(1).GetCell(0)->SetText(FillText(texts::kMeanValue, name));
  TableRow& header = table.GetRow(2);
  header.SetKind(3);
  if (g == 0) header.GetCell(0)->SetText(mmlcomposite_texts::kNoHeading);
  for (int j = 0; j < g; ++j) header.GetCell(j)->SetText(db->GetVariableDisplayName(spec.ModelVariables[j]));
  const int first = std::max(g, 1);
  int column = first;
  header.GetCell(column++)->SetText(spec.HasWeight() ? mmlcomposite_texts::kWeightedN : mmlcomposite_texts::kN);
  for (int k = 0; k < levels; ++k) {
    header.GetCell(column++)->SetText(LevelText(texts::kAverageIn, texts::kAverageAbove, k));
    header.GetCell(column++)->SetText(vesk_texts::kStandardErrorHeading);
  }
  // With no tally or no means of the right size, the table stays at its headings.
  if (cellTally_ == nullptr || levelMeans_.GetRowCount() != cellCount_ * levels) return table;
  WriteCellRows(
      table, 3, levels, [this, levels](int c, int k) { return levelMeans_.At(c * levels + k, 0); },
      [this, levels](int c, int k) { return StandardError(c * levels + k); });
  return table;
}

// The number of values written depends on cells and levels alone: when the means are absent,
// placeholders take their places, so positions still agree with the names from
// BuildEstimatesTable.
void TirnTableSummaryModel::WriteEstimates(std::ostream& out) {
  const int n = cellCount_ * LevelCount();
  const bool have = levelMeans_.GetRowCount() == n;
  for (int i = 0; i < n; ++i) {
    vesk::PutValue(out, have ? levelMeans_.At(i, 0) : composite::kMissing);
    vesk::PutValue(out, have ? StandardError(i) : composite::kMissing);
  }
}

void TirnTableSummaryModel::WriteMissingEstimates(std::ostream& out) {
  for (int i = 0; i < 2 * cellCount_ * LevelCount(); ++i) vesk::PutValue(out, composite::kMissing);
}

// Names the values WriteEstimates writes: per cell and level the mean and its standard
// error (no composite values come first).
Table& TirnTableSummaryModel::BuildEstimatesTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  table.GetRow(0).SetKind(3);
  WriteRunReport(table, 1);
  table.GetRow(1).SetKind(2);
  // Rows continue after whatever the run report filled. Each level then takes two rows, mean
  // before error, in the order WriteEstimates uses.
  int row = table.CountNonEmptyRows();
  const int levels = LevelCount();
  for (int c = 0; c < cellCount_; ++c) {
    const std::string label = CellLabel(c);
    for (int k = 0; k < levels; ++k) {
      const std::string text = LevelText(texts::kAverageIn, texts::kAverageAbove, k);
      TableRow& value = table.GetRow(row++);
      value.GetCell(0)->SetText(label);
      value.GetCell(1)->SetText(text);
      TableRow& error = table.GetRow(row++);
      error.GetCell(0)->SetText(label);
      error.GetCell(1)->SetText(text);
      error.GetCell(2)->SetText(vesk_texts::kStandardErrorHeading);
    }
  }
  return table;
}

}  // namespace qv
