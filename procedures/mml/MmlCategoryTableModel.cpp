/*
 * Fits and reports a model that joins a latent normal ability to one categorical variable, leaving
 * the parameter layout and the tabulated weights to a derived class. InitEstimation codes the
 * categories first, because their number fixes the parameter count and the size of the row arrays.
 * BeginIteration then moves the parameters, builds the record arrays if they are not there yet and
 * has the derived class tabulate; EvaluateRecords reads that state and builds nothing, so it must
 * come after. The table methods lay out fixed heading rows and put the values from row 4 on.
 */
#include "procedures/mml/MmlCategoryTableModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/run/MmlModel.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "procedures/common/RegressionRow.h"

namespace qv {

namespace texts = mmlcategory_texts;

// The status block is kept as a pointer so that const methods, which may not change members, can
// still write a status through it. The specification may be null, in which case the names are not
// entered and only the menu commands are added.
MmlCategoryTableModel::MmlCategoryTableModel(std::unique_ptr<ModelSpec> spec, const Names& names)
    : StatModel(std::move(spec), nullptr), names_(names), statusBlock_(&GetStatusBlock()) {
  if (ModelSpec* s = GetModelSpec(); s != nullptr) {
    s->TypeCode = names.typeCode;
    s->SetLongName(names.longName);
    s->SetShortName(names.shortName);
  }
  AddCommand(texts::kUnderlyingCommand, texts::kUnderlying);
  AddCommand(texts::kVarianceCommand, texts::kVariance);
}

MmlCategoryTableModel::~MmlCategoryTableModel() = default;

void MmlCategoryTableModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x8B;
  launch.DependentList = 0xA3;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x0;
  launch.CutScores = 0x0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0x0;
  launch.ByList = 0x0;
  launch.ReplicateList = 0x0;
  launch.TooFewCasesChoice = 0x1;
}

// The parameter count entered here is the number of listed variables, since the categories are not
// known yet. InitEstimation calls SetParameterCount with the number that follows from the tally.
void MmlCategoryTableModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.NoConstant = 1;
  spec.TermCount = 1;
  spec.ParameterCount = static_cast<std::int16_t>(spec.ModelVariables.GetCount());
}

// The list is cleared first, so a model without a specification asks for no columns.
// BuildRecordArrays relies on the gathered order: the point likelihoods first, then the model
// variables.
void MmlCategoryTableModel::GatherColumns(std::vector<int>& columns) const {
  columns.clear();
  if (const ModelSpec* spec = GetModelSpec(); spec != nullptr) GatherPointAndModelColumns(*spec, columns);
}

std::int16_t MmlCategoryTableModel::InitEstimation() {
  // These are cleared before the base set-up, so that after an early return the category count is
  // 0 and BeginIteration refuses to run on an earlier run's tally.
  categoryTally_.reset();
  categoryCount_ = 0;
  rows_.Reset(0, 0, 0);
  const std::int16_t rc = StatModel::InitEstimation();
  if (rc != 0) return rc;
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const CQuadrecord* slot = db != nullptr ? db->GetQuadratureSlot(db->GetCurrentSlot(0)) : nullptr;
  const int q = spec.Quadrecords.empty() ? 0 : spec.Quadrecords.front().GetPoints();
  // Every point needs its own likelihood column, so a slot with fewer columns than points is
  // refused here. A null database also ends here, because it leaves the slot null, and so does an
  // empty quadrature list, which gives q = 0.
  if (slot == nullptr || q < 2 || slot->GetColumns().GetCount() < q || spec.ModelVariables.GetCount() < 1) {
    SetAbortStatus(texts::kNoQuadrature);
    return kSetUpFailedCode;
  }
  categoryTally_ = std::make_unique<Varcoder>(100, spec.ModelVariables.GetCount());
  int cells = 0;
  // The database's text (no marks, too many categories, a small category under "Abort")
  // becomes the run's status.
  if (db->CodeCategories(spec.ModelVariables, cells, *categoryTally_, spec) != 0) return 1;
  CheckCategoryCounts(*categoryTally_, true);
  // The number of categories is taken from the tally only after coding and the count check.
  // Everything below is sized from it, so it must not be read earlier.
  const int k = categoryTally_->CellCount();
  if (k < 2) {
    SetAbortStatus(texts::kFewerThanTwoLevels);
    return kFewerThanTwoLevelsCode;
  }
  categoryCount_ = k;
  const int n = ParameterCountOf(k);
  SetParameterCount(n);
  const Matrix& grid = GetQuadraturePoints();
  // Only the first column of the grid is copied. CheckTabulation and AbilityStart take their
  // number of points from the length of this copy, while the rows are laid out for q.
  points_.assign(static_cast<std::size_t>(grid.GetRowCount()), 0.0);
  for (int i = 0; i < grid.GetRowCount(); ++i) points_[static_cast<std::size_t>(i)] = grid.At(i, 0);
  rows_.Reset(q, k, n);
  recordScore_.assign(static_cast<std::size_t>(n), 0.0);
  return 0;
}

// The category tally and its count stay, because GetResultTable still reads them for the row
// labels and the N column. The points do go, so a later CheckTabulation fails until the set-up has
// run again.
void MmlCategoryTableModel::FreeEstimation() {
  rows_.Reset(0, 0, 0);
  points_.clear();
  StatModel::FreeEstimation();
}

void MmlCategoryTableModel::SetStatusFromConst(std::string_view text) const { statusBlock_->SetStatus(text, 1); }

// The form must take exactly one int. A result longer than 63 characters is cut to fit the buffer;
// the form "B%d" with 3 gives "B3".
std::string MmlCategoryTableModel::FormatIndex(const char* form, int value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, form, value);
  return buffer;
}

// Finds each record's category by looking up its model variables in the tally, then hands the
// categories to the row arrays together with the gathered data. A row starts at -1 and keeps it if
// it is never looked up.
void MmlCategoryTableModel::BuildRecordArrays() {
  const GatheredRecords& gathered = Gathered();
  const int q = rows_.PointCount();
  const int g = GetModelSpec()->ModelVariables.GetCount();
  std::vector<int> categories(static_cast<std::size_t>(std::max<std::int64_t>(gathered.rowCount, 0)), -1);
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    // The width is the same for all rows, so if it is too small no row is looked up and none is
    // read past its end.
    if (gathered.columnCount < q + g) break;
    const double* row = gathered.Row(r);
    // The variables follow the q point likelihoods: with 41 points and one variable, the value
    // sits at index 41.
    for (int j = 0; j < g; ++j) key[static_cast<std::size_t>(j)] = row[q + j];
    categories[static_cast<std::size_t>(r)] = categoryTally_->FindCell(key.data());
  }
  rows_.Gather(gathered, categories);
}

// The layout is checked before theta is read, since the loop below takes its length from the rows.
// The method only reads the parameters and never corrects them.
std::int16_t MmlCategoryTableModel::CheckTabulation(const double* theta, const MmlCategoryRows& rows) const {
  const int k = categoryCount_;
  const int q = static_cast<int>(points_.size());
  if (k < 2 || q < 1 || rows.PointCount() != q || rows.CategoryCount() != k) {
    SetStatusFromConst(texts::kRecordNotUsable);
    return kRecordNotUsableCode;
  }
  for (int p = 0; p < rows.ParameterCount(); ++p)
    if (!std::isfinite(theta[p])) {
      SetStatusFromConst(texts::kParameterNotFinite);
      return kParameterCode;
    }
  const double sigma = theta[1];
  // The square is tested as well as σ itself, because a positive σ can still have a square that is
  // no normal double: 1e-160 squared is about 1e-320, which is subnormal, and 1e200 squared is
  // infinite.
  if (!(sigma > 0.0) || !std::isnormal(sigma * sigma)) {
    SetStatusFromConst(texts::kSigmaNotPositive);
    return kParameterCode;
  }
  return 0;
}

std::int16_t MmlCategoryTableModel::BeginIteration() {
  if (categoryCount_ < 2) return kRecordNotUsableCode;
  Matrix& theta = Theta();
  // The move has to precede Tabulate, which takes the parameters as they stand. Otherwise the
  // stored parameters and the tabulated weights would belong to different points.
  MoveToLikelihoodPoint(theta);
  // The record arrays depend on the data and the categories but not on the parameters, so one
  // build serves all passes.
  if (!rows_.IsGathered()) BuildRecordArrays();
  return Tabulate(theta.Data());
}

std::string_view MmlCategoryTableModel::RecordFailureText(std::int16_t) const { return texts::kRecordNotUsable; }

// Being const, it cannot build the record arrays itself and counts on BeginIteration having done
// so. A failure leaves its text in the status block and its code with the caller.
std::int16_t MmlCategoryTableModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  const std::int16_t rc = rows_.Accumulate(first, last, sums);
  if (rc != 0) SetStatusFromConst(RecordFailureText(rc));
  return rc;
}

std::int16_t MmlCategoryTableModel::EvaluateRow(std::int64_t r, double& logL, std::vector<double>& score) {
  if (!rows_.IsGathered()) BuildRecordArrays();
  score.assign(static_cast<std::size_t>(rows_.ParameterCount()), 0.0);
  return rows_.Record(r, logL, score.data());
}

std::int16_t MmlCategoryTableModel::RecordLogLikelihood(double& logLikelihood) {
  const std::int16_t rc = EvaluateRow(CurrentRow(), logLikelihood, recordScore_);
  if (rc != 0) SetAbortStatus(RecordFailureText(rc));
  return rc;
}

// The score is computed afresh for the current row, so no earlier call of RecordLogLikelihood is
// needed. A failure returns its code without setting a text, and g is then left untouched.
std::int16_t MmlCategoryTableModel::Gradient(Matrix& g) {
  double logL = 0.0;
  const std::int16_t rc = EvaluateRow(CurrentRow(), logL, recordScore_);
  if (rc != 0) return rc;
  for (int j = 0; j < g.GetRowCount() && j < static_cast<int>(recordScore_.size()); ++j)
    g.At(j, 0) = recordScore_[static_cast<std::size_t>(j)];
  return 0;
}

// Each record gives one posterior mean e, the likelihood-weighted average of the points; the
// weighted mean and spread of these e are returned. Two records of weight 1 with e = 1 and e = 5
// give s1 = 6 and s2 = 26, so the mean is 3, the variance 13 - 9 = 4 and the sd 2.
void MmlCategoryTableModel::AbilityStart(double& mean, double& sd) const {
  const GatheredRecords& gathered = Gathered();
  const int q = static_cast<int>(points_.size());
  double w1 = 0.0, s1 = 0.0, s2 = 0.0;
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const double* p = gathered.Row(r);
    double sum = 0.0, first = 0.0;
    bool usable = gathered.columnCount >= q;
    for (int i = 0; usable && i < q; ++i) {
      // The comparison fails for NaN, infinity and DBL_MAX, and the first such value ends the loop
      // and drops the record.
      usable = p[i] >= 0.0 && p[i] < DBL_MAX;
      sum += p[i];
      first += p[i] * points_[static_cast<std::size_t>(i)];
    }
    const double w = gathered.weight[static_cast<std::size_t>(r)];
    if (!usable || !(sum > 0.0) || !(std::abs(w) < DBL_MAX)) continue;
    const double e = first / sum;
    w1 += w;
    s1 += w * e;
    s2 += w * e * e;
  }
  mean = w1 > 0.0 ? s1 / w1 : 0.0;
  // Without positive total weight the start is (0, 1). Rounding can also bring the difference to
  // zero or below when all means agree, and the next line then returns 1 rather than an unusable
  // σ.
  const double variance = w1 > 0.0 ? s2 / w1 - mean * mean : 1.0;
  sd = variance > 0.0 ? std::sqrt(variance) : 1.0;
}

// Ids default to -1 when there is no quadrature record. The numbers are padded on the right to two
// places, so test 3 is written as "3" and a blank.
std::string MmlCategoryTableModel::FormatDependentIds() const {
  const ModelSpec& spec = *GetModelSpec();
  int test = -1, subtest = -1;
  if (!spec.Quadrecords.empty()) {
    test = spec.Quadrecords.front().GetTestId();
    subtest = spec.Quadrecords.front().GetSubtestId();
  }
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, texts::kDependentIds, test, subtest);
  return buffer;
}

void MmlCategoryTableModel::AddEstimateHeadings(TableRow&) const {}

// Rows 0 to 3 hold the title, the run report, the dependent variable and the column headings;
// category c goes to row 4 + c.
Table& MmlCategoryTableModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  table.SetKind(5);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  WriteRunReport(table, 1);
  const SubtestLabel subtest = spec.FirstSubtest();
  const double scale = subtest.scale;
  const double location = subtest.location;
  char buffer[600];
  std::snprintf(buffer, sizeof buffer, mmlmodel_messages::kDependentVariable, subtest.test.c_str(),
                subtest.subtest.c_str());
  table.GetRow(2).SetKind(2);
  table.GetRow(2).GetCell(0)->SetText(buffer);
  TableRow& header = table.GetRow(3);
  header.SetKind(3);
  const int variable = spec.ModelVariables.GetCount() > 0 ? spec.ModelVariables[0] : -1;
  if (db != nullptr && variable >= 0) header.GetCell(0)->SetText(db->GetVariableDisplayName(variable));
  header.GetCell(1)->SetText(spec.HasWeight() ? texts::kWeightedN : texts::kN);
  header.GetCell(2)->SetText(texts::kEstimate);
  AddEstimateHeadings(header);
  const std::vector<std::vector<double>> estimates = CategoryEstimates(scale, location);
  // The headings are already written at this point, so a model without estimates returns a table
  // with headings and no category rows. The size test also keeps the loop below inside the
  // estimates.
  if (categoryTally_ == nullptr || db == nullptr || static_cast<int>(estimates.size()) != categoryCount_) return table;
  double key = 0.0;
  for (int c = 0; c < categoryCount_; ++c) {
    TableRow& line = table.GetRow(4 + c);
    categoryTally_->GetCellKey(c, &key);
    line.GetCell(0)->SetText(db->FormatValue(variable, key));
    line.GetCell(1)->SetDouble(categoryTally_->CellWeight(c));
    line.GetCell(1)->SetFormat(texts::kCountFormat);
    const std::vector<double>& values = estimates[static_cast<std::size_t>(c)];
    // Column 0 holds the category and column 1 its weight, so estimate j goes to column 2 + j, in
    // step with the headings a derived class adds after "Estimate".
    for (std::size_t j = 0; j < values.size(); ++j) line.GetCell(2 + static_cast<int>(j))->SetDouble(values[j]);
  }
  return table;
}

Table& MmlCategoryTableModel::GetCommandResult(int id) {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  // Other commands are left to the base class.
  if (id != texts::kUnderlyingCommand && id != texts::kVarianceCommand) return StatModel::GetCommandResult(id);
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const Matrix& theta = GetTheta();
  Matrix v;
  GetVarianceMatrix(v);
  // The smaller of the two sizes bounds both tables, so a variance matrix with fewer rows than
  // there are parameters shortens the output instead of being read past its end.
  const int n = std::min(theta.GetRowCount(), v.GetRowCount());
  table.SetKind(5);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(names_.tableTitle);
  if (id == texts::kUnderlyingCommand) {
    WriteRunReport(table, 1);
    table.GetRow(2).SetKind(2);
    table.GetRow(2).GetCell(0)->SetText(FormatDependentIds());
    TableRow& header = table.GetRow(3);
    header.SetKind(3);
    const int variable = spec.ModelVariables.GetCount() > 0 ? spec.ModelVariables[0] : -1;
    if (db != nullptr && variable >= 0) header.GetCell(0)->SetText(db->GetVariableDisplayName(variable));
    header.GetCell(1)->SetText(texts::kParameter);
    header.GetCell(2)->SetText(texts::kStandardError);
    for (int i = 0; i < n; ++i) {
      TableRow& line = table.GetRow(4 + i);
      line.GetCell(0)->SetText(ParameterLabel(i));
      line.GetCell(1)->SetDouble(theta.At(i, 0));
      // The standard error is the root of the diagonal element: a variance of 0.04 is shown as
      // 0.2.
      line.GetCell(2)->SetDouble(std::sqrt(v.At(i, i)));
    }
    return table;
  }
  table.GetRow(1).SetKind(1);
  table.GetRow(1).GetCell(0)->SetText(texts::kVarianceTitle);
  // The run report goes to row 2 here, one lower than in the other table, because row 1 holds the
  // second title.
  WriteRunReport(table, 2);
  TableRow& header = table.GetRow(3);
  header.GetCell(0)->SetText(texts::kParameter);
  for (int j = 0; j < n; ++j) header.GetCell(j + 1)->SetText(ParameterLabel(j));
  for (int j = 0; j < n; ++j) {
    TableRow& line = table.GetRow(4 + j);
    line.GetCell(0)->SetText(ParameterLabel(j));
    for (int k = 0; k < n; ++k) {
      line.GetCell(k + 1)->SetDouble(v.At(j, k));
      line.GetCell(k + 1)->SetFormat(texts::kMatrixFormat);
    }
  }
  return table;
}

}  // namespace qv
