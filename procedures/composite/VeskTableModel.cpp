/*
 * Estimates, for each cell of the classification variables, the proportion of the population above
 * each cut point, on top of the base class's composite regression. InitEstimation moves the cut
 * points to the internal scale; BuildExtraResults then writes the composite posterior for each
 * record, turns it into proportions with variances, and averages these within cells by an inner
 * descriptive run. The specification holds converted cut points from InitEstimation until
 * RestoreCutPoints, and cutsInternal_ tells which scale is in force. Per-record results live in
 * temporary database variables, which must be dropped or kept before the model goes away.
 */
#include "procedures/composite/VeskTableModel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/store/Variable.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/composite/CutTableAlgebra.h"
#include "procedures/design/RobustDescriptivesModel.h"

namespace qv {

namespace texts = vesk_texts;

namespace vesk {

// Both non-finite numbers and the composite missing marker count as unknown; the marker is an
// ordinary finite number, so a finiteness test alone would let it through.
bool Known(double x) { return std::isfinite(x) && x != composite::kMissing; }

// A negative variance gives the missing marker instead of the NaN a square root would return.
double StandardErrorOf(double variance) {
  return Known(variance) && variance >= 0.0 ? std::sqrt(variance) : composite::kMissing;
}

// Unknown values are written as the estimate file's own placeholder, not as the marker used in the
// matrices. The trailing blank separates one value from the next.
void PutValue(std::ostream& out, double x) {
  const bool known = std::isfinite(x) && x != composite::kMissing;
  out << FormatDouble(statmodel_messages::kEstimateField, known ? x : statmodel_messages::kMissingEstimate) << ' ';
}

std::string FormatCut(const char* form, double cut) { return FormatDouble(form, cut); }

}  // namespace vesk

using vesk::Known;
using vesk::StandardErrorOf;

// Derived procedures pass through here first and then write their own code and names over these.
// The options, by contrast, are set up once and are addressed by index from then on.
VeskTableModel::VeskTableModel(std::unique_ptr<ModelSpec> spec)
    : MmlCompositeMeansSepVarModel(std::move(spec), true) {
  AddCommand(texts::kPosteriorsCommand, texts::kPosteriors);
  AddCommand(texts::kRegressionResultsCommand, texts::kRegressionResults);
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
    // A copied or saved specification keeps the options it was given.
    if (s->GetOptionCount() < 4) {
      s->SetOptionCount(4);
      s->SetYesNoOption(texts::kKeepOption, false, texts::kKeepLabel);
      s->SetTextOption(texts::kRootOption, texts::kRootDefault, texts::kRootLabel);
      s->SetIntOption(texts::kMaxAcrossOption, texts::kMaxAcrossDefault, texts::kMaxAcrossLabel,
                      texts::kMaxAcrossMinimum, texts::kMaxAcrossMaximum);
      s->SetYesNoOption(texts::kVariancePartsOption, false, texts::kVariancePartsLabel);
    }
  }
}

// Virtual calls in a destructor stop at this class, so a derived class has to release its own
// variables in its own destructor. Running after FreeEstimation does no harm, because the variable
// lists are empty by then.
VeskTableModel::~VeskTableModel() {
  try {
    DropPosteriorVariables();
    DropPosteriorTemporaries();
  } catch (...) {
    // A destructor never throws; the variables are temporary anyway.
  }
}

// Derived procedures can call this and then replace single fields, as TirnTableSummaryModel does
// with ByList and the captions.
void VeskTableModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x95;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x0;
  launch.CutScores = 0x1;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0x0;
  launch.ByList = 0x0;
  launch.ReplicateList = 0x0;
  launch.TooFewCasesChoice = 0x1;
}

// Terms and parameters follow the number of classification variables, with one parameter more than
// there are terms: two variables give 2 terms and 3 parameters.
void VeskTableModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  const int g = spec.ModelVariables.GetCount();
  spec.TypeCode = texts::kTypeCode;
  spec.NoConstant = 1;
  spec.TermCount = g;
  spec.ParameterCount = static_cast<std::int16_t>(g + 1);
}

// Once a run has taken its copy, that copy decides the count, so the tables of a finished run keep
// their shape even if the specification's cut points change afterwards. Before that, the
// specification's own list is counted.
int VeskTableModel::CutCount() const {
  if (cutsInternal_ || !reportingCuts_.empty()) return static_cast<int>(reportingCuts_.size());
  const ModelSpec* spec = GetModelSpec();
  return spec != nullptr ? static_cast<int>(spec->CutPoints.size()) : 0;
}

// Returns a cut point on the scale it was entered in. The specification is consulted just while it
// holds entered values, so a converted one cannot end up in a heading; an index out of range gives
// the missing marker.
double VeskTableModel::ReportingCut(int k) const {
  if (k >= 0 && k < static_cast<int>(reportingCuts_.size())) return reportingCuts_[static_cast<std::size_t>(k)];
  const ModelSpec* spec = GetModelSpec();
  if (spec != nullptr && k >= 0 && k < static_cast<int>(spec->CutPoints.size()) && !cutsInternal_)
    return spec->CutPoints[static_cast<std::size_t>(k)];
  return composite::kMissing;
}

std::int16_t VeskTableModel::InitEstimation() {
  ModelSpec& spec = *GetModelSpec();
  // The test is skipped while the specification holds converted values, since a list was accepted
  // when they were made.
  if (!cutsInternal_ && spec.CutPoints.empty()) {
    SetAbortStatus(texts::kNoCutScores);
    return -2;
  }
  // The base initialisation has to succeed first: the transform and the cell count used below are
  // read after it.
  const std::int16_t rc = MmlCompositeMeansSepVarModel::InitEstimation();
  if (rc != 0) return rc;
  double a = 1.0, b = 0.0;
  GetCompositeTransform(a, b);
  // The entered values are kept, so that putting them back gives them exactly, however
  // many runs convert them.
  if (!cutsInternal_) reportingCuts_ = spec.CutPoints;
  internalCuts_.clear();
  // Undoes the reporting transform c = a * x + b. With a = 50 and b = 250, an entered cut point of
  // 300 becomes (300 - 250) / 50 = 1. Starting from the entered values means that a second
  // initialisation does not convert twice.
  for (double c : reportingCuts_) internalCuts_.push_back((c - b) / a);
  spec.CutPoints = internalCuts_;
  cutsInternal_ = true;
  const int k = static_cast<int>(internalCuts_.size());
  cutProportions_ = Matrix(cellCount_, k);
  cutVariances_ = Matrix(cellCount_, k);
  return 0;
}

// Does nothing when the entered values are already in place, so it can be called on any path. The
// copy in reportingCuts_ stays, because labels and headings still read it.
void VeskTableModel::RestoreCutPoints() {
  if (!cutsInternal_) return;
  if (ModelSpec* spec = GetModelSpec()) spec->CutPoints = reportingCuts_;
  cutsInternal_ = false;
}

// The call to DropPosteriorVariables is virtual, so a derived class's variables are released too.
// Variables go before the base class frees its state.
void VeskTableModel::FreeEstimation() {
  DropPosteriorVariables();
  cutProportions_ = Matrix();
  cutVariances_ = Matrix();
  DropPosteriorTemporaries();
  MmlCompositeMeansSepVarModel::FreeEstimation();
}

// Negative entries stand for variables that were not found and are passed over. The list is
// cleared even without a database, which makes a repeated call harmless.
void VeskTableModel::DropPosteriorTemporaries() {
  const ModelSpec* spec = GetModelSpec();
  CEADDatabase* db = spec != nullptr ? spec->GetDatabase() : nullptr;
  if (db != nullptr)
    for (int v : posteriorVariables_)
      if (v >= 0) db->DropVariableAt(v);
  posteriorVariables_.clear();
}

// Ends the life of a set of value and variance variables: they are either dropped or, with the
// keep option, renamed and labelled for the user. The label callback receives the position in the
// list and runs for kept pairs only.
void VeskTableModel::ReleasePairVariables(std::vector<int>& values, std::vector<int>& variances,
                                          const std::function<std::string(int)>& label) {
  ModelSpec* spec = GetModelSpec();
  CEADDatabase* db = spec != nullptr ? spec->GetDatabase() : nullptr;
  if (db != nullptr && !values.empty()) {
    bool keep = false;
    std::string root(texts::kRootDefault);
    // A specification with too few options to hold the root falls back to dropping the variables.
    if (spec->GetOptionCount() > texts::kRootOption) {
      keep = spec->GetOption(texts::kKeepOption).GetBool();
      root = spec->GetOption(texts::kRootOption).GetText();
    }
    // The root is shortened before the suffix goes on, so a long root cannot push the suffix out
    // of the name.
    if (root.size() > texts::kRootLength) root.resize(texts::kRootLength);
    for (std::size_t k = 0; k < values.size(); ++k) {
      // The variance list can be one shorter than the value list when CreatePairVariables failed
      // halfway; -1 marks the absent partner.
      const int pair[2] = {values[k], k < variances.size() ? variances[k] : -1};
      if (!keep) {
        for (int v : pair)
          if (v >= 0) db->DropVariableAt(v);
        continue;
      }
      const std::string text = label(static_cast<int>(k));
      const std::string suffixes[2] = {std::string(texts::kKeptValueSuffix), std::string(texts::kKeptVarianceSuffix)};
      const std::string labels[2] = {text, text + std::string(texts::kKeptVarianceLabelSuffix)};
      for (int i = 0; i < 2; ++i) {
        if (pair[i] < 0) continue;
        // Root and suffix are the same for each position, so the unique-name step is what tells
        // the kept variables of different cut points apart.
        db->RenameVariable(pair[i], db->MakeUniqueVariableName(root + suffixes[i]));
        if (CVariable* variable = db->GetVariable(pair[i])) {
          variable->SetKind(0);
          variable->SetLabel(labels[i]);
        }
      }
    }
  }
  // Cleared for kept variables as well: once forgotten here, they are out of reach of a later call
  // or the destructor, which would otherwise drop or rename them.
  values.clear();
  variances.clear();
}

// Runs at the end of an estimation and again from the destructor. Labels use ReportingCut, so kept
// variables show the cut points as entered and not the converted ones.
void VeskTableModel::DropPosteriorVariables() {
  RestoreCutPoints();
  ReleasePairVariables(cutProportionVariables_, cutVarianceVariables_, [this](int k) {
    return vesk::FormatCut(texts::kKeptAboveLabel, ReportingCut(k));
  });
  MmlCompositeMeansSepVarModel::DropPosteriorVariables();
}

// --- The computation -------------------------------------------------------------------

bool VeskTableModel::EnsurePosteriorVariables(std::string_view meanBase, std::string_view varianceBase,
                                              std::string_view se2Base) {
  // A complete set from an earlier call is reused; anything less is dropped and made anew.
  if (posteriorVariables_.size() >= 3) return true;
  DropPosteriorTemporaries();
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  const std::string mean = db->MakeUniqueVariableName(meanBase);
  const std::string variance = db->MakeUniqueVariableName(varianceBase);
  const std::string se2 = db->MakeUniqueVariableName(se2Base);
  // On failure a more specific status already set is left alone, and any of the three variables
  // that did get created is dropped by name, so no partial set remains.
  if (CombineComponents(mean, "", 'D', 1, se2, variance) != 0) {
    // CombineComponents leaves the database's text as the status when there is one.
    if (GetAbortCode() == 0) SetAbortStatus(texts::kPosteriorNotWritten);
    SetFailed(1);
    for (const std::string* name : {&mean, &variance, &se2})
      if (db->FindVariable(*name) >= 0) db->DropVariable(*name);
    return false;
  }
  // The order mean, variance, se2 matters: FillRecordValues and PosteriorsTable pick the variables
  // by position.
  for (const std::string* name : {&mean, &variance, &se2}) posteriorVariables_.push_back(db->FindVariable(*name));
  return true;
}

// On success values[k] and variances[k] belong together for each k below count. After a failure
// the lists still hold what was created, and nothing is dropped here; ReleasePairVariables takes
// care of that later.
bool VeskTableModel::CreatePairVariables(std::string_view valueBase, std::string_view varianceBase, int count,
                                         std::vector<int>& values, std::vector<int>& variances) {
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  values.clear();
  variances.clear();
  for (int k = 0; k < count; ++k) {
    const int a = db->AddNewVariable(db->MakeUniqueVariableName(valueBase), texts::kCutLabel, 'D', 1, true);
    if (a >= 0) values.push_back(a);
    const int b = a >= 0 ? db->AddNewVariable(db->MakeUniqueVariableName(varianceBase), texts::kCutLabel, 'D', 1, true)
                         : -1;
    if (b >= 0) variances.push_back(b);
    if (a < 0 || b < 0) {
      // The database's own error text has precedence; the general message is used when it reports
      // none.
      if (!TakeDatabaseError(db)) SetAbortStatus(texts::kPosteriorNotWritten);
      SetFailed(1);
      return false;
    }
  }
  return true;
}

// Rebuilds the record marks from the first record on. BuildExtraResults does this before
// FillRecordValues, which relies on the filter marks. A false return means that the caller must
// stop.
bool VeskTableModel::MarkRecordsAgain() {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  db->Rewind();
  db->MarkValidRecords(spec, true);
  if (TakeDatabaseError(db)) return false;
  if (GetAbortCode() != 0) {
    SetRunState(1);
    return false;
  }
  return true;
}

// Needs the three posterior variables in place. Applies the rule to each record that passes the
// filter and has all three posterior values known; other records are left unwritten.
void VeskTableModel::FillRecordValues(const std::vector<int>& values, const std::vector<int>& variances,
                                      const RecordRule& rule) {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const std::size_t n = values.size();
  // These buffers are reused from record to record, so a rule must set all n entries of both, or
  // values of an earlier record would be stored again.
  std::vector<double> p(n), q(n);
  const BitVector* selected = spec.HasFilterMarks() ? &spec.FilterMarks : nullptr;
  const int mean = posteriorVariables_[0], variance = posteriorVariables_[1], se2 = posteriorVariables_[2];
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    if (selected != nullptr && (static_cast<std::size_t>(r) >= selected->GetSize() ||
                                !selected->Test(static_cast<std::size_t>(r))))
      continue;
    const double m = db->GetValue(r, mean);
    const double v = db->GetValue(r, variance);
    const double s2 = db->GetValue(r, se2);
    if (!Known(m) || !Known(v) || !Known(s2)) continue;
    rule(m, v, s2, p.data(), q.data());
    for (std::size_t k = 0; k < n; ++k) {
      db->SetValue(r, values[k], p[k]);
      db->SetValue(r, variances[k], q[k]);
    }
  }
}

// Copies the selection, design variables and weight so that the inner run covers the same
// population. Model variables, cut points and options are not carried over; the caller adds the
// variables it needs. The database is shared, which gives the inner run access to the temporary
// variables.
std::unique_ptr<ModelSpec> VeskTableModel::NewDesignSpecification() const {
  const ModelSpec& mine = *GetModelSpec();
  auto inner = std::make_unique<ModelSpec>(mine.GetDatabase());
  inner->SelectionText = mine.SelectionText;
  inner->StrataVariable = mine.StrataVariable;
  inner->ClusterVariable = mine.ClusterVariable;
  inner->WeightVariable = mine.WeightVariable;
  inner->DesignFlags = mine.DesignFlags;
  inner->TooFewCasesAction = mine.TooFewCasesAction;
  return inner;
}

// One inner run yields both variance parts: the design-based variance of a value's mean is the
// sampling part, and the mean of the per-record variances is the measurement part. False means
// that the matrices were not filled.
bool VeskTableModel::AverageInCells(const std::vector<int>& values, const std::vector<int>& variances,
                                    RunStatusBlock* status, Matrix& means, Matrix& sampling, Matrix& measurement) {
  const ModelSpec& mine = *GetModelSpec();
  CEADDatabase* db = mine.GetDatabase();
  auto inner = NewDesignSpecification();
  const int n = static_cast<int>(values.size());
  // Values and variances alternate, followed by the classification variables. With 2 values and 1
  // classification variable the list is value 0, variance 0, value 1, variance 1, classifier, and
  // DependentCount is 4.
  for (int k = 0; k < n; ++k) {
    inner->ModelVariables.Add(values[static_cast<std::size_t>(k)]);
    inner->ModelVariables.Add(variances[static_cast<std::size_t>(k)]);
  }
  const int g = mine.ModelVariables.GetCount();
  for (int j = 0; j < g; ++j) inner->ModelVariables.Add(mine.ModelVariables[j]);
  inner->DependentCount = 2 * n;
  if (TakeDatabaseError(db)) return false;
  if (GetAbortCode() != 0) return false;

  auto model = std::make_unique<RobustDescriptivesModel>(std::move(inner), status);
  const std::int16_t r = model->Run();
  if (model->IsFailed() || r != 0) {
    std::string reason;
    // The reason is fetched just when the inner run had a separate status block; with a shared one
    // the text is already in this run's status. An abort text that is present is not overwritten.
    if (status != &GetStatusBlock()) model->TakeStatus(reason);
    if (GetAbortCode() == 0) SetAbortStatus(reason.empty() ? std::string(texts::kGroupAveragesFailed) : reason);
    SetFailed(1);
    return false;
  }
  Matrix estimates, variance;
  model->GetEstimates(estimates);
  model->GetVarianceMatrix(variance);
  means = Matrix(cellCount_, n);
  sampling = Matrix(cellCount_, n);
  measurement = Matrix(cellCount_, n);
  // Cells that the inner run does not report keep the missing marker.
  means.SetAll(composite::kMissing);
  sampling.SetAll(composite::kMissing);
  measurement.SetAll(composite::kMissing);
  // The inner run forms its groups from the records it reads; its groups are found in
  // the composite's tally by their values, never by position.
  const int groups = model->GetGroupCount();
  for (int a = 0; a < groups; ++a) {
    int c = 0;
    if (g > 0) {
      const double* key = model->GetGroupKey(a);
      c = key != nullptr ? cellTally_->FindCell(key) : -1;
    }
    if (c < 0 || c >= cellCount_) continue;
    for (int k = 0; k < n; ++k) {
      // Each inner group takes up 2n estimates. With n = 2, group 1 and k = 1, e is 4 + 2 = 6: the
      // mean is estimate 6, its sampling variance the diagonal entry 6, and the measurement part
      // estimate 7.
      const int e = a * 2 * n + 2 * k;
      if (e + 1 >= estimates.GetRowCount()) continue;
      means.At(c, k) = estimates.At(e, 0);
      if (e < variance.GetRowCount()) sampling.At(c, k) = variance.At(e, e);
      measurement.At(c, k) = estimates.At(e + 1, 0);
    }
  }
  return true;
}

// The steps depend on one another: the posterior first, then variables to hold the proportions,
// fresh marks, the per-record values and at last the cell averages. An early return leaves created
// variables to the drop methods.
void VeskTableModel::BuildExtraResults() {
  if (!EnsurePosteriorVariables(texts::kMeanBase, texts::kVarianceBase, texts::kSe2Base)) return;
  const int k = static_cast<int>(internalCuts_.size());
  if (!CreatePairVariables(texts::kCutBase, texts::kCutVarianceBase, k, cutProportionVariables_,
                           cutVarianceVariables_))
    return;
  if (!MarkRecordsAgain()) return;
  // The number of points comes from the first quadrature record and is 0 when there is none.
  const int points = GetModelSpec()->Quadrecords.empty() ? 0 : GetModelSpec()->Quadrecords.front().GetPoints();
  const std::vector<double> cuts = internalCuts_;
  FillRecordValues(cutProportionVariables_, cutVarianceVariables_,
                   [&cuts, points, k](double m, double v, double s2, double* p, double* q) {
                     cuttable::ProportionsAbove(m, v, s2, points, cuts.data(), k, p, q);
                   });
  // Its own status block: the inner run's messages stay out of this run's progress.
  RunStatusBlock own;
  Matrix means, sampling, measurement;
  if (!AverageInCells(cutProportionVariables_, cutVarianceVariables_, &own, means, sampling, measurement)) return;
  for (int c = 0; c < cellCount_; ++c) {
    for (int j = 0; j < k; ++j) {
      cutProportions_.At(c, j) = means.At(c, j);
      // The total is given only when both parts are known, since one part alone would understate
      // it. Parts of 0.0009 and 0.0007 give 0.0016, a standard error of 0.04.
      const bool known = Known(sampling.At(c, j)) && Known(measurement.At(c, j));
      cutVariances_.At(c, j) = known ? sampling.At(c, j) + measurement.At(c, j) : composite::kMissing;
    }
  }
}

// --- Tables --------------------------------------------------------------------------

std::string VeskTableModel::CellLabel(int c) const {
  // Cuts one trailing separator off the cell description, so that "1, 2, " becomes "1, 2".
  std::string text = CellDescription(c);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, ", ") == 0) text.resize(text.size() - 2);
  return text;
}

// Writes title, run report and heading row, and returns 3, the row where the cells begin. The
// classification area has at least one column: without classifiers the count is in column 1 and
// value headings start in column 2.
int VeskTableModel::WriteTableFrame(Table& table, const std::vector<std::string>& valueHeadings) {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  WriteRunReport(table, 1);
  TableRow& header = table.GetRow(2);
  header.SetKind(3);
  if (g == 0) header.GetCell(0)->SetText(mmlcomposite_texts::kNoHeading);
  for (int j = 0; j < g; ++j) header.GetCell(j)->SetText(db->GetVariableDisplayName(spec.ModelVariables[j]));
  int column = std::max(g, 1);
  header.GetCell(column++)->SetText(spec.HasWeight() ? mmlcomposite_texts::kWeightedN : mmlcomposite_texts::kN);
  for (const std::string& heading : valueHeadings) header.GetCell(column++)->SetText(heading);
  return 3;
}

Table& VeskTableModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  const int k = CutCount();
  std::vector<std::string> headings;
  for (int j = 0; j < k; ++j) {
    headings.push_back(vesk::FormatCut(texts::kPercentAbove, ReportingCut(j)));
    headings.emplace_back(texts::kStandardErrorHeading);
  }
  const int row = WriteTableFrame(table, headings);
  // Without a tally, or with proportions of another shape, as after FreeEstimation, the headings
  // are returned alone.
  if (cellTally_ == nullptr || cutProportions_.GetRowCount() != cellCount_ || cutProportions_.GetColumnCount() != k)
    return table;
  WriteCellRows(
      table, row, k, [this](int c, int j) { return cutProportions_.At(c, j); },
      [this](int c, int j) { return StandardErrorOf(cutVariances_.At(c, j)); });
  return table;
}

// Writes one row per cell and returns the next free row. Callers must make sure that the tally
// exists. The callbacks take the cell and the pair number, which lets derived procedures store
// their results in another layout.
int VeskTableModel::WriteCellRows(Table& table, int row, int pairs, const std::function<double(int, int)>& estimate,
                                  const std::function<double(int, int)>& standardError) {
  const int first = std::max(ClassificationCount(), 1);
  for (int c = 0; c < cellCount_; ++c, ++row) {
    WriteCellLabels(table, row, c);
    TableRow& line = table.GetRow(row);
    if (c == 0) line.SetKind(5);
    line.GetCell(first)->SetDouble(cellTally_->CellWeight(c));
    line.GetCell(first)->SetFormat(mmlcomposite_texts::kCountFormat);
    for (int k = 0; k < pairs; ++k) {
      const double x = estimate(c, k);
      const double se = standardError(c, k);
      // Unknown values leave their table cell empty instead of showing the marker. With the count
      // in column 2, pair 1 has its estimate in column 5 and its error in column 6.
      if (Known(x)) line.GetCell(first + 1 + 2 * k)->SetDouble(x);
      if (Known(se)) line.GetCell(first + 2 + 2 * k)->SetDouble(se);
    }
  }
  return row;
}

Table& VeskTableModel::PosteriorsTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  // The failure text goes in first, so that each early return below already shows it; success
  // replaces it at the end.
  table.GetRow(0).GetCell(0)->SetText(texts::kCouldNotAdd);
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  // A run that never wrote the composite posterior (an aborted one) has nothing to copy.
  if (db == nullptr || posteriorVariables_.size() < 3) return table;
  const std::string_view bases[3] = {texts::kCopyMeanBase, texts::kCopyVarianceBase, texts::kCopySe2Base};
  const std::string_view labels[3] = {texts::kCopyMeanLabel, texts::kCopyVarianceLabel, texts::kCopySe2Label};
  const std::string_view lines[3] = {texts::kCopyMeanLine, texts::kCopyVarianceLine, texts::kCopySe2Line};
  int made[3] = {-1, -1, -1};
  std::string names[3];
  for (int i = 0; i < 3; ++i) {
    names[i] = db->MakeUniqueVariableName(bases[i]);
    // The copies are not entered in any member list, so the drop methods leave them alone, and
    // repeating the command adds another set under new names.
    made[i] = db->AddNewVariable(names[i], labels[i], 'D', 0, false);
    if (made[i] < 0) {
      TakeDatabaseError(db);
      // No half set of copies is left behind.
      for (int j = 0; j < i; ++j) db->DropVariableAt(made[j]);
      return table;
    }
  }
  // Copies without a filter, so missing posterior values are carried over as they are.
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r)
    for (int i = 0; i < 3; ++i) db->SetValue(r, made[i], db->GetValue(r, posteriorVariables_[static_cast<std::size_t>(i)]));
  table.SetKind(2);
  table.GetRow(0).GetCell(0)->SetText(texts::kAddedPosteriors);
  for (int i = 0; i < 3; ++i) table.GetRow(1 + i).GetCell(0)->SetText(FillText(lines[i], names[i]));
  return table;
}

// The qualified call shows the regression's own table, which GetResultTable hides behind the
// proportions. Ids not handled here go on to the base class.
Table& VeskTableModel::GetCommandResult(int id) {
  if (id == texts::kPosteriorsCommand) return PosteriorsTable();
  if (id == texts::kRegressionResultsCommand) return MmlCompositeMeansSepVarModel::GetResultTable();
  return MmlCompositeMeansSepVarModel::GetCommandResult(id);
}

// The regression's values come first, then a proportion and its error for each cell and cut point.
// Results that are absent are written as placeholders, which keeps the number of values fixed.
void VeskTableModel::WriteEstimates(std::ostream& out) {
  MmlCompositeMeansSepVarModel::WriteEstimates(out);
  const int k = CutCount();
  for (int c = 0; c < cellCount_; ++c) {
    for (int j = 0; j < k; ++j) {
      const bool have = c < cutProportions_.GetRowCount() && j < cutProportions_.GetColumnCount();
      vesk::PutValue(out, have ? cutProportions_.At(c, j) : composite::kMissing);
      vesk::PutValue(out, have ? StandardErrorOf(cutVariances_.At(c, j)) : composite::kMissing);
    }
  }
}

// Matches the count of WriteEstimates: 3 cells and 2 cut points give 12 placeholders after the
// base class's own.
void VeskTableModel::WriteMissingEstimates(std::ostream& out) {
  MmlCompositeMeansSepVarModel::WriteMissingEstimates(out);
  for (int i = 0; i < 2 * cellCount_ * CutCount(); ++i) vesk::PutValue(out, composite::kMissing);
}

// Appends its names to the base table in the order WriteEstimates writes the values, with two rows
// for each cut point, proportion before standard error. Changing one order means changing the
// other.
Table& VeskTableModel::BuildEstimatesTable() {
  Table& table = MmlCompositeMeansSepVarModel::BuildEstimatesTable();
  int row = table.CountNonEmptyRows();
  for (int c = 0; c < cellCount_; ++c) {
    const std::string label = CellLabel(c);
    for (int j = 0; j < CutCount(); ++j) {
      for (const char* form : {texts::kPercentAbove, texts::kStdErrPercentAbove}) {
        TableRow& line = table.GetRow(row++);
        line.GetCell(0)->SetText(label);
        line.GetCell(1)->SetText(vesk::FormatCut(form, ReportingCut(j)));
      }
    }
  }
  return table;
}

}  // namespace qv
