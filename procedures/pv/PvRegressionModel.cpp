/*
 * Fits the same linear regression once per plausible value and pools the coefficients, their
 * variance, the R-square and the mean square error. Run builds a one-dependent specification for
 * each plausible value, runs an inner regression on the shared status block, and stores its
 * estimates by plausible value. The first inner run also supplies the sampling variance, design
 * results, warnings and record marks. PrepareSpecification has to set the counts before Run, and
 * the result table and CreateResultVariable work from the pooled values Run leaves behind.
 */
#include "procedures/pv/PvRegressionModel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "data/database/EADDatabase.h"
#include "data/store/Dataset.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/design/RegressionModel.h"
#include "procedures/pv/PlausibleValueCombination.h"

namespace qv {

namespace texts = pv_regression_texts;

namespace {

std::string FillInt(std::string_view form, int value) {
  std::string out(form);
  const std::size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(value));
  return out;
}

// The inner regression's warnings, each added as one of this run's.
void CopyWarnings(const std::string& warnings, qvBaseModel& to) {
  if (warnings.empty()) return;
  const std::string prefix(procedure_messages::kWarningPrefix);
  std::size_t at = 0;
  // Each line is passed on without its leading warning prefix, so the prefix is not handed to
  // AddWarning as part of the text; empty lines are dropped. A last line without a line break ends
  // at the end of the string, and the step past it then ends the loop.
  while (at < warnings.size()) {
    std::size_t end = warnings.find('\n', at);
    if (end == std::string::npos) end = warnings.size();
    std::string_view line(warnings.data() + at, end - at);
    if (line.substr(0, prefix.size()) == prefix) line.remove_prefix(prefix.size());
    if (!line.empty()) to.AddWarning(line);
    at = end + 1;
  }
}

}  // namespace

PvRegressionModel::PvRegressionModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : StatModel(std::move(spec), status) {
  AddCommand(procedure_texts::kWaldTestCommand, procedure_texts::kWaldTest);
  AddCommand(procedure_texts::kTTestsCommand, procedure_texts::kTTests);
  AddCommand(procedure_texts::kPredictedValueCommand, procedure_texts::kPredictedValue);
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  SetAdjustedWald(true);
  SetStop(1);
}

PvRegressionModel::~PvRegressionModel() = default;

void PvRegressionModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x0D;
  launch.DependentList = 0x10D;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0;
  launch.StartValuesButton = 0;
  launch.ByList = 0;
  launch.ReplicateList = 0;
  launch.TooFewCasesChoice = 0;
}

bool PvRegressionModel::HasConstant() const { return GetModelSpec()->NoConstant == 0; }

int PvRegressionModel::RegressorCount() const {
  const ModelSpec& spec = *GetModelSpec();
  // All plausible values are left out of the count, though each inner regression has only one of
  // them as its dependent variable.
  return std::max(spec.ModelVariables.GetCount() - spec.DependentCount, 0) + (HasConstant() ? 1 : 0);
}

void PvRegressionModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = texts::kTypeCode;
  plausibleValueCount_ = spec.DependentCount;
  const int length = spec.ModelVariables.GetCount() + (HasConstant() ? 1 : 0);
  spec.ParameterCount = static_cast<std::int16_t>(length);
  // ParameterCount covers the whole list plus the constant, while TermCount leaves out the
  // dependents. Five plausible values, three regressors and a constant give 9 and 4.
  spec.TermCount = std::max(length - plausibleValueCount_, 0);
}

std::int16_t PvRegressionModel::InitEstimation() {
  const std::int16_t r = StatModel::InitEstimation();
  // One empty matrix per plausible value, filled by index in Run; the lower bound of 0 keeps a
  // negative count from becoming a huge size.
  pvEstimates_.assign(static_cast<std::size_t>(std::max(plausibleValueCount_, 0)), Matrix());
  firstVariance_ = Matrix();
  between_ = Matrix();
  rSquare_ = 0.0;
  meanSquareError_ = 0.0;
  return r;
}

void PvRegressionModel::FreeEstimation() {
  pvEstimates_.clear();
  firstVariance_ = Matrix();
  between_ = Matrix();
  StatModel::FreeEstimation();
}

std::int16_t PvRegressionModel::Run() {
  MarkRunStarted();
  SetConverged(0);
  try {
    ModelSpec* spec = GetModelSpec();
    if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    FreeEstimation();
    InitEstimation();
    const int m = plausibleValueCount_;
    if (m < 2 || spec->ModelVariables.GetCount() < m) {
      return Fail(2, plausible_value_texts::kTooFewPlausibleValues);
    }
    // Unlike group means, the number of coefficients is known before the first inner run, so each
    // run can be checked against it.
    const int k = GetParameterCount();
    double rSquareSum = 0.0;
    double mseSum = 0.0;
    for (int v = 0; v < m; ++v) {
      SetStatus(FillInt(texts::kProcessing, v), 0);
      auto inner = std::make_unique<RegressionModel>(MakePlausibleValueSpec(*spec, m, v), &GetStatusBlock());
      const std::int16_t r = inner->Run();
      // A nonzero code with no abort code counts as a failure; with an abort code it is a
      // cancellation and falls to the next check, which does not mark the run as failed.
      if (inner->IsFailed() || (r != 0 && GetAbortCode() == 0)) {
        // The inner run left its message as the shared status; this run ends with it.
        SetFailed(1);
        return Finish(r != 0 ? r : 2);
      }
      if (r != 0 || GetAbortCode() != 0) return Finish(2);
      if (v == 0) {
        SetRecordCount(inner->GetRecordCount());
        SetDesignResults(inner->GetDesignDf(), inner->GetPsuCount());
        // Only the first inner run's warnings are copied here, so one that every run raises is not
        // repeated m times.
        if (inner->HasWarnings()) CopyWarnings(inner->GetWarnings(), *this);
        inner->GetVarianceMatrix(firstVariance_);
        spec->ValidMarks = inner->GetModelSpec()->ValidMarks;
        spec->SelectionText = inner->GetModelSpec()->SelectionText;
      }
      Matrix& q = pvEstimates_[static_cast<std::size_t>(v)];
      inner->GetEstimates(q);
      // CombinePlausibleValues takes its size from the first vector and indexes all the others by
      // it, so a vector of another length has to stop the run here.
      if (q.GetRowCount() != k) return Fail(2, procedure_messages::kNoMessage);
      mseSum += inner->GetMeanSquareError();
      rSquareSum += inner->GetRSquare();
    }
    if (GetAbortCode() != 0) return Finish(2);
    Matrix mean;
    Matrix variance;
    CombinePlausibleValues(pvEstimates_, firstVariance_, mean, between_, variance);
    Theta().Assign(mean);
    Variance().Assign(variance);
    // Both fit measures are plain averages over the plausible values, with no term for the spread
    // between them.
    rSquare_ = rSquareSum / m;
    meanSquareError_ = mseSum / m;
    SetStop(1);
    return Finish(0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

std::string PvRegressionModel::NewParameterLabel(int i) {
  const ModelSpec& spec = *GetModelSpec();
  if (HasConstant() && i == 0) return std::string(procedure_texts::kConstant);
  // The regressors start right after the dependents. With five dependents, parameter 1 is at
  // position 5 when there is a constant, and parameter 0 is at position 5 when there is none.
  const int position = spec.DependentCount + (HasConstant() ? i - 1 : i);
  const CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || position < spec.DependentCount || position >= spec.ModelVariables.GetCount()) return {};
  std::string label = db->GetVariableDisplayName(spec.ModelVariables.GetAt(position));
  if (label.size() > kMaxLabelLength) label.resize(kMaxLabelLength);
  return label;
}

Table& PvRegressionModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  // The R-square goes in first, so that a "%" in the name is never read as a conversion.
  std::string description(texts::kDescription);
  description.replace(description.find("%6.3f"), 5, FormatDouble("%6.3f", rSquare_));
  WriteDescriptionRow(table, row++, FillText(description, DependentDisplayName(*GetModelSpec())));
  WriteHeadingRow(table, row++,
                  {procedure_texts::kParameterName, procedure_texts::kEstimate, procedure_texts::kStandardError,
                   texts::kZScore, texts::kPValue});
  // Without estimates the table keeps only its description and headings.
  if (!HasResults() || pvEstimates_.empty()) return table;
  const Matrix& b = GetTheta();
  const Matrix& v = Variance();
  for (int i = 0; i < GetParameterCount(); ++i, ++row) {
    TableRow& line = table.GetRow(row);
    const double se = std::sqrt(v.At(i, i));
    const double z = b.At(i, 0) / se;
    line.GetCell(0)->SetText(GetParameterName(i));
    line.GetCell(1)->SetDouble(b.At(i, 0));
    line.GetCell(1)->SetEstimateIndex(true, i);
    line.GetCell(2)->SetDouble(se);
    line.GetCell(3)->SetDouble(z);
    // The p-value is two-sided and uses the normal distribution rather than a t distribution: z =
    // 1.96 or -1.96 gives about 0.05.
    line.GetCell(4)->SetDouble(2.0 * (1.0 - NormalCdf(std::fabs(z))));
  }
  // The root is taken after averaging: mean square errors 4 and 9 give the root of 6.5, about
  // 2.55, not 2.5.
  WriteBodyRow(table, row, texts::kRootMeanSquareError, std::sqrt(meanSquareError_), 3);
  return table;
}

int PvRegressionModel::CreateResultVariable(std::string_view name, std::string_view label) {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int k = GetParameterCount();
  // Prediction needs a finished run whose coefficient vector matches the parameter count. This is
  // checked before the variable is added, so a refusal leaves the database unchanged.
  if (db == nullptr || pvEstimates_.empty() || k == 0 || GetTheta().GetRowCount() != k) return -1;
  // An existing variable is never overwritten; a name already in use is refused.
  if (db->FindVariable(name) >= 0) return -1;
  const int index = db->AddNewVariable(name, label.empty() ? name : label, 'D', 0, true);
  if (index < 0) return -1;
  const bool constant = HasConstant();
  const int m = spec.DependentCount;
  const int slopes = spec.ModelVariables.GetCount() - m;
  const std::int64_t total = db->GetRecordCount();
  const bool marked = spec.HasMarks();
  const double* b = GetTheta().Data();
  for (std::int64_t r = 0; r < total; ++r) {
    // The marks are those copied from the first inner run. A record past the end of the marks is
    // treated like an unmarked one and gets no prediction.
    if (marked && (static_cast<std::size_t>(r) >= spec.ValidMarks.GetSize() ||
                   !spec.ValidMarks.Test(static_cast<std::size_t>(r)))) {
      continue;
    }
    double value = constant ? b[0] : 0.0;
    bool missing = false;
    for (int j = 0; j < slopes && !missing; ++j) {
      const double x = db->GetValue(r, spec.ModelVariables.GetAt(m + j));
      if (x == kMissingValue) {
        missing = true;
      } else {
        // The slopes follow the constant if there is one. Coefficients 1, 2 and 0.5 with regressor
        // values 3 and 4 give 1 + 6 + 2 = 9.
        value += b[(constant ? 1 : 0) + j] * x;
      }
    }
    // One missing regressor makes the whole prediction missing: a partial sum is not stored, and
    // the record keeps what AddNewVariable gave it.
    if (!missing) db->SetValue(r, index, value);
  }
  return 0;
}

}  // namespace qv
