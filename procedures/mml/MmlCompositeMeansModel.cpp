/*
 * Estimates group means for a weighted composite of several subtests. Run codes the classification
 * cells, fits a means model for each component and a correlation model for pairs of components,
 * and then Combine merges the pieces into one vector of cell means, a residual variance and a
 * covariance matrix. The component and correlation models work from the one cell tally built by
 * InitEstimation, so row k of the component estimates and the composite theta use the same cell
 * order. Theta and its covariance stay in working units; the result table, the tests and the chart
 * apply the composite scale and location when they read them. The free functions in front do the
 * text, table and estimate-stream layout.
 */
#include "procedures/mml/MmlCompositeMeansModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "data/database/AnalysisDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/mml/MmlCorrelationModel.h"
#include "procedures/mml/MmlMeansModel.h"

namespace qv {

namespace texts = mmlcomposite_texts;

namespace composite {

// Moves to the next (row, column) pair in a snake: even rows run right to the last column, odd
// rows run back left to the diagonal. Started from row, column and turn all 0 with n = 4, it gives
// (0,1) (0,2) (0,3) (1,3) (1,2) (1,1) (2,2) (2,3) and stops on reaching (3,3). Returns 99 while
// there is a pair to handle and -1 at the end.
int PairWalk::Next(int n, bool firstDone) {
  // With a single component there is no pair to step to, so the position stays put and the walk
  // lasts until the caller reports component 0 as done.
  if (n <= 1) return firstDone ? -1 : 99;
  if (row % 2 == 0) {
    if (column < n - 1) {
      ++column;
    } else {
      ++row;
      ++turn;
    }
  } else {
    // On an odd row, turn marks the diagonal: it grows together with row, so moving left stops at
    // column == turn and does not repeat pairs already met on earlier rows.
    if (column > turn) {
      --column;
    } else {
      ++column;
      ++row;
      ++turn;
    }
  }
  // The last diagonal position is the stop signal and is not handed out; by then the last
  // component has already been met in a pair.
  return (column < n - 1 || row < n - 1) ? 99 : -1;
}

// The views are copied into strings because %s needs a terminating null, which a string_view does
// not promise. All three arguments are passed even if the form uses fewer; printf ignores the
// surplus.
std::string FormatText(const char* form, std::string_view a, std::string_view b, std::string_view c) {
  const std::string sa(a), sb(b), sc(c);
  // A first pass with no buffer only measures. The buffer gets one extra character for the
  // terminator, which the final resize cuts off again; a negative result (a format error) ends as
  // an empty string.
  const int size = std::snprintf(nullptr, 0, form, sa.c_str(), sb.c_str(), sc.c_str());
  std::string out(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), form, sa.c_str(), sb.c_str(), sc.c_str());
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  return out;
}

std::string Caption(CEADDatabase* db, int testId, int subtestId) {
  if (db == nullptr) return {};
  return FormatText(texts::kCaption, db->GetTestName(testId), db->GetSubtestName(testId, subtestId));
}

// Splits a newline-separated warning text and hands the lines on one at a time, without their
// prefix and skipping empty ones. Lines that lack the prefix are passed on unchanged.
void CopyWarnings(qvBaseModel& to, const std::string& warnings) {
  std::size_t at = 0;
  while (at < warnings.size()) {
    std::size_t end = warnings.find('\n', at);
    // The last line may have no newline; taking the end of the text instead makes at = end + 1
    // pass the size and ends the loop.
    if (end == std::string::npos) end = warnings.size();
    std::string_view line(warnings.data() + at, end - at);
    if (line.substr(0, procedure_messages::kWarningPrefix.size()) == procedure_messages::kWarningPrefix)
      line.remove_prefix(procedure_messages::kWarningPrefix.size());
    if (!line.empty()) to.AddWarning(line);
    at = end + 1;
  }
}

// Fixed layout: title in row 0, heading in row 1, run report from row 2, captions in row 3 and the
// matrix from row 4. Values are written as they stand in r, so an entry that was not estimated
// shows its marker value.
void WriteCorrelationTable(StatModel& model, Table& table, std::string_view heading, const Matrix& r, int n,
                           const CaptionOf& caption) {
  table.Reset();
  table.SetKind(5);
  table.GetColumn(0).SetKind(3);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(model.GetTitle());
  table.GetRow(1).SetKind(1);
  table.GetRow(1).GetCell(0)->SetText(heading);
  model.WriteRunReport(table, 2);
  TableRow& header = table.GetRow(3);
  header.SetKind(3);
  header.GetCell(0)->SetText(texts::kCorrelationHeading);
  for (int k = 0; k < n; ++k) header.GetCell(k + 1)->SetText(caption(k));
  for (int j = 0; j < n && j < r.GetRowCount(); ++j) {
    TableRow& line = table.GetRow(4 + j);
    line.GetCell(0)->SetText(caption(j));
    for (int k = 0; k < n; ++k) line.GetCell(k + 1)->SetDouble(r.At(k, j));
  }
}

// Writes value and standard error pairs, first for the composite and then component by component.
// The order and the number of fields must agree with WriteMissingEstimates and
// WriteEstimatesTable, since nothing in the stream names a field. v needs one matrix for each row
// of b, though a matrix may be empty.
void WriteEstimates(std::ostream& out, const Matrix& theta, const Matrix* variance, const Matrix& b,
                    const std::vector<Matrix>& v) {
  const double missing = statmodel_messages::kMissingEstimate;
  // Also catches the NaN that sqrt gives for a negative variance, so such a standard error goes
  // out as the missing code instead of as text like "nan".
  auto put = [&out, missing](double x) {
    out << FormatDouble(statmodel_messages::kEstimateField, std::isfinite(x) && x != kMissing ? x : missing) << ' ';
  };
  const int p = theta.GetRowCount();
  for (int i = 0; i < p; ++i) {
    put(theta.At(i, 0));
    put(variance != nullptr && i < variance->GetRowCount() ? std::sqrt(variance->At(i, i)) : missing);
  }
  for (int k = 0; k < b.GetRowCount(); ++k) {
    const Matrix& vk = v[static_cast<std::size_t>(k)];
    for (int i = 0; i < p; ++i) {
      put(i < b.GetColumnCount() ? b.At(k, i) : missing);
      // A component that was not estimated still has an empty matrix here; the row check turns its
      // standard errors into missing values.
      put(i < vk.GetRowCount() ? std::sqrt(vk.At(i, i)) : missing);
    }
  }
}

void WriteMissingEstimates(std::ostream& out, int p, int n) {
  const std::string missing = FormatDouble(statmodel_messages::kEstimateField, statmodel_messages::kMissingEstimate);
  // Two fields for each of the p composite parameters and for each of the p parameters of n
  // components. With 3 cells (p = 4) and n = 2 that is 8 + 16 = 24 fields, as many as
  // WriteEstimates produces.
  for (int i = 0; i < 2 * p + 2 * n * p; ++i) out << missing << ' ';
}

// Writes only the labels, one row for each field of WriteEstimates and in the same order, starting
// at row 2. Changing the order in one of the two functions would put labels against the wrong
// numbers.
void WriteEstimatesTable(StatModel& model, Table& table, int p, int n, const CaptionOf& caption) {
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(model.GetTitle());
  table.GetRow(0).SetKind(3);
  model.WriteRunReport(table, 1);
  table.GetRow(1).SetKind(2);
  int row = 2;
  for (int i = 0; i < p; ++i) {
    const std::string name = model.GetParameterName(i);
    table.GetRow(row++).GetCell(0)->SetText(name);
    table.GetRow(row++).GetCell(0)->SetText(FormatText(statmodel_messages::kStdErrLabel, name));
  }
  for (int k = 0; k < n; ++k) {
    const std::string text = caption(k);
    for (int i = 0; i < p; ++i) {
      // The last parameter of a component is its residual term, which takes a fixed label; the
      // ones before it are cell means and take the cell's label.
      const std::string label = i == p - 1 ? std::string(texts::kRootMse) : model.GetParameterName(i);
      table.GetRow(row++).GetCell(0)->SetText(FormatText(texts::kComponentEstimate, text, label));
      table.GetRow(row++).GetCell(0)->SetText(FormatText(texts::kComponentStdErr, text, label));
    }
  }
}

}  // namespace composite

namespace {

// Puts k in place of the first "%d" only: "x%d" with k = 2 gives "x2". A base without the marker
// comes back unchanged, so it would not tell components apart.
std::string NumberedName(std::string_view base, int k) {
  std::string out(base);
  const std::size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(k));
  return out;
}

// A quantity that could not be formed (a correlation not estimated, a residual variance
// not positive) is the missing value; its table cell stays empty and the warnings say why.
bool Known(double x) { return std::isfinite(x) && x != composite::kMissing; }

}  // namespace

MmlCompositeMeansModel::MmlCompositeMeansModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors,
                                               RunStatusBlock* status)
    : StatModel(std::move(spec), status), computePosteriors_(computePosteriors) {
  // Starts as converged; during a run the component and correlation steps can only lower it to 0.
  SetConverged(1);
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kCorrelationsCommand, texts::kCorrelations);
  AddCommand(texts::kComponentResultsCommand, texts::kComponentResults);
}

MmlCompositeMeansModel::~MmlCompositeMeansModel() {
  try {
    DropPosteriorVariables();
  } catch (...) {
    // A destructor never throws; the variables are temporary anyway.
  }
}

void MmlCompositeMeansModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x95;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x0;
  launch.CutScores = 0x0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0x0;
  launch.ByList = 0x0;
  launch.ReplicateList = 0x0;
  launch.TooFewCasesChoice = 0x1;
}

// Sizes known before the data are read. InitEstimation replaces TermCount by the number of cells
// plus one once the categories are coded.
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

// Codes the cells, sizes the storage and composes the weights. Returns 0, -1 when the categories
// cannot be coded, or -2 when the weights give no usable scale; only the -2 path sets an abort
// message itself, and Run supplies one for the other.
std::int16_t MmlCompositeMeansModel::InitEstimation() {
  StatModel::InitEstimation();
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  componentCount_ = static_cast<int>(spec.Quadrecords.size());
  const int n = componentCount_;
  const int g = spec.ModelVariables.GetCount();
  cellTally_ = std::make_unique<Varcoder>(100, g);
  int cells = 0;
  if (db->CodeCategories(spec.ModelVariables, cells, *cellTally_, spec) != 0) return -1;
  cellCount_ = cellTally_->CellCount();
  CheckCategoryCounts(*cellTally_, true);
  // One mean per cell plus the residual variance, which takes the last index, cellCount_. The rest
  // of the class relies on that position.
  const int p = cellCount_ + 1;
  SetParameterCount(p);
  spec.TermCount = p;
  SetRecordCount(static_cast<std::int64_t>(cellTally_->TotalFrequency()));

  components_.clear();
  components_.resize(static_cast<std::size_t>(n));
  componentDone_.assign(static_cast<std::size_t>(n), 0);
  // The diagonal will hold each component's residual variance and the other entries the
  // correlations of pairs. Filling with the marker first means a pair whose estimation fails keeps
  // it.
  residualMatrix_ = Matrix(n, n);
  residualMatrix_.SetAll(composite::kNotEstimated);
  componentEstimates_ = Matrix(n, p);
  componentVariances_.assign(static_cast<std::size_t>(n), Matrix());

  std::vector<double> weights, scales, locations;
  for (const CQuadrecord& q : spec.Quadrecords) {
    // Scale 1 and location 0 are in place before the call, which receives both variables to fill
    // in.
    double s = 1.0, l = 0.0;
    spec.GetSubtestScale(q.GetTestId(), q.GetSubtestId(), s, l);
    weights.push_back(q.GetWeight());
    scales.push_back(s);
    locations.push_back(l);
  }
  const composite::CompositeWeights w = composite::ComposeWeights(weights, scales, locations);
  if (!w.usable) {
    SetAbortStatus(texts::kNoCompositeScale);
    return -2;
  }
  compositeWeights_ = w.c;
  compositeScale_ = w.scale;
  compositeLocation_ = w.location;
  // The name lists have entries only when posteriors are asked for. CreateComponentPosteriors
  // indexes them directly, so it must stay behind the same flag.
  const auto names = static_cast<std::size_t>(computePosteriors_ ? n : 0);
  posteriorMeanNames_.assign(names, std::string());
  posteriorVarianceNames_.assign(names, std::string());
  posteriorSe2Names_.assign(names, std::string());
  covarianceKnown_ = false;
  return 0;
}

// Returns the object to its state before a run. Run calls it first, so results of an earlier run
// are gone even if the new one fails early.
void MmlCompositeMeansModel::FreeEstimation() {
  walk_.Reset();
  DropPosteriorVariables();
  // The components were built with a raw pointer to the cell tally, so they are destroyed before
  // cellTally_ is reset further down.
  components_.clear();
  componentDone_.clear();
  designCounts_.reset();
  residualMatrix_ = Matrix();
  componentEstimates_ = Matrix();
  compositeWeights_.clear();
  componentVariances_.clear();
  compositeScale_ = 1.0;
  compositeLocation_ = 0.0;
  componentCount_ = 0;
  covarianceKnown_ = false;
  cellTally_.reset();
  cellCount_ = 0;
  StatModel::FreeEstimation();
}

std::int16_t MmlCompositeMeansModel::BeginIteration() {
  // The flag matters only for a single component; the empty check covers a call made before
  // InitEstimation has sized the list.
  const bool firstDone = !componentDone_.empty() && componentDone_[0] != 0;
  return static_cast<std::int16_t>(walk_.Next(componentCount_, firstDone));
}

std::int16_t MmlCompositeMeansModel::RobustVariance() {
  StatModel::RobustVariance();
  return 0;
}

// Drives the whole estimation and turns exceptions into a failed status. Components must be
// finished before their correlation, and all pairs before Combine. An early return can leave
// posterior variables in the database; the next FreeEstimation or the destructor drops them.
std::int16_t MmlCompositeMeansModel::Run() {
  MarkRunStarted();
  try {
    ModelSpec* spec = GetModelSpec();
    if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    CEADDatabase* db = spec->GetDatabase();
    FreeEstimation();
    SetConverged(1);
    // The fixed lists of the combination hold at most 20 components: refused up front.
    const auto n = spec->Quadrecords.size();
    if (n == 0) return Fail(2, texts::kNoComponents);
    if (n > static_cast<std::size_t>(composite::kMaxComponents)) return Fail(2, texts::kTooManyComponents);
    db->MarkValidRecords(*spec, false);
    if (TakeDatabaseError(db)) return Finish(2);
    if (InitEstimation() != 0) {
      // The general message is set only if neither the database nor InitEstimation has reported a
      // cause, so a more exact one is not overwritten.
      if (!TakeDatabaseError(db) && GetAbortCode() == 0) SetAbortStatus(mmlmeans_texts::kNoValidObservations);
      SetFailed(1);
      return Finish(2);
    }
    while (BeginIteration() == 99) {
      if (GetAbortCode() != 0) return Finish(2);
      const int i = walk_.row;
      const int j = walk_.column;
      // A correlation needs the cell means and residual variances of both components, so whichever
      // is still undone is fitted here. For the pair (0,1) component 1 is fitted first, then
      // component 0; at (0,2) only component 2 remains.
      for (int k : {j, i}) {
        if (componentDone_[static_cast<std::size_t>(k)] != 0) continue;
        const std::int16_t r = EstimateComponent(k);
        // A nonzero code has already gone through Finish inside the step, so it is passed on as it
        // is. The same holds for EstimateCorrelation below.
        if (r != 0) return r;
      }
      // Diagonal positions occur on the walk, and are the only ones with a single component; there
      // is nothing to correlate.
      if (i == j) continue;
      if (GetAbortCode() != 0) return Finish(2);
      SetStatus(texts::kRunningCorrelation, 0);
      const std::int16_t r = EstimateCorrelation(j, i);
      if (r != 0) return r;
    }
    if (GetAbortCode() != 0) return Finish(2);
    SetStatus(texts::kPreparingResults, 0);
    // The order matters: Combine needs the stored component results, and the design helper needs
    // the PSU count that the component fits have raised.
    Combine();
    BuildDesignHelper();
    BuildExtraResults();
    DropPosteriorVariables();
    SetStop(1);
    if (GetAbortCode() != 0) return Finish(2);
    return Finish(0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    // Limits the message to its first 255 characters.
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

// Copies the full specification and narrows it to subtest k. The new record takes over grid, test
// and subtest but not the composite weight, which enters only in Combine. Start values are cleared
// because they belong to the composite run.
std::unique_ptr<ModelSpec> MmlCompositeMeansModel::BuildComponentSpecification(int k) const {
  const ModelSpec& mine = *GetModelSpec();
  auto spec = std::make_unique<ModelSpec>(mine);
  CQuadrecord q;
  const CQuadrecord& from = mine.Quadrecords[static_cast<std::size_t>(k)];
  q.SetGrid(from.GetPoints(), from.GetMinimum(), from.GetRange());
  q.SetTestId(from.GetTestId());
  q.SetSubtestId(from.GetSubtestId());
  spec->Quadrecords.clear();
  spec->Quadrecords.push_back(q);
  spec->NoConstant = 1;
  spec->StartValues.clear();
  spec->StartValueGiven.clear();
  return spec;
}

// Builds the specification for one pair, with j as the first record and i as the second.
// MakeCorrelation passes variances and cell means in that same order, so the two must change
// together.
std::unique_ptr<ModelSpec> MmlCompositeMeansModel::BuildCorrelationSpecification(int j, int i) const {
  const ModelSpec& mine = *GetModelSpec();
  auto spec = std::make_unique<ModelSpec>(mine);
  spec->Quadrecords.clear();
  for (int k : {j, i}) {
    const CQuadrecord& from = mine.Quadrecords[static_cast<std::size_t>(k)];
    CQuadrecord q;
    q.SetGrid(from.GetPoints(), from.GetMinimum(), from.GetRange());
    q.SetTestId(from.GetTestId());
    q.SetSubtestId(from.GetSubtestId());
    spec->Quadrecords.push_back(q);
  }
  spec->NoConstant = 1;
  spec->ParameterCount = static_cast<std::int16_t>(mine.ModelVariables.GetCount());
  spec->MethodCode = 6;
  spec->StartValues.assign(1, 0.0);
  // One start value for the single correlation, flagged as not given by the user.
  spec->StartValueGiven.assign(1, 0);
  return spec;
}

std::string MmlCompositeMeansModel::ComponentCaption(int k) const {
  const ModelSpec& spec = *GetModelSpec();
  if (k < 0 || k >= static_cast<int>(spec.Quadrecords.size())) return {};
  const CQuadrecord& q = spec.Quadrecords[static_cast<std::size_t>(k)];
  return composite::Caption(spec.GetDatabase(), q.GetTestId(), q.GetSubtestId());
}

// The component gets this model's own status block, so an abort or message raised inside it is at
// once visible here. EstimateCorrelation does the opposite.
std::unique_ptr<MmlMeansModel> MmlCompositeMeansModel::MakeComponent(std::unique_ptr<ModelSpec> spec) {
  return std::make_unique<MmlMeansModel>(std::move(spec), cellTally_.get(), &GetStatusBlock());
}

// Copies what Combine needs out of the fitted component: residual variance to the diagonal,
// coefficients to row k and the covariance matrix. The component must have the same cells, because
// p is taken from the composite's matrix.
void MmlCompositeMeansModel::TakeComponentResults(int k, MmlMeansModel& component) {
  residualMatrix_.At(k, k) = component.GetSigma2();
  const int p = componentEstimates_.GetColumnCount();
  for (int a = 0; a < p; ++a) componentEstimates_.At(k, a) = component.GetCoefficient(a, 0);
  component.GetVarianceMatrix(componentVariances_[static_cast<std::size_t>(k)]);
}

// Fits component k and stores its results. Unlike a failed correlation, a failed component ends
// the run, with code 1; an abort gives 2.
std::int16_t MmlCompositeMeansModel::EstimateComponent(int k) {
  SetStatus(texts::kRunningRegression, 0);
  std::unique_ptr<MmlMeansModel> component = MakeComponent(BuildComponentSpecification(k));
  Trace(texts::kDependentTrace, ComponentCaption(k));
  const std::int16_t r = component->Run();
  if (component->IsFailed() || (r != 0 && GetAbortCode() == 0)) {
    // Its message is the shared status; the composite cannot be formed without it.
    SetFailed(1);
    return Finish(1);
  }
  if (GetAbortCode() != 0) return Finish(2);
  const std::string warnings = component->GetWarnings();
  if (!warnings.empty()) composite::CopyWarnings(*this, warnings);
  if (!component->IsConverged()) SetConverged(0);
  // The composite keeps the largest design degrees of freedom and PSU count found among its
  // components, not those of the last one fitted.
  SetDesignResults(std::max(GetDesignDf(), component->GetDesignDf()), std::max(GetPsuCount(), component->GetPsuCount()));
  TakeComponentResults(k, *component);
  if (computePosteriors_) {
    SetStatus(texts::kCalculatingPosteriors, 0);
    // Results are read before the move, which leaves the local pointer empty, and the move comes
    // before the posteriors, which are created through components_[k].
    components_[static_cast<std::size_t>(k)] = std::move(component);
    CreateComponentPosteriors(k);
    if (GetAbortCode() != 0) return Finish(2);
  } else {
    components_[static_cast<std::size_t>(k)] = std::move(component);
  }
  // Set last, so a component counts as done only when its results, and its posteriors if wanted,
  // are in place.
  componentDone_[static_cast<std::size_t>(k)] = 1;
  return 0;
}

// Creates three database variables for component k under names not yet in use. Needs
// components_[k] to be filled and the name lists to be sized.
void MmlCompositeMeansModel::CreateComponentPosteriors(int k) {
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  const auto at = static_cast<std::size_t>(k);
  const std::string mean = db->MakeUniqueVariableName(NumberedName(texts::kPosteriorMeanBase, k));
  const std::string variance = db->MakeUniqueVariableName(NumberedName(texts::kPosteriorVarianceBase, k));
  const std::string error = db->MakeUniqueVariableName(NumberedName(texts::kPosteriorErrorBase, k));
  const int rc = components_[at]->CreatePosteriorVariables(mean, variance, error, 'D', 1);
  // The names are stored before the return code is examined, so variables left behind by a failed
  // call are still found and dropped.
  posteriorMeanNames_[at] = mean;
  posteriorVarianceNames_[at] = variance;
  posteriorSe2Names_[at] = error;
  if (rc < 0) {
    SetFailed(1);
    SetAbortStatus(texts::kPosteriorsFailed);
  }
}

// Hands over only the cell means, leaving out the last estimate, which is the residual term. The
// residual variances go separately, from the diagonal of the matrix.
std::unique_ptr<MmlCorrelationModel> MmlCompositeMeansModel::MakeCorrelation(std::unique_ptr<ModelSpec> spec,
                                                                             int j, int i, RunStatusBlock* status) {
  const int cells = cellCount_;
  Matrix first(cells, 1), second(cells, 1);
  for (int a = 0; a < cells; ++a) {
    first.At(a, 0) = componentEstimates_.At(j, a);
    second.At(a, 0) = componentEstimates_.At(i, a);
  }
  return std::make_unique<MmlGroupCorrelationModel>(std::move(spec), residualMatrix_.At(j, j), residualMatrix_.At(i, i),
                                                    cellTally_.get(), first, second, status);
}

// Both halves are written so that the matrix stays symmetric and a reader may use either index
// order.
void MmlCompositeMeansModel::StoreCorrelation(int j, int i, double rho) {
  residualMatrix_.At(j, i) = rho;
  residualMatrix_.At(i, j) = rho;
}

std::int16_t MmlCompositeMeansModel::EstimateCorrelation(int j, int i) {
  // A status block of its own: a correlation that fails sets its abort flag, which on
  // the shared block would end the whole composite, and the composite goes on without it.
  RunStatusBlock own;
  std::unique_ptr<MmlCorrelationModel> correlation = MakeCorrelation(BuildCorrelationSpecification(j, i), j, i, &own);
  Trace(texts::kCorrelationTrace, ComponentCaption(j), ComponentCaption(i));
  // The check that follows looks at the shared block, so it reacts to an abort of the whole run
  // and not to a failure of this correlation, which is recorded in own.
  const std::int16_t r = correlation->Run();
  if (GetAbortCode() != 0) return Finish(2);
  const std::string warnings = correlation->GetWarnings();
  if (!warnings.empty()) composite::CopyWarnings(*this, warnings);
  if (!correlation->IsConverged()) SetConverged(0);
  std::string reason;
  if (r == 0 && !correlation->IsFailed()) {
    try {
      // Reading the correlation may throw; that is treated like a failed run, with the exception's
      // text as the reason in the warning.
      StoreCorrelation(j, i, correlation->GetCorrelation(0));
      return 0;
    } catch (const std::exception& e) {
      reason = e.what();
    }
  } else {
    own.TakeStatus(reason);
  }
  if (reason.empty()) reason = mmlcorrelation_texts::kNotEstimated;
  AddWarning(composite::FormatText(texts::kCorrelationFailed, ComponentCaption(j), ComponentCaption(i), reason));
  // Returns 0 after a failure as well, so the walk continues. The pair keeps its kNotEstimated
  // marker and Combine has to deal with it.
  return 0;
}

namespace {

// Presents the stored matrix to CombineCovariance. The two cell indexes are ignored because one
// correlation holds for all cells. Only k != l gives a correlation, since the diagonal holds
// variances. It keeps a reference, so the matrix must outlive it.
class MatrixCorrelations : public composite::CorrelationSource {
 public:
  explicit MatrixCorrelations(const Matrix& r) : r_(r) {}
  double Correlation(int k, int l, int, int) const override { return r_.At(k, l); }

 private:
  const Matrix& r_;
};

}  // namespace

// Forms theta and its covariance from the component results, in working units. Theta has the cell
// means first and the residual variance last.
void MmlCompositeMeansModel::Combine() {
  const int cells = cellCount_;
  const int p = cells + 1;
  Matrix& theta = Theta();
  Matrix& variance = Variance();
  theta.Resize(p, 1);
  variance.Resize(p, p);
  // The row and column of the residual variance stay zero, and so does everything if the
  // covariance cannot be formed. Zeros alone therefore do not mean a known variance;
  // covarianceKnown_ tells the two cases apart.
  variance.SetAll(0.0);
  const std::vector<double> means = composite::CombineEstimates(compositeWeights_, componentEstimates_, cells);
  for (int a = 0; a < cells; ++a) theta.At(a, 0) = means[static_cast<std::size_t>(a)];
  // Begins as missing, so that if no value is produced the tables leave the cell empty.
  double residual = composite::kMissing;
  const composite::Outcome outcome = composite::CompositeResidualVariance(compositeWeights_, residualMatrix_, residual);
  theta.At(cells, 0) = residual;
  if (outcome == composite::Outcome::kNotPositive) AddWarning(texts::kResidualNotPositive);
  Matrix covariance;
  covarianceKnown_ = composite::CombineCovariance(compositeWeights_, componentVariances_, cells,
                                                  MatrixCorrelations(residualMatrix_), covariance) ==
                     composite::Outcome::kOk;
  if (covarianceKnown_) {
    for (int a = 0; a < cells; ++a)
      for (int b = 0; b < cells; ++b) variance.At(a, b) = covariance.At(a, b);
  }
}

// Uses the PSU count collected from the components and the cell tally, so it has to run after the
// walk and before FreeEstimation.
void MmlCompositeMeansModel::BuildDesignHelper() {
  ModelSpec& spec = *GetModelSpec();
  designCounts_ = std::make_unique<CDesignHelper>(spec, *cellTally_, spec.ModelVariables, GetPsuCount());
  designCounts_->Collect();
}

double MmlCompositeMeansModel::GetTestDegreesOfFreedom(int i, int j) const {
  // The residual term (index cellCount_) has no pair of cells behind it, so it gets the model's
  // overall degrees of freedom, as does any request made before the design helper exists.
  if (designCounts_ == nullptr || cellCount_ <= 0 || i >= cellCount_ || j >= cellCount_) return GetDegreesOfFreedom();
  return static_cast<double>(designCounts_->GetPairDf(i, j));
}

// May be called repeatedly: it runs at the end of Run, from FreeEstimation and from the
// destructor. Names no longer in the database are skipped, and the lists are emptied even without
// a database, after which the name getters return empty strings.
void MmlCompositeMeansModel::DropPosteriorVariables() {
  const ModelSpec* spec = GetModelSpec();
  CEADDatabase* db = spec != nullptr ? spec->GetDatabase() : nullptr;
  for (auto* list : {&posteriorMeanNames_, &posteriorVarianceNames_, &posteriorSe2Names_}) {
    if (db != nullptr)
      for (const std::string& name : *list)
        if (!name.empty() && db->FindVariable(name) >= 0) db->DropVariable(name);
    list->clear();
  }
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

// Returns null for an index out of range or a component not yet fitted. The model keeps ownership,
// and the pointer becomes invalid with the next FreeEstimation, hence with the next Run.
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
  // Fills one value per classification variable, in the order of ModelVariables, which is why the
  // key has g entries.
  cellTally_->GetCellKey(c, key.data());
  std::string text;
  for (int j = 0; j < g; ++j) {
    const int v = spec.ModelVariables[j];
    text += db->GetVariableDisplayName(v);
    text += "=";
    text += db->FormatValue(v, key[static_cast<std::size_t>(j)]);
    // The separator follows the last variable too: two variables give text of the form "A=1, B=2,
    // ".
    text += ", ";
  }
  return text;
}

// Index cellCount_ is the residual term and gets a fixed label; lower indexes describe their cell.
// Long descriptions are cut to 254 characters.
std::string MmlCompositeMeansModel::NewParameterLabel(int i) {
  std::string text = i == cellCount_ ? std::string(texts::kMse) : CellDescription(i);
  if (text.size() > 254) text.resize(254);
  return text;
}

void MmlCompositeMeansModel::WriteCellLabels(Table& table, int row, int c) const {
  WriteCellKeyLabels(table, row, *GetModelSpec(), *cellTally_, c);
}

// Writes everything above the data and returns the first free data row, headingRow + 2. Columns
// are the classification variables, then N, then the value headings: with two variables, N is
// column 2 and the first value column 3. Without variables one label column is still kept.
int MmlCompositeMeansModel::WriteResultFrame(Table& table, std::initializer_list<std::string_view> valueHeadings,
                                              int headingRow) {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  table.Reset();
  table.SetKind(5);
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
  int column = std::max(g, 1);
  header.GetCell(column++)->SetText(spec.WeightVariable >= 0 ? texts::kWeightedN : texts::kN);
  for (std::string_view heading : valueHeadings) header.GetCell(column++)->SetText(heading);
  return row + 2;
}

// Standard error in working units; callers multiply by the composite scale. Returns the missing
// value when the covariance was not formed, instead of the zero that the matrix would give.
double MmlCompositeMeansModel::ComposedStandardError(int a) const {
  Matrix v;
  GetVarianceMatrix(v);
  if (!covarianceKnown_ || a < 0 || a >= v.GetRowCount()) return composite::kMissing;
  return std::sqrt(v.At(a, a));
}

Table& MmlCompositeMeansModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  int row = WriteResultFrame(table, {texts::kEstimate, texts::kStandardError});
  // Index of the N column; must match the column count used in WriteResultFrame, including the
  // minimum of one label column.
  const int first = std::max(ClassificationCount(), 1);
  const Matrix& theta = GetTheta();
  // Without a finished estimation the caller gets just the frame, with headings and no data rows.
  if (cellTally_ == nullptr || theta.GetRowCount() < cellCount_ + 1) return table;
  const double s = compositeScale_;
  for (int c = 0; c < cellCount_; ++c, ++row) {
    WriteCellLabels(table, row, c);
    TableRow& line = table.GetRow(row);
    line.GetCell(first)->SetDouble(cellTally_->CellWeight(c));
    line.GetCell(first)->SetFormat(texts::kCountFormat);
    // Converts to the reporting scale. With scale 50 and location 250, a working mean of 0.2
    // becomes 260 and a standard error of 0.04 becomes 2; the location shifts the mean but does
    // not affect the error.
    line.GetCell(first + 1)->SetDouble(s * theta.At(c, 0) + compositeLocation_);
    // Ties the cell to parameter c, the same index that the tests use to read theta and the
    // covariance.
    line.GetCell(first + 1)->SetEstimateIndex(true, c);
    const double se = ComposedStandardError(c);
    if (Known(se)) line.GetCell(first + 2)->SetDouble(s * se);
  }
  TableRow& last = table.GetRow(row);
  last.GetCell(0)->SetText(texts::kRootMse);
  for (int j = 1; j <= first; ++j) last.GetCell(j)->SetText(texts::kEllipsis);
  const double residual = theta.At(cellCount_, 0);
  if (Known(residual)) {
    // Theta holds a variance, so the root is taken before scaling: 0.64 with scale 50 gives 50 *
    // 0.8 = 40.
    last.GetCell(first + 1)->SetDouble(s * std::sqrt(residual));
    last.GetCell(first + 1)->SetEstimateIndex(true, cellCount_);
  }
  last.GetCell(first + 2)->SetText(texts::kNoTest);
  return table;
}

Table& MmlCompositeMeansModel::BuildCorrelationTable() {
  // The qualified call fetches the base class table; the plain name would run this class's
  // override and fill in the means first.
  Table& table = StatModel::GetResultTable();
  composite::WriteCorrelationTable(*this, table, texts::kCorrelationTitle, residualMatrix_, componentCount_,
                                 [this](int k) { return ComponentCaption(k); });
  return table;
}

// Adds the result table of component k below what is already there and returns the new count of
// filled rows. The row argument is ignored, as Append finds the place itself. A component that was
// not fitted adds nothing.
int MmlCompositeMeansModel::AppendComponentResults(int k, int) {
  Table& table = StatModel::GetResultTable();
  MmlMeansModel* component = components_[static_cast<std::size_t>(k)].get();
  if (component == nullptr) return table.CountNonEmptyRows();
  Table copy(component->GetResultTable());
  for (int r = 0; r < copy.GetRowCount(); ++r) {
    TableRow& line = copy.GetRow(r);
    // The estimate marks refer to the component's own parameters. Left in place, they would point
    // at composite parameters with the same index, so they are cleared on the copy.
    for (int c = 0; c < line.GetCellCount(); ++c)
      if (TableCell* cell = line.GetCellIfExists(c)) cell->SetEstimateIndex(false, 0);
  }
  table.Append(copy);
  return table.CountNonEmptyRows();
}

// Builds the correlation table and the component results here and leaves other commands to the
// base class.
Table& MmlCompositeMeansModel::GetCommandResult(int id) {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  if (id == texts::kCorrelationsCommand) return BuildCorrelationTable();
  if (id == texts::kComponentResultsCommand) {
    table.SetKind(5);
    table.GetRow(0).SetKind(1);
    table.GetRow(0).GetCell(0)->SetText(GetTitle());
    WriteRunReport(table, 1);
    table.GetRow(2).SetKind(3);
    table.GetRow(2).GetCell(0)->SetText(texts::kComponentResults);
    int row = 3;
    for (int k = 0; k < componentCount_; ++k) row = AppendComponentResults(k, row);
    return table;
  }
  return StatModel::GetCommandResult(id);
}

// Tests one composite mean against a given value with its own standard error, on the reporting
// scale. record.firstIndex must be set beforehand.
void MmlCompositeMeansModel::TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf,
                                              int kind) {
  Matrix v;
  GetVarianceMatrix(v);
  const int a = record.firstIndex;
  const double s = compositeScale_;
  const double estimate = s * GetTheta().At(a, 0) + compositeLocation_;
  record.firstValue = estimate;
  record.secondValue = value;
  record.kind = kind;
  record.difference = estimate - value;
  // Treats the two as independent and adds their variances. With scale 50, a working variance of
  // 0.0016 gives 2500 * 0.0016 = 4; a value error of 1.5 adds 2.25, and the root of 6.25 is 2.5.
  record.standardError = std::sqrt(s * s * v.At(a, a) + valueStdErr * valueStdErr);
  // The value's own degrees of freedom count only for kind 0; for other kinds the composite's
  // stand alone.
  record.degreesOfFreedom = GetTestDegreesOfFreedom(a, a) + (kind == 0 ? valueDf : 0.0);
  record.statistic = record.difference / record.standardError;
  record.SetParameterName(1, NewParameterLabel(a));
  // Comes last because it works from the record, whose statistic and degrees of freedom must be
  // filled in by then.
  record.PValue();
}

// Tests two composite means against each other. Both come from the same fit, so their covariance
// enters the standard error, and the location cancels in the difference.
void MmlCompositeMeansModel::TestDifference(TestStatistic& record) {
  Matrix v;
  GetVarianceMatrix(v);
  const int a = record.firstIndex;
  const int b = record.secondIndex;
  const double s = compositeScale_;
  const Matrix& theta = GetTheta();
  record.firstValue = s * theta.At(a, 0) + compositeLocation_;
  record.secondValue = s * theta.At(b, 0) + compositeLocation_;
  record.difference = record.firstValue - record.secondValue;
  // With scale 50, variances of 0.001 each and covariance 0.0002, this is 2500 * 0.002 - 2 * 2500
  // * 0.0002 = 5 - 1 = 4, so the standard error is 2.
  record.standardError = std::sqrt(s * s * (v.At(a, a) + v.At(b, b)) - 2.0 * s * s * v.At(a, b));
  record.degreesOfFreedom = GetTestDegreesOfFreedom(a, b);
  record.statistic = record.difference / record.standardError;
  record.pValue = 2.0 * TailT(record.statistic, record.degreesOfFreedom);
  record.SetParameterName(1, NewParameterLabel(a));
  record.SetParameterName(2, NewParameterLabel(b));
}

void MmlCompositeMeansModel::WriteEstimates(std::ostream& out) {
  // A null variance makes the composite's standard errors go out as missing, where the zero matrix
  // would pass as exact estimates. Values are written in working units, without scale and
  // location.
  composite::WriteEstimates(out, GetTheta(), covarianceKnown_ ? &Variance() : nullptr, componentEstimates_,
                          componentVariances_);
}

void MmlCompositeMeansModel::WriteMissingEstimates(std::ostream& out) {
  composite::WriteMissingEstimates(out, GetParameterCount(), componentCount_);
}

Table& MmlCompositeMeansModel::BuildEstimatesTable() {
  Table& table = StatModel::GetResultTable();
  composite::WriteEstimatesTable(*this, table, GetParameterCount(), componentCount_,
                               [this](int k) { return ComponentCaption(k); });
  return table;
}

// Builds one dimension per classification variable and one chart cell per coded cell, on the
// reporting scale. Without a tally or database the chart comes back with its dimensions unfilled.
std::unique_ptr<ChartCellTable> MmlCompositeMeansModel::GetChartTable() {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  auto chart = std::make_unique<ChartCellTable>(g);
  if (cellTally_ == nullptr || db == nullptr) return chart;
  std::vector<std::vector<double>> values(static_cast<std::size_t>(g));
  for (int j = 0; j < g; ++j) {
    const int v = spec.ModelVariables[j];
    ChartDimension& dimension = chart->GetDimension(j);
    dimension.SetName(db->GetVariableDisplayName(v));
    cellTally_->GetDistinctValues(j, values[static_cast<std::size_t>(j)]);
    const auto& list = values[static_cast<std::size_t>(j)];
    dimension.SetCategoryCount(static_cast<int>(list.size()));
    for (std::size_t k = 0; k < list.size(); ++k) dimension.SetCategoryLabel(static_cast<int>(k), db->FormatValue(v, list[k]));
  }
  chart->SetDependentLabel(texts::kChartLabel);
  chart->SetTitle(spec.RunTitle);
  // The dimensions and their category counts have to be set before the cells are allocated.
  chart->AllocateCells();
  const Matrix& theta = GetTheta();
  // At least one element, so that data() points to real storage even when there are no
  // classification variables.
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  std::vector<int> indexes(static_cast<std::size_t>(std::max(g, 1)));
  for (int c = 0; c < cellCount_ && c < theta.GetRowCount(); ++c) {
    cellTally_->GetCellKey(c, key.data());
    for (int j = 0; j < g; ++j) {
      const auto& list = values[static_cast<std::size_t>(j)];
      // Turns the cell's value into its position among the distinct values: 4 in the list 1, 2, 4
      // gives index 2. The exact comparison of doubles relies on key and list coming from the same
      // tally.
      const auto at = std::find(list.begin(), list.end(), key[static_cast<std::size_t>(j)]);
      indexes[static_cast<std::size_t>(j)] = static_cast<int>(at - list.begin());
    }
    const double se = ComposedStandardError(c);
    chart->SetCell(indexes.data(), g, compositeScale_ * theta.At(c, 0) + compositeLocation_,
                   Known(se) ? compositeScale_ * se : composite::kMissing);
  }
  return chart;
}

}  // namespace qv
