/*
 * Estimates the composite mean of each classification cell by running one component model per
 * subtest and one correlation model per pair of subtests, then reports the combined results.
 * InitEstimation builds one tally of cells first, because the component models, the correlation
 * models, the design counts and the table writers all work from it. Each finished component leaves
 * its coefficients, residual variance and sampling covariance in matrices indexed by component,
 * and the pair correlations take their fixed inputs from there. Parameters 0 to cellCount_ - 1 are
 * the cell means and parameter cellCount_ is the composite residual variance. Both are stored
 * unscaled, and the reporting scale is applied when tables and charts are written.
 */
#include "procedures/composite/MmlCompositeMeansModel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/mml/MmlCorrelationModel.h"
#include "procedures/mml/MmlMeansModel.h"

namespace qv {

namespace texts = mmlcomposite_texts;

MmlCompositeMeansModel::MmlCompositeMeansModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors,
                                               RunStatusBlock* status)
    : MmlCompositeModel(std::move(spec), computePosteriors, status, texts::kTypeCode, texts::kLongName,
                        texts::kShortName) {}

MmlCompositeMeansModel::~MmlCompositeMeansModel() {
  try {
    DropPosteriorVariables();
  } catch (...) {
    // A destructor never throws; the variables are temporary anyway.
  }
}

void MmlCompositeMeansModel::GetParamInputSpec(ParamInputSpec& launch) { composite::FillLaunch(launch, 0x0, 0x1); }

// Works from the number of classification variables alone, so TermCount is provisional here.
// InitEstimation overwrites it once the cells are counted: with 2 variables this sets 3, and if
// they form 6 cells it becomes 7.
void MmlCompositeMeansModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  const int g = spec.ModelVariables.GetCount();
  spec.NoConstant = 1;
  spec.ParameterCount = static_cast<std::int16_t>(g);
  spec.TermCount = g + 1;
}

int MmlCompositeMeansModel::ClassificationCount() const {
  const ModelSpec* spec = GetModelSpec();
  return spec != nullptr ? spec->ModelVariables.GetCount() : 0;
}

std::int16_t MmlCompositeMeansModel::InitEstimation() {
  StatModel::InitEstimation();
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  componentCount_ = static_cast<int>(spec.Quadrecords.size());
  const int n = componentCount_;
  const int g = spec.ModelVariables.GetCount();
  cellTally_ = std::make_unique<Varcoder>(100, g);
  int cells = 0;
  // The cells must be coded before anything is sized, since the parameter count, the record count
  // and the composite state all follow from the tally. A coding failure ends the start-up with -1.
  if (db->CodeCategories(spec.ModelVariables, cells, *cellTally_, spec) != 0) return -1;
  cellCount_ = cellTally_->CellCount();
  CheckCategoryCounts(*cellTally_, true);
  const int p = cellCount_ + 1;
  SetParameterCount(p);
  spec.TermCount = p;
  SetRecordCount(static_cast<std::int64_t>(cellTally_->TotalFrequency()));

  // Clearing before resizing leaves n null pointers even after an earlier run. A null entry is how
  // GetComponent and AppendComponentResults recognise a component that has not been made.
  components_.clear();
  components_.resize(static_cast<std::size_t>(n));
  return InitCompositeState(p);
}

// The components and the design counts were built on cellTally_ without owning it, so they are
// released before the tally is. Keep that order when adding members that use the tally.
void MmlCompositeMeansModel::FreeEstimation() {
  DropPosteriorVariables();
  components_.clear();
  designCounts_.reset();
  ClearCompositeState();
  cellTally_.reset();
  cellCount_ = 0;
  StatModel::FreeEstimation();
}

std::int16_t MmlCompositeMeansModel::RobustVariance() {
  StatModel::RobustVariance();
  return 0;
}

// Starts from a full copy of the composite's specification, so the classification variables stay
// the same for each component, and then narrows it to grid k. The start values are emptied because
// those of the composite do not belong to a single component.
std::unique_ptr<ModelSpec> MmlCompositeMeansModel::BuildComponentSpecification(int k) const {
  const ModelSpec& mine = *GetModelSpec();
  auto spec = std::make_unique<ModelSpec>(mine);
  spec->Quadrecords.clear();
  spec->Quadrecords.push_back(composite::CopyGrid(mine.Quadrecords[static_cast<std::size_t>(k)]));
  spec->NoConstant = 1;
  spec->StartValues.clear();
  spec->StartValueGiven.clear();
  return spec;
}

std::unique_ptr<ModelSpec> MmlCompositeMeansModel::BuildCorrelationSpecification(int j, int i) const {
  const ModelSpec& mine = *GetModelSpec();
  auto spec = std::make_unique<ModelSpec>(mine);
  spec->Quadrecords.clear();
  // The order j, then i must match MakeCorrelation, which passes the residual variances and cell
  // means of j first. Changing one side alone would pair a subtest's grid with the other subtest's
  // estimates.
  for (int k : {j, i}) spec->Quadrecords.push_back(composite::CopyGrid(mine.Quadrecords[static_cast<std::size_t>(k)]));
  spec->NoConstant = 1;
  spec->ParameterCount = static_cast<std::int16_t>(mine.ModelVariables.GetCount());
  spec->MethodCode = 6;
  // There is one start value, and its flag of 0 marks the 0.0 as not given.
  spec->StartValues.assign(1, 0.0);
  spec->StartValueGiven.assign(1, 0);
  return spec;
}

// The component borrows the tally and reports into this run's own status block, whereas a pair
// correlation gets whichever block its caller passes in.
std::unique_ptr<MmlMeansModel> MmlCompositeMeansModel::MakeComponent(std::unique_ptr<ModelSpec> spec) {
  return std::make_unique<MmlMeansModel>(std::move(spec), cellTally_.get(), &GetStatusBlock());
}

void MmlCompositeMeansModel::TakeComponentResults(int k, MmlMeansModel& component) {
  residualMatrix_.At(k, k) = component.GetSigma2();
  // The matrix width decides how many coefficients are read, so it must not exceed the component's
  // parameter count. Column a means the same cell for each component because they share one tally.
  const int p = componentEstimates_.GetColumnCount();
  for (int a = 0; a < p; ++a) componentEstimates_.At(k, a) = component.GetCoefficient(a, 0);
  component.GetVarianceMatrix(componentVariances_[static_cast<std::size_t>(k)]);
}

std::int16_t MmlCompositeMeansModel::EstimateComponent(int k) {
  SetStatus(texts::kRunningRegression, 0);
  std::unique_ptr<MmlMeansModel> component = MakeComponent(BuildComponentSpecification(k));
  if (const std::int16_t r = RunComponent(*component, k); r != 0) return r;
  TakeComponentResults(k, *component);
  if (computePosteriors_) {
    SetStatus(texts::kCalculatingPosteriors, 0);
    // Ownership moves before the posteriors are made, because CreateComponentPosteriors reaches
    // the component through components_[k]. The local pointer is null from here on.
    components_[static_cast<std::size_t>(k)] = std::move(component);
    CreateComponentPosteriors(k);
    // CreateComponentPosteriors returns nothing, so the run's abort code is read instead. Leaving
    // here skips the step that marks the component as done.
    if (GetAbortCode() != 0) return Finish(2);
  } else {
    components_[static_cast<std::size_t>(k)] = std::move(component);
  }
  componentDone_[static_cast<std::size_t>(k)] = 1;
  return 0;
}

void MmlCompositeMeansModel::CreateComponentPosteriors(int k) {
  const auto at = static_cast<std::size_t>(k);
  // Naming comes first because the call below is handed entry k of the three name lists.
  NamePosteriorVariables(*GetModelSpec()->GetDatabase(), k);
  if (components_[at]->CreatePosteriorVariables(posteriorMeanNames_[at], posteriorVarianceNames_[at],
                                                 posteriorSe2Names_[at], 'D', 1) < 0) {
    SetFailed(1);
    SetAbortStatus(texts::kPosteriorsFailed);
  }
}

std::unique_ptr<MmlCorrelationModel> MmlCompositeMeansModel::MakePairCorrelation(int j, int i,
                                                                                 RunStatusBlock* status) {
  return MakeCorrelation(BuildCorrelationSpecification(j, i), j, i, status);
}

std::unique_ptr<MmlCorrelationModel> MmlCompositeMeansModel::MakeCorrelation(std::unique_ptr<ModelSpec> spec,
                                                                             int j, int i, RunStatusBlock* status) {
  // Components j and i must both have finished, since their cell means and residual variances are
  // fixed inputs here. Only the first cellCount_ columns are copied, which leaves out the residual
  // variance column.
  const int cells = cellCount_;
  Matrix first(cells, 1), second(cells, 1);
  for (int a = 0; a < cells; ++a) {
    first.At(a, 0) = componentEstimates_.At(j, a);
    second.At(a, 0) = componentEstimates_.At(i, a);
  }
  return std::make_unique<MmlGroupCorrelationModel>(std::move(spec), residualMatrix_.At(j, j), residualMatrix_.At(i, i),
                                                    cellTally_.get(), first, second, status);
}

void MmlCompositeMeansModel::CompleteCombination() {
  ModelSpec& spec = *GetModelSpec();
  designCounts_ = std::make_unique<CDesignHelper>(spec, *cellTally_, spec.ModelVariables, GetPsuCount());
  designCounts_->Collect();
}

double MmlCompositeMeansModel::GetTestDegreesOfFreedom(int i, int j) const {
  // Pair counts exist for cells only. With 6 cells, parameters 0 and 5 use their own pair count,
  // while a pair that includes parameter 6, the residual variance, falls back to the overall
  // degrees of freedom, as does a call made before CompleteCombination.
  if (designCounts_ == nullptr || cellCount_ <= 0 || i >= cellCount_ || j >= cellCount_) return GetDegreesOfFreedom();
  return static_cast<double>(designCounts_->GetPairDf(i, j));
}

std::string MmlCompositeMeansModel::PosteriorMeanName(int k) const {
  return k >= 0 && k < static_cast<int>(posteriorMeanNames_.size()) ? posteriorMeanNames_[static_cast<std::size_t>(k)] : std::string();
}
std::string MmlCompositeMeansModel::PosteriorVarianceName(int k) const {
  return k >= 0 && k < static_cast<int>(posteriorVarianceNames_.size()) ? posteriorVarianceNames_[static_cast<std::size_t>(k)] : std::string();
}
std::string MmlCompositeMeansModel::PosteriorErrorName(int k) const {
  return k >= 0 && k < static_cast<int>(posteriorSe2Names_.size()) ? posteriorSe2Names_[static_cast<std::size_t>(k)] : std::string();
}

// The model stays owned by this object, so the pointer is good only until FreeEstimation or the
// next InitEstimation. It is null when k is out of range or the component was not made.
const MmlMeansModel* MmlCompositeMeansModel::GetComponent(int k) const {
  return k >= 0 && k < static_cast<int>(components_.size()) ? components_[static_cast<std::size_t>(k)].get() : nullptr;
}

// --- Tables ----------------------------------------------------------------------------

std::string MmlCompositeMeansModel::CellDescription(int c) const {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  if (g == 0 || cellTally_ == nullptr || db == nullptr) return {};
  std::vector<double> key(static_cast<std::size_t>(g));
  cellTally_->GetCellKey(c, key.data());
  std::string text;
  for (int j = 0; j < g; ++j) {
    const int v = spec.ModelVariables[j];
    text += db->GetVariableDisplayName(v);
    text += "=";
    text += db->FormatValue(v, key[static_cast<std::size_t>(j)]);
    text += ", ";
  }
  return text;
}

std::string MmlCompositeMeansModel::NewParameterLabel(int i) {
  // Index cellCount_ is the residual variance, which has no cell key to describe.
  std::string text = i == cellCount_ ? std::string(texts::kMse) : CellDescription(i);
  if (text.size() > 254) text.resize(254);
  return text;
}

void MmlCompositeMeansModel::WriteCellLabels(Table& table, int row, int c) const {
  WriteCellKeyLabels(table, row, *GetModelSpec(), *cellTally_, c);
}

int MmlCompositeMeansModel::WriteResultFrame(Table& table, std::initializer_list<std::string_view> valueHeadings,
                                              int headingRow) {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  table.Reset();
  table.SetKind(5);
  // Without classification variables one label column is still kept, so the value columns start at
  // column 1 and not at 0.
  for (int j = 0; j < std::max(g, 1); ++j) table.GetColumn(j).SetKind(3);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  WriteRunReport(table, 1);
  const int row = headingRow;
  table.GetRow(row).SetKind(3);
  table.GetRow(row).GetCell(0)->SetText(texts::kCompositeResults);
  TableRow& header = table.GetRow(row + 1);
  header.SetKind(3);
  if (g == 0) header.GetCell(0)->SetText(texts::kNoHeading);
  for (int j = 0; j < g; ++j) header.GetCell(j)->SetText(db->GetVariableDisplayName(spec.ModelVariables[j]));
  // With 2 classification variables the labels take columns 0 and 1, the count column 2, and the
  // value headings start at column 3. WriteCellRow relies on the same layout through `first`.
  int column = std::max(g, 1);
  header.GetCell(column++)->SetText(spec.HasWeight() ? texts::kWeightedN : texts::kN);
  for (std::string_view heading : valueHeadings) header.GetCell(column++)->SetText(heading);
  // The title row and the header row follow each other, so the default headingRow of 3 puts the
  // first body row at 5.
  return row + 2;
}

double MmlCompositeMeansModel::ComposedStandardError(int a) const {
  Matrix v;
  GetVarianceMatrix(v);
  // The flag has to be checked, because a covariance that could not be formed may be stored as
  // zeros, which would read as a standard error of 0. The result is unscaled, so callers multiply
  // it by compositeScale_.
  if (!covarianceKnown_ || a < 0 || a >= v.GetRowCount()) return composite::kMissing;
  return std::sqrt(v.At(a, a));
}

void MmlCompositeMeansModel::WriteCellRow(Table& table, int row, int c, int first) const {
  WriteCellLabels(table, row, c);
  TableRow& line = table.GetRow(row);
  line.GetCell(first)->SetDouble(cellTally_->CellWeight(c));
  line.GetCell(first)->SetFormat(texts::kCountFormat);
  line.GetCell(first + 1)->SetDouble(ReportedEstimate(c));
  line.GetCell(first + 1)->SetEstimateIndex(true, c);
  const double se = ComposedStandardError(c);
  // Only the scale applies, because adding a location does not change a spread: with S = 10 an
  // error of 0.05 is shown as 0.5. An unknown error leaves the cell empty.
  if (composite::Known(se)) line.GetCell(first + 2)->SetDouble(compositeScale_ * se);
}

double MmlCompositeMeansModel::ReportedEstimate(int a) const {
  // With S = 50 and L = 250, a composite mean of 0.4 is reported as 270.
  return compositeScale_ * GetTheta().At(a, 0) + compositeLocation_;
}

Table& MmlCompositeMeansModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  int row = WriteResultFrame(table, {texts::kEstimate, texts::kStandardError});
  const int first = std::max(ClassificationCount(), 1);
  const Matrix& theta = GetTheta();
  // Before the estimates have been combined theta is too short, and the table is returned with its
  // headings only.
  if (cellTally_ == nullptr || theta.GetRowCount() < cellCount_ + 1) return table;
  const double s = compositeScale_;
  for (int c = 0; c < cellCount_; ++c, ++row) WriteCellRow(table, row, c, first);
  TableRow& last = table.GetRow(row);
  last.GetCell(0)->SetText(texts::kRootMse);
  // Fills the remaining label columns and the count column, for which the residual row has no
  // values.
  for (int j = 1; j <= first; ++j) last.GetCell(j)->SetText(texts::kEllipsis);
  const double residual = theta.At(cellCount_, 0);
  // The missing marker is an ordinary large number whose square root is finite, so it must be
  // caught before the root is taken. A variance of 0.25 with S = 50 is shown as 25.
  if (composite::Known(residual)) {
    last.GetCell(first + 1)->SetDouble(s * std::sqrt(residual));
    last.GetCell(first + 1)->SetEstimateIndex(true, cellCount_);
  }
  last.GetCell(first + 2)->SetText(texts::kNoTest);
  return table;
}

int MmlCompositeMeansModel::AppendComponentResults(int k, int) {
  Table& table = StatModel::GetResultTable();
  // A run that ended before its components were made (or while one failed) has none.
  MmlMeansModel* component =
      k < static_cast<int>(components_.size()) ? components_[static_cast<std::size_t>(k)].get() : nullptr;
  if (component == nullptr) return table.CountNonEmptyRows();
  // Works on a copy so that the component's own table keeps its estimate indexes. In the copy they
  // are cleared, because they count the component's parameters and would point at the wrong
  // composite parameters.
  Table copy(component->GetResultTable());
  for (int r = 0; r < copy.GetRowCount(); ++r) {
    TableRow& line = copy.GetRow(r);
    for (int c = 0; c < line.GetCellCount(); ++c)
      if (TableCell* cell = line.GetCellIfExists(c)) cell->SetEstimateIndex(false, 0);
  }
  table.Append(copy);
  return table.CountNonEmptyRows();
}

std::unique_ptr<ChartCellTable> MmlCompositeMeansModel::GetChartTable() {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  auto chart = std::make_unique<ChartCellTable>(g);
  if (cellTally_ == nullptr || db == nullptr) return chart;
  const ChartCategories categories(*chart, 0, spec, 0, g, cellTally_.get());
  chart->SetDependentLabel(texts::kChartLabel);
  chart->SetTitle(spec.RunTitle);
  chart->AllocateCells();
  const Matrix& theta = GetTheta();
  // At least one element is kept so that data() points at real storage when there are no
  // classification variables.
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  std::vector<int> indexes(static_cast<std::size_t>(std::max(g, 1)));
  for (int c = 0; c < cellCount_ && c < theta.GetRowCount(); ++c) {
    cellTally_->GetCellKey(c, key.data());
    categories.Locate(key.data(), indexes.data());
    const double se = ComposedStandardError(c);
    // The missing marker is passed on unscaled, because multiplying it by a scale above 1 would
    // overflow to infinity and it would no longer be recognised as missing.
    chart->SetCell(indexes.data(), g, compositeScale_ * theta.At(c, 0) + compositeLocation_,
                   composite::Known(se) ? compositeScale_ * se : composite::kMissing);
  }
  return chart;
}

}  // namespace qv
