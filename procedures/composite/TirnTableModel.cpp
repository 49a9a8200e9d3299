/*
 * Divides the ability distribution in each cell of the classification variables into levels
 * bounded by cut points, and can flip the result into each cell's share of a level. InitEstimation
 * checks the cuts and sizes the matrices; BuildExtraResults then writes level proportions per
 * record into temporary variables and averages them within cells. ComputeFlip joins those averages
 * with cell shares from a separate frequencies run, made on first use and kept until
 * FreeEstimation. The tables and the estimate writers read the stored matrices, and
 * levelTablesBuilt_ keeps the flip from running on unfinished ones.
 */
#include "procedures/composite/TirnTableModel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/composite/CutTableAlgebra.h"
#include "procedures/design/RobustFreqsModel.h"

namespace qv {

namespace texts = tirn_texts;
using vesk::Known;
using vesk::StandardErrorOf;

namespace {

// Replaces the first "%d" and leaves a form without one unchanged: "Row %d" with 12 gives "Row
// 12".
std::string FillNumber(std::string_view form, int n) {
  std::string out(form);
  const std::size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(n));
  return out;
}

}  // namespace

TirnTableModel::TirnTableModel(std::unique_ptr<ModelSpec> spec) : VeskTableModel(std::move(spec)) {
  // The constructor accepts a null spec and then leaves the names unset.
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  AddCommand(texts::kFlipCommand, texts::kFlip);
}

TirnTableModel::~TirnTableModel() {
  try {
    // The lists of level variables belong to this class, so they must be released before the base
    // destructor runs.
    DropPosteriorVariables();
  } catch (...) {
    // A destructor never throws; the variables are temporary anyway.
  }
}

void TirnTableModel::PrepareSpecification() {
  VeskTableModel::PrepareSpecification();
  // Set after the base call, so that this class's type code is the one that stands.
  GetModelSpec()->TypeCode = texts::kTypeCode;
}

std::int16_t TirnTableModel::InitEstimation() {
  // Cut points out of order would make levels of negative size: refused, as the batch
  // processor refuses them.
  const std::vector<double>& entered = EnteredCuts();
  // Equal neighbours pass and give an empty level. With 200, 250, 240 the loop stops at the third
  // cut and the message names 240. The negated comparison also refuses a cut that is not a number.
  // The check comes before the base call, so a refused run has set up nothing.
  for (std::size_t k = 1; k < entered.size(); ++k) {
    if (!(entered[k] >= entered[k - 1])) {
      SetAbortStatus(FormatDouble(texts::kCutScoresOrder, entered[k]));
      return -2;
    }
  }
  const std::int16_t rc = VeskTableModel::InitEstimation();
  if (rc != 0) return rc;
  // One level more than there are cuts: three cuts make four levels, the last one open upwards.
  // The matrices have a row per cell and a column per level.
  const int levels = static_cast<int>(InternalCuts().size()) + 1;
  levelProportions_ = Matrix(cellCount_, levels);
  levelVariances_ = Matrix(cellCount_, levels);
  const ModelSpec& spec = *GetModelSpec();
  // An option list too short to reach this index counts as the option being off.
  reportVarianceParts_ = spec.GetOptionCount() > vesk_texts::kVariancePartsOption &&
                         spec.GetOption(vesk_texts::kVariancePartsOption).GetBool();
  varianceParts_.clear();
  levelTablesBuilt_ = false;
  return 0;
}

void TirnTableModel::FreeEstimation() {
  // Comes first because the labels of the level variables are built from the cut points, which the
  // base call at the end may release.
  DropPosteriorVariables();
  levelProportions_ = Matrix();
  levelVariances_ = Matrix();
  varianceParts_.clear();
  stackedLevelProportions_ = Matrix();
  cellShareProcedure_.reset();
  // Both the flag and the shares must be reset. A flag left set would make the next run give up
  // without trying, and shares left in place would be reused for other data.
  cellSharesTried_ = false;
  cellShares_.clear();
  cellShareCovariance_ = Matrix();
  marginalLevelProportions_ = Matrix();
  // Without this, the next flip would divide by the margins of the earlier run.
  levelMarginsReady_ = false;
  flippedProportions_ = Matrix();
  flippedVariances_ = Matrix();
  levelTablesBuilt_ = false;
  VeskTableModel::FreeEstimation();
}

// Names level k by its upper cut, and the last level by the cut below it. With cuts 200 and 250,
// levels 0 and 1 use inForm with 200 and 250, and level 2 uses aboveForm with 250. Needs at least
// one cut, since the last level reads cut number cuts - 1.
std::string TirnTableModel::LevelText(const char* inForm, const char* aboveForm, int k) const {
  const int cuts = CutCount();
  if (k < cuts) return vesk::FormatCut(inForm, ReportingCut(k));
  return vesk::FormatCut(aboveForm, ReportingCut(cuts - 1));
}

void TirnTableModel::DropPosteriorVariables() {
  // The cut points are restored before the release below, whose labels read them through
  // LevelText.
  RestoreCutPoints();
  ReleasePairVariables(levelProportionVariables_, levelVarianceVariables_,
                       [this](int k) { return LevelText(texts::kKeptInLabel, texts::kKeptAboveLabel, k); });
  VeskTableModel::DropPosteriorVariables();
}

// Fills the level matrices in stages: posterior variables, level variables, values per record,
// cell averages. A stage that fails returns early and leaves levelTablesBuilt_ false, so
// ComputeFlip refuses to work.
void TirnTableModel::BuildExtraResults() {
  if (!EnsurePosteriorVariables(texts::kMeanBase, texts::kVarianceBase, texts::kSe2Base)) return;
  const int cuts = static_cast<int>(InternalCuts().size());
  const int levels = cuts + 1;
  if (!CreatePairVariables(texts::kLevelBase, texts::kLevelVarianceBase, levels, levelProportionVariables_,
                           levelVarianceVariables_))
    return;
  if (!MarkRecordsAgain()) return;
  // The point count of the first grid is used for the whole composite; it is 0 if there is no
  // grid.
  const int points = GetModelSpec()->Quadrecords.empty() ? 0 : GetModelSpec()->Quadrecords.front().GetPoints();
  const std::vector<double> c = InternalCuts();
  // For each record the posterior values and the cuts are turned into a proportion and a variance
  // per level; p and q each take one entry per level, cuts + 1 in number.
  FillRecordValues(levelProportionVariables_, levelVarianceVariables_,
                   [&c, points, cuts](double m, double v, double s2, double* p, double* q) {
                     cuttable::LevelProportions(m, v, s2, points, c.data(), cuts, p, q);
                   });
  // The inner run shares this run's status: its progress shows here and a cancel reaches it.
  Matrix means, sampling, measurement;
  if (!AverageInCells(levelProportionVariables_, levelVarianceVariables_, &GetStatusBlock(), means, sampling,
                      measurement))
    return;
  // One matrix per cell, a row per level: column 0 holds the sampling part, column 1 the
  // measurement part. GetResultTable relies on this order.
  if (reportVarianceParts_) varianceParts_.assign(static_cast<std::size_t>(cellCount_), Matrix(levels, 2));
  stackedLevelProportions_ = Matrix(cellCount_ * levels, 1);
  for (int g = 0; g < cellCount_; ++g) {
    for (int k = 0; k < levels; ++k) {
      const double p = means.At(g, k);
      const double s = sampling.At(g, k);
      const double m = measurement.At(g, k);
      levelProportions_.At(g, k) = p;
      // The total is missing if either part is, because adding the missing marker as a number
      // would give a false variance. Parts of 0.0004 and 0.0001 give 0.0005.
      levelVariances_.At(g, k) = Known(s) && Known(m) ? s + m : composite::kMissing;
      if (reportVarianceParts_) {
        varianceParts_[static_cast<std::size_t>(g)].At(k, 0) = s;
        varianceParts_[static_cast<std::size_t>(g)].At(k, 1) = m;
      }
      // Levels run fastest in the stacked column: with 4 levels, level 1 of cell 2 is at 2 * 4 + 1
      // = 9. The flipped matrices use the same index.
      stackedLevelProportions_.At(g * levels + k, 0) = p;
    }
  }
  // Set last, when the matrices are complete.
  levelTablesBuilt_ = true;
}

// --- The flip ----------------------------------------------------------------------------

bool TirnTableModel::ComputeCellShares() {
  // Estimates each cell's share of the population and the covariance of those shares. A success is
  // recognised by cellShares_ being filled, a failure by the flag alone, so the frequencies run at
  // most once until FreeEstimation clears both.
  if (!cellShares_.empty()) return true;
  if (cellSharesTried_) return false;
  cellSharesTried_ = true;
  const ModelSpec& mine = *GetModelSpec();
  const int g = mine.ModelVariables.GetCount();
  if (cellTally_ == nullptr || cellCount_ <= 0) return false;
  if (g == 0) {
    // One cell holds the whole population, exactly.
    cellShares_.assign(1, 1.0);
    cellShareCovariance_ = Matrix(1, 1);
    return true;
  }
  auto spec = NewDesignSpecification();
  // The marks are taken over so that the frequencies cover the same records as this table; other
  // records would give shares that do not belong to its cells.
  spec->ValidMarks = mine.ValidMarks;
  spec->FilterMarks = mine.FilterMarks;
  for (int j = 0; j < g; ++j) spec->ModelVariables.Add(mine.ModelVariables[j]);
  spec->DependentCount = g;
  auto freqs = std::make_unique<RobustFreqsModel>(std::move(spec));
  const std::int16_t r = freqs->Run();
  if (r < 0 || r == 2 || freqs->IsFailed()) return false;
  // Set before the estimates are read, since the flip needs proportions and not counts.
  freqs->SetUseRowProportions(true);
  Matrix shares;
  freqs->GetEstimates(shares);
  const Matrix* covariance = freqs->GetCellCovariance();
  const int categories = freqs->GetColumnCount();
  if (covariance == nullptr || shares.GetRowCount() < categories || covariance->GetRowCount() < categories)
    return false;
  // The frequencies' categories are found among this table's cells by their values.
  std::vector<int> at(static_cast<std::size_t>(categories), -1);
  std::vector<double> key(static_cast<std::size_t>(g));
  // The two procedures may order their cells differently, so categories are matched by their
  // values. A category without a cell here is skipped, and a cell without a category keeps share
  // 0.
  for (int c = 0; c < categories; ++c) {
    freqs->GetColumnKey(c, key.data());
    at[static_cast<std::size_t>(c)] = cellTally_->FindCell(key.data());
  }
  std::vector<double> pi(static_cast<std::size_t>(cellCount_), 0.0);
  Matrix sigma(cellCount_, cellCount_);
  for (int c = 0; c < categories; ++c) {
    const int a = at[static_cast<std::size_t>(c)];
    if (a < 0) continue;
    pi[static_cast<std::size_t>(a)] = shares.At(c, 0);
    // Rows and columns move together: if category 0 is cell 2 and category 1 is cell 0, the
    // covariance at (0, 1) goes to sigma(2, 0).
    for (int d = 0; d < categories; ++d) {
      const int b = at[static_cast<std::size_t>(d)];
      if (b >= 0) sigma.At(a, b) = covariance->At(c, d);
    }
  }
  // Stored only after the last check, so a failure leaves no half-filled shares to be mistaken for
  // a result.
  cellShares_ = std::move(pi);
  cellShareCovariance_ = std::move(sigma);
  cellShareProcedure_ = std::move(freqs);
  return true;
}

// Turns the proportion of each level within a cell into the share of each cell within a level, by
// Bayes' rule, with variances by the delta method. Returns false if the level tables, the cell
// shares or a single needed value is lacking.
bool TirnTableModel::ComputeFlip() {
  if (!levelTablesBuilt_ || !ComputeCellShares()) return false;
  const int cells = cellCount_;
  const int levels = LevelCount();
  if (levelProportions_.GetRowCount() != cells || levelProportions_.GetColumnCount() != levels) return false;
  // The margin of a level sums over the cells, so one missing proportion would spoil the shares of
  // the others too.
  for (int g = 0; g < cells; ++g)
    for (int k = 0; k < levels; ++k)
      if (!Known(levelProportions_.At(g, k)) || !Known(levelVariances_.At(g, k))) return false;
  const std::vector<double>& pi = cellShares_;
  if (!levelMarginsReady_) {
    marginalLevelProportions_ = Matrix(levels, 1);
    for (int k = 0; k < levels; ++k) {
      double sum = 0.0;
      // The margin weights each cell by its share. Shares 0.6 and 0.4 with proportions 0.2 and 0.5
      // give 0.12 + 0.20 = 0.32.
      for (int g = 0; g < cells; ++g) sum += pi[static_cast<std::size_t>(g)] * levelProportions_.At(g, k);
      marginalLevelProportions_.At(k, 0) = sum;
    }
    levelMarginsReady_ = true;
  }
  flippedProportions_ = Matrix(cells * levels, 1);
  // Only the diagonal is filled in below; the covariances between flipped shares are not computed.
  flippedVariances_ = Matrix(cells * levels, cells * levels);
  std::vector<double> dp(static_cast<std::size_t>(cells)), dpi(static_cast<std::size_t>(cells));
  for (int k = 0; k < levels; ++k) {
    const double total = marginalLevelProportions_.At(k, 0);
    for (int g = 0; g < cells; ++g) {
      const int at = g * levels + k;
      // Written as a negation so that a margin that is not a number takes this branch as well.
      if (!(total > 0.0)) {
        // No one in the level: its shares among the cells are not defined.
        flippedProportions_.At(at, 0) = composite::kMissing;
        flippedVariances_.At(at, at) = composite::kMissing;
        continue;
      }
      // With the numbers above, the first cell holds 0.12 / 0.32 = 0.375 of the level and the
      // second 0.625.
      const double q = pi[static_cast<std::size_t>(g)] * levelProportions_.At(g, k) / total;
      // Derivatives of q by each cell's proportion (dp) and share (dpi). Other cells act through
      // the margin alone, hence the negative sign. For the first cell above, dp is 0.6 / 0.32 *
      // 0.625 = 1.172 for itself and -0.375 * 0.4 / 0.32 = -0.469 for the second.
      for (int h = 0; h < cells; ++h) {
        const double ph = levelProportions_.At(h, k);
        const double pih = pi[static_cast<std::size_t>(h)];
        dp[static_cast<std::size_t>(h)] = h == g ? pih / total * (1.0 - q) : -q * pih / total;
        dpi[static_cast<std::size_t>(h)] = h == g ? ph / total * (1.0 - q) : -q * ph / total;
      }
      double variance = 0.0;
      // The level proportions of different cells enter as uncorrelated, with their variances
      // alone. The shares, which depend on one another, use their full covariance in the next sum.
      // No term links the two sources.
      for (int h = 0; h < cells; ++h) {
        const double d = dp[static_cast<std::size_t>(h)];
        variance += d * d * levelVariances_.At(h, k);
      }
      for (int h = 0; h < cells; ++h)
        for (int j = 0; j < cells; ++j)
          variance += dpi[static_cast<std::size_t>(h)] * cellShareCovariance_.At(h, j) * dpi[static_cast<std::size_t>(j)];
      flippedProportions_.At(at, 0) = q;
      flippedVariances_.At(at, at) = variance;
    }
  }
  return true;
}

Table& TirnTableModel::FlipTable() {
  // Uses StatModel's version because the override would fill in the ordinary level table.
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  if (!ComputeFlip()) {
    table.GetRow(0).SetKind(2);
    table.GetRow(0).GetCell(0)->SetText(std::string(texts::kFlipFailed) + std::string(texts::kSupportAddress));
    return table;
  }
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  WriteRunReport(table, 1);
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  const int levels = LevelCount();
  int across = vesk_texts::kMaxAcrossDefault;
  if (spec.GetOptionCount() > vesk_texts::kMaxAcrossOption)
    across = std::clamp(spec.GetOption(vesk_texts::kMaxAcrossOption).GetInt(), vesk_texts::kMaxAcrossMinimum,
                        vesk_texts::kMaxAcrossMaximum);
  const double total = cellTally_->TotalWeight();
  // At least one element, so that the buffer exists even without classification variables.
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  int row = 3;
  // Wide tables are split into blocks of at most across cells, each with its own headings and
  // level rows. Seven cells with across = 3 give blocks starting at cells 0, 3 and 6, the last
  // with one cell.
  for (int first = 0; first < cellCount_; first += across) {
    const int n = std::min(across, cellCount_ - first);
    for (int j = 0; j < g; ++j) {
      TableRow& line = table.GetRow(row++);
      line.SetKind(8);
      line.GetCell(0)->SetText(db->GetVariableDisplayName(spec.ModelVariables[j]));
      line.GetCell(1)->SetText(texts::kEllipsis);
      for (int b = 0; b < n; ++b) {
        cellTally_->GetCellKey(first + b, key.data());
        const std::string text = db->FormatValue(spec.ModelVariables[j], key[static_cast<std::size_t>(j)]);
        // Each cell takes two columns, share and standard error, from column 2 on; the value is
        // written over both.
        line.GetCell(2 + 2 * b)->SetText(text);
        line.GetCell(3 + 2 * b)->SetText(text);
      }
    }
    TableRow& heading = table.GetRow(row++);
    heading.SetKind(8);
    heading.GetCell(0)->SetText(texts::kProficiencyCategory);
    heading.GetCell(1)->SetText(texts::kWeightedCount);
    for (int b = 0; b < n; ++b) {
      heading.GetCell(2 + 2 * b)->SetText(texts::kPercent);
      heading.GetCell(3 + 2 * b)->SetText(texts::kSe);
    }
    for (int k = 0; k < levels; ++k) {
      TableRow& line = table.GetRow(row++);
      line.SetKind(5);
      line.GetCell(0)->SetText(LevelText(texts::kPercentIn, texts::kPercentAbove, k));
      // The weighted count of a level is the total weight times its margin: 5000 * 0.32 = 1600. It
      // is the same in each block.
      line.GetCell(1)->SetDouble(total * marginalLevelProportions_.At(k, 0));
      for (int b = 0; b < n; ++b) {
        const int at = (first + b) * levels + k;
        const double q = flippedProportions_.At(at, 0);
        const double se = StandardErrorOf(flippedVariances_.At(at, at));
        // Missing values leave their table cells empty.
        if (Known(q)) line.GetCell(2 + 2 * b)->SetDouble(q);
        if (Known(se)) {
          line.GetCell(3 + 2 * b)->SetDouble(se);
          line.GetCell(3 + 2 * b)->SetFormat(texts::kFlipSeFormat);
        }
      }
    }
  }
  return table;
}

// --- Tables ------------------------------------------------------------------------------

Table& TirnTableModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  const int levels = LevelCount();
  std::vector<std::string> headings;
  for (int k = 0; k < levels; ++k) {
    headings.push_back(LevelText(texts::kPercentIn, texts::kPercentAbove, k));
    headings.emplace_back(vesk_texts::kStandardErrorHeading);
  }
  int row = WriteTableFrame(table, headings);
  // Before a finished setup, or if the sizes do not match, just the frame with its headings is
  // returned.
  if (cellTally_ == nullptr || levelProportions_.GetRowCount() != cellCount_ ||
      levelProportions_.GetColumnCount() != levels)
    return table;
  // The first column after the labels. Without classification variables one label column is still
  // needed, so the minimum is 1.
  const int first = std::max(ClassificationCount(), 1);
  row = WriteCellRows(
      table, row, levels, [this](int c, int k) { return levelProportions_.At(c, k); },
      [this](int c, int k) { return StandardErrorOf(levelVariances_.At(c, k)); });
  if (!reportVarianceParts_ || static_cast<int>(varianceParts_.size()) != cellCount_) return table;
  table.GetRow(row).SetKind(1);
  table.GetRow(row++).GetCell(0)->SetText(texts::kVarianceParts);
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  TableRow& header = table.GetRow(row++);
  header.SetKind(3);
  if (g == 0) header.GetCell(0)->SetText(mmlcomposite_texts::kNoHeading);
  for (int j = 0; j < g; ++j) header.GetCell(j)->SetText(db->GetVariableDisplayName(spec.ModelVariables[j]));
  for (int k = 0; k < levels; ++k) {
    // Two columns per level: with first = 2, the parts of level 1 are in columns 4 and 5.
    header.GetCell(first + 2 * k)->SetText(LevelText(texts::kPart1In, texts::kPart1Above, k));
    header.GetCell(first + 2 * k + 1)->SetText(LevelText(texts::kPart2In, texts::kPart2Above, k));
  }
  for (int c = 0; c < cellCount_; ++c, ++row) {
    WriteCellLabels(table, row, c);
    TableRow& line = table.GetRow(row);
    if (c == 0) line.SetKind(5);
    const Matrix& parts = varianceParts_[static_cast<std::size_t>(c)];
    for (int k = 0; k < levels; ++k) {
      for (int i = 0; i < 2; ++i) {
        const double x = parts.At(k, i);
        if (!Known(x)) continue;
        TableCell* cell = line.GetCell(first + 2 * k + i);
        cell->SetDouble(x);
        cell->SetFormat(texts::kPartFormat);
      }
    }
  }
  return table;
}

Table& TirnTableModel::GetCommandResult(int id) {
  // Cleared before either branch, so nothing of an earlier table remains under a command's result.
  StatModel::GetResultTable().Reset();
  if (id == texts::kFlipCommand) return FlipTable();
  return VeskTableModel::GetCommandResult(id);
}

// Writes the base estimates, then for each cell the levels as pairs of proportion and standard
// error, followed by the flipped pairs. WriteMissingEstimates and BuildEstimatesTable must keep to
// the same count and order, or values and labels no longer match.
void TirnTableModel::WriteEstimates(std::ostream& out) {
  MmlCompositeMeansSepVarModel::WriteEstimates(out);
  const bool flipped = ComputeFlip();
  // FlipTable computes the flip again, but the cell shares and margins come from their stored
  // copies.
  if (flipped) FlipTable();
  const int levels = LevelCount();
  const bool have = levelProportions_.GetRowCount() == cellCount_ && levelProportions_.GetColumnCount() == levels;
  for (int g = 0; g < cellCount_; ++g) {
    for (int k = 0; k < levels; ++k) {
      vesk::PutValue(out, have ? levelProportions_.At(g, k) : composite::kMissing);
      vesk::PutValue(out, have ? StandardErrorOf(levelVariances_.At(g, k)) : composite::kMissing);
    }
    for (int k = 0; k < levels; ++k) {
      const int at = g * levels + k;
      // Without the flip the flipped pairs are placeholders.
      vesk::PutValue(out, flipped ? flippedProportions_.At(at, 0) : composite::kMissing);
      vesk::PutValue(out, flipped ? StandardErrorOf(flippedVariances_.At(at, at)) : composite::kMissing);
    }
  }
}

void TirnTableModel::WriteMissingEstimates(std::ostream& out) {
  MmlCompositeMeansSepVarModel::WriteMissingEstimates(out);
  // Two pairs per level and cell: 4 levels and 3 cells give 48 values, as many as WriteEstimates
  // adds.
  for (int i = 0; i < 4 * LevelCount() * cellCount_; ++i) vesk::PutValue(out, composite::kMissing);
}

Table& TirnTableModel::BuildEstimatesTable() {
  Table& table = MmlCompositeMeansSepVarModel::BuildEstimatesTable();
  // Appends after the rows the base class has filled.
  int row = table.CountNonEmptyRows();
  const int levels = LevelCount();
  for (int c = 0; c < cellCount_; ++c) {
    const std::string label = CellLabel(c);
    for (int k = 0; k < levels; ++k) {
      TableRow& value = table.GetRow(row++);
      value.GetCell(0)->SetText(label);
      value.GetCell(1)->SetText(LevelText(texts::kPercentIn, texts::kPercentAbove, k));
      TableRow& error = table.GetRow(row);
      error.GetCell(0)->SetText(label);
      error.GetCell(1)->SetText(LevelText(texts::kStdErrPercentIn, texts::kStdErrPercentAbove, k));
      // The number is the index of the error row, which is why row is advanced afterwards. If the
      // value is at index 10, the error is at 11 and the text shows 11, which is also the value
      // row's position counted from one.
      error.GetCell(2)->SetText(FillNumber(texts::kRowNumber, row));
      ++row;
    }
    // The flipped pairs follow the cell's own pairs, as in WriteEstimates.
    for (int k = 0; k < levels; ++k) {
      TableRow& value = table.GetRow(row++);
      value.GetCell(0)->SetText(label);
      value.GetCell(1)->SetText(LevelText(texts::kColPercentIn, texts::kColPercentAbove, k));
      TableRow& error = table.GetRow(row);
      error.GetCell(0)->SetText(label);
      error.GetCell(1)->SetText(LevelText(texts::kStdErrPercentIn, texts::kStdErrPercentAbove, k));
      error.GetCell(2)->SetText(FillNumber(texts::kColNumber, row));
      ++row;
    }
  }
  return table;
}

}  // namespace qv
