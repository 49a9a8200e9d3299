/*
 * Fits a two-valued response to a linear predictor of the regressors, with the link entering only
 * through EvaluateCurrent. InitEstimation fixes the layout and sizes the row buffer that the
 * per-record methods share, so it has to come before them. For each record ReadRecord fills that
 * buffer, and the likelihood, gradient and information methods then draw on one cached evaluation
 * at the current estimates. StepRunsAway works differently: it goes over all gathered records to
 * judge the last step as a whole. The result table and the Wald test report the finished fit.
 */
#include "procedures/design/BinaryResponseModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"

namespace qv {

namespace texts = procedure_texts;

BinaryResponseModel::BinaryResponseModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status,
                                         std::int16_t typeCode, std::string_view longName,
                                         std::string_view shortName)
    : StatModel(std::move(spec), status) {
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kWaldTestCommand, texts::kWaldTest);
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = typeCode;
    s->SetLongName(longName);
    s->SetShortName(shortName);
  }
  // Provisional: InitEstimation sets this again once the number of slopes is known.
  SetAdjustedWald(true);
}

BinaryResponseModel::~BinaryResponseModel() = default;

void BinaryResponseModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x8B;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0;
  launch.ByList = 0;
  launch.ReplicateList = 0;
  launch.TooFewCasesChoice = 0;
}

std::string BinaryResponseModel::NewParameterLabel(int i) { return RegressionParameterLabel(*GetModelSpec(), i); }

void BinaryResponseModel::PrepareSpecification() { PrepareRegressionSpecification(*GetModelSpec()); }

// Returns 1 with an abort status when the specification lists no variables or leaves no
// regressors, before the row buffer is sized.
std::int16_t BinaryResponseModel::InitEstimation() {
  StatModel::InitEstimation();
  layout_ = RegressionLayout::Of(*GetModelSpec());
  if (layout_.listed == 0 || layout_.regressors == 0) {
    SetAbortStatus(texts::kNoParameters);
    return 1;
  }
  dataRow_ = Matrix(layout_.RowLength(), 1);
  // A model of the constant alone has no slopes to test.
  SetAdjustedWald(layout_.SlopeCount() > 0);
  return 0;
}

void BinaryResponseModel::FreeEstimation() {
  dataRow_ = Matrix();
  StatModel::FreeEstimation();
}

// Zero, unless the specification gives a start value for every parameter (the replicated
// models start each replicate from the full-sample estimates this way).
void BinaryResponseModel::SetStartValues() {
  Matrix& theta = Theta();
  theta.SetAll(0.0);
  const ModelSpec& spec = *GetModelSpec();
  const int n = theta.GetRowCount();
  if (!spec.GivesEveryStartValue(n)) return;
  for (int i = 0; i < n; ++i) theta.At(i, 0) = spec.StartValues[static_cast<std::size_t>(i)];
}

// Clearing termsReady_ is what ties the cache to the record; without it the slots would go on
// using the terms of the previous record.
std::int16_t BinaryResponseModel::ReadRecord() {
  layout_.DataRow(Gathered().Row(CurrentRow()), dataRow_.Data());
  termsReady_ = false;
  return 0;
}

const BinaryRecordTerms& BinaryResponseModel::CurrentTerms() {
  // The likelihood, gradient and information slots of one record share one evaluation
  // of the link (an exp and a log1p, or the normal tail): the estimates do not change
  // between ReadRecord and the slots of that record.
  if (!termsReady_) {
    const double* row = dataRow_.Data();
    // The response stands first in the row and the regressors follow, hence row + 1. Any response
    // above 0 counts as a success, so 1 and 2 are treated alike.
    terms_ = EvaluateCurrent(LinearPredictor(row + 1, GetTheta().Data(), layout_.regressors), row[0] > 0.0);
    termsReady_ = true;
  }
  return terms_;
}

// The exponential can underflow: a log likelihood of -800 becomes 0 here, while
// RecordLogLikelihood still returns -800.
std::int16_t BinaryResponseModel::Likelihood(double& likelihood) {
  likelihood = std::exp(CurrentTerms().logLikelihood);
  return 0;
}

std::int16_t BinaryResponseModel::RecordLogLikelihood(double& logLikelihood) {
  logLikelihood = CurrentTerms().logLikelihood;
  return 0;
}

std::int16_t BinaryResponseModel::Gradient(Matrix& g) {
  const double score = CurrentTerms().score;
  const double* x = dataRow_.Data() + 1;
  for (int j = 0; j < layout_.regressors; ++j) g.At(j, 0) = score * x[j];
  return 0;
}

std::int16_t BinaryResponseModel::Hessian(Matrix& h, const Matrix&) {
  const int k = layout_.regressors;
  const double* x = dataRow_.Data() + 1;
  // The upper triangle as the chunk slot forms it, then its mirror image.
  binary_response_detail::FillInformation(k, CurrentTerms().information, x, h.Data());
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < i; ++j) h.At(i, j) = h.At(j, i);
  }
  return 0;
}

// Tells whether the last step moves the records towards their observed responses by a wide margin,
// with hardly any moving away, as happens when the regressors separate the two responses and the
// estimates grow without bound. A step of another size than the coefficient vector, or an empty
// one, answers false.
bool BinaryResponseModel::StepRunsAway() const {
  const Matrix& step = GetLastStep();
  const int k = layout_.regressors;
  if (step.GetRowCount() != k || k == 0) return false;
  const GatheredRecords& gathered = Gathered();
  std::vector<double> x(static_cast<std::size_t>(k));
  double widest = 0.0;
  double narrowest = 0.0;
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    // A record without weight is no part of the fit.
    if (!(gathered.weight[static_cast<std::size_t>(r)] > 0.0)) continue;
    const double* row = gathered.Row(r);
    layout_.Regressors(row, x.data());
    const double change = LinearPredictor(x.data(), step.Data(), k);
    // The sign is turned for a response of 0, so a positive margin means a better fit for either
    // response: a change of -3 counts as +3 there.
    const double margin = row[0] > 0.0 ? change : -change;
    widest = std::max(widest, margin);
    narrowest = std::min(narrowest, margin);
  }
  // Both extremes start at 0, so widest is never negative and narrowest never positive. The
  // allowance for records moving the wrong way grows with the step: with widest at 20 it is 20
  // times kRunawayTolerance.
  return widest >= kRunawayMargin && narrowest >= -kRunawayTolerance * widest;
}

void BinaryResponseModel::AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) {
  // The layout is derived afresh from the specification, so the answer does not depend on
  // InitEstimation having run. Without slopes, p = -1 marks that there is no test, as no
  // probability can be negative.
  if (RegressionLayout::Of(*GetModelSpec()).SlopeCount() == 0) {
    f = numeratorDf = denominatorDf = 0.0;
    p = -1.0;
    return;
  }
  StatModel::AdjustedWaldTest(f, p, numeratorDf, denominatorDf);
}

Table& BinaryResponseModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  WriteDescriptionRow(table, row++, FillText(texts::kDependentVariable, DependentDisplayName(*GetModelSpec())));
  WriteHeadingRow(table, row++,
                  {texts::kParameterName, texts::kEstimate, texts::kStandardError, binary_response_texts::kTStatistic,
                   texts::kPValue});
  // WriteEstimateRows returns the next free row, which is where the separation remark goes.
  row = WriteEstimateRows(table, row, *this);
  WriteSeparationRemark(table, row, *this);
  return table;
}

}  // namespace qv
