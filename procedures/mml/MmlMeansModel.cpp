#include "procedures/mml/MmlMeansModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "procedures/common/ProcedureTables.h"

namespace qv {

namespace texts = mmlmeans_texts;

namespace {

std::string FormatInt(const char* form, int value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, form, value);
  return buffer;
}

std::string FormatPair(const char* form, const std::string& a, const std::string& b) {
  const int size = std::snprintf(nullptr, 0, form, a.c_str(), b.c_str());
  std::string out(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), form, a.c_str(), b.c_str());
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  return out;
}

bool IsValue(double v) { return std::abs(v) < MmlKernel::kMissing; }

// The database's quadrature record of the first latent dimension, or null.
const CQuadrecord* CurrentQuadrature(const ModelSpec* spec) {
  if (spec == nullptr || spec->GetDatabase() == nullptr) return nullptr;
  CEADDatabase* db = spec->GetDatabase();
  return db->GetQuadratureSlot(db->GetCurrentSlot(0));
}

}  // namespace

MmlMeansModel::MmlMeansModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : MmlMeansModel(std::move(spec), nullptr, status, false) {}

MmlMeansModel::MmlMeansModel(std::unique_ptr<ModelSpec> spec, Varcoder* cellTally, RunStatusBlock* status)
    : MmlMeansModel(std::move(spec), cellTally, status, false) {}

MmlMeansModel::MmlMeansModel(std::unique_ptr<ModelSpec> spec, Varcoder* cellTally, RunStatusBlock* status,
                             bool separate)
    : MmlModel(std::move(spec), status),
      separate_(separate),
      component_(cellTally != nullptr),
      cellTally_(cellTally),
      statusBlock_(&GetStatusBlock()) {
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = component_ ? texts::kComponentTypeCode : texts::kTypeCode;
    s->SetLongName(component_ ? texts::kComponentLongName : texts::kLongName);
    s->SetShortName(component_ ? texts::kComponentShortName : texts::kShortName);
  }
  if (!component_) {
    AddCommand(texts::kLineChartCommand, texts::kLineChart);
    AddCommand(texts::kBarChartCommand, texts::kBarChart);
  }
}

MmlMeansModel::~MmlMeansModel() = default;

void MmlMeansModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0xA3;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x0;
  launch.CutScores = 0x0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0x1;
  launch.ByList = 0x0;
  launch.ReplicateList = 0x0;
  launch.TooFewCasesChoice = 0x1;
}

void MmlMeansModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  const int g = spec.ModelVariables.GetCount();
  spec.ParameterCount = static_cast<std::int16_t>(g);
  spec.NoConstant = 1;
  spec.TermCount = g + 1;
}

std::int16_t MmlMeansModel::InitEstimation() {
  designCounts_.reset();
  cellKernel_.reset();
  rowCell_.clear();
  cellIndexBuilt_ = false;
  const std::int16_t rc = MmlModel::InitEstimation();
  if (rc != 0) return rc;
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  if (!component_) {
    ownedTally_ = std::make_unique<Varcoder>(100, g);
    if (separate_) ownedTally_->SetMinCategorySize(texts::kDropThreshold);
    cellTally_ = ownedTally_.get();
    int cells = 0;
    // The database's text (the small-cell abort among them) becomes the run's status.
    if (db->CodeCategories(spec.ModelVariables, cells, *cellTally_, spec) != 0) return 1;
    CheckCategoryCounts(*cellTally_, true);
    if (spec.TooFewCasesAction == 1) DropSmallCells();
  }
  if (cellTally_ == nullptr || cellTally_->TotalFrequency() <= 0) {
    SetAbortStatus(texts::kNoValidObservations);
    return kNoValidObservationsCode;
  }
  cellCount_ = cellTally_->CellCount();
  SetParameterCount(separate_ ? 2 * cellCount_ : cellCount_ + 1);
  const CQuadrecord& q = spec.Quadrecords.front();
  cellKernel_ = std::make_unique<MmlCellKernel>(q.GetPoints(), q.GetMinimum(), q.GetRange(), cellCount_, separate_);
  recordGradient_.assign(static_cast<std::size_t>(GetParameterCount()), 0.0);
  return 0;
}

void MmlMeansModel::DropSmallCells() {
  Varcoder& old = *cellTally_;
  int small = 0;
  for (int c = 0; c < old.CellCount(); ++c)
    if (old.CellFrequency(c) < texts::kDropThreshold) ++small;
  if (small == 0) return;
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  auto fresh = std::make_unique<Varcoder>(100, g);
  fresh->SetMinCategorySize(old.GetMinCategorySize());
  const int weight = spec.MarkingWeightVariable();
  BitVector& valid = spec.ValidMarks;
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    if (!valid.Test(static_cast<std::size_t>(r))) continue;
    for (int j = 0; j < g; ++j) key[static_cast<std::size_t>(j)] = db->GetValue(r, spec.ModelVariables[j]);
    const int c = old.FindCell(key.data());
    if (c >= 0 && old.CellFrequency(c) >= texts::kDropThreshold) {
      fresh->Add(key.data(), spec.HasWeight() ? db->GetValue(r, weight) : 1.0);
    } else {
      valid.Set(static_cast<std::size_t>(r), false);
    }
  }
  fresh->MakeVector();
  ownedTally_ = std::move(fresh);
  cellTally_ = ownedTally_.get();
  AddWarning(FormatInt(texts::kEliminated, small));
}

void MmlMeansModel::FreeEstimation() {
  designCounts_.reset();
  cellKernel_.reset();
  rowCell_.clear();
  cellIndexBuilt_ = false;
  if (!component_) {
    ownedTally_.reset();
    cellTally_ = nullptr;
  }
  MmlModel::FreeEstimation();
}

void MmlMeansModel::SetStartValues() {
  Matrix& theta = Theta();
  theta.SetAll(0.0);
  for (int c = 0; c < cellCount_; ++c) theta.At(SigmaIndex(c), 0) = 1.0;
}

void MmlMeansModel::BuildCellIndex() {
  const GatheredRecords& gathered = Gathered();
  const int points = cellKernel_->PointCount();
  const int g = GetModelSpec()->ModelVariables.GetCount();
  rowCell_.assign(static_cast<std::size_t>(gathered.rowCount), -1);
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const double* row = gathered.Row(r);
    for (int j = 0; j < g; ++j)
      key[static_cast<std::size_t>(j)] = points + j < gathered.columnCount ? row[points + j] : MmlKernel::kMissing;
    // A row whose point likelihoods or weight cannot be used gets no cell, so that the
    // passes need not check them again and fail on it instead.
    const bool usable = cellKernel_->CheckPoints(row) && IsValue(gathered.weight[static_cast<std::size_t>(r)]);
    rowCell_[static_cast<std::size_t>(r)] = usable ? cellTally_->FindCell(key.data()) : -1;
  }
  cellIndexBuilt_ = true;
}

std::int16_t MmlMeansModel::KernelFailure(MmlStatus status) const {
  namespace msg = mmlmodel_messages;
  switch (status) {
    case MmlStatus::kOk: return 0;
    case MmlStatus::kNonPositiveSigma:
      statusBlock_->SetStatus(texts::kSigmaZero, 1);
      return kSigmaNotPositiveCode;
    case MmlStatus::kInvalidParameter:
      statusBlock_->SetStatus(msg::kSigmaOutOfRange, 1);
      return kSigmaNotPositiveCode;
    case MmlStatus::kZeroLikelihood: return kLikelihoodNotPositiveCode;
    case MmlStatus::kMissingInput:
    case MmlStatus::kOverflow: break;
  }
  statusBlock_->SetStatus(msg::kRecordNotUsable, 1);
  return kRecordNotUsableCode;
}

std::int16_t MmlMeansModel::BeginIteration() {
  if (cellKernel_ == nullptr) return kRecordNotUsableCode;
  if (!cellIndexBuilt_) BuildCellIndex();
  Matrix& theta = Theta();
  // A step may carry σ through zero; the model depends on σ only through σ², so the
  // reflected value is the same model. A σ of exactly 0 is no model at all.
  for (int c = 0; c < cellCount_; ++c) {
    double& sigma = theta.At(SigmaIndex(c), 0);
    if (sigma < 0.0) sigma = -sigma;
  }
  return KernelFailure(cellKernel_->SetParameters(theta.Data()));
}

std::int16_t MmlMeansModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  if (!cellIndexBuilt_ || cellKernel_ == nullptr) return last <= first ? 0 : kRecordNotUsableCode;
  const GatheredRecords& gathered = Gathered();
  const int n = sums.n;
  const auto un = static_cast<std::size_t>(n);
  const bool iteration = sums.kind == PassKind::kIteration;
  double* gradient = sums.gradient.data();
  double* hessian = iteration ? sums.hessian.data() : nullptr;
  double logSum = 0.0;
  for (std::int64_t r = first; r < last; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    const int c = rowCell_[ur];
    const double w = gathered.weight[ur];
    double logL = 0.0, dMu = 0.0, dSigma = 0.0;
    const MmlStatus status = c >= 0 ? cellKernel_->RecordChecked(c, gathered.Row(r), logL, dMu, dSigma)
                                    : MmlStatus::kMissingInput;
    if (status != MmlStatus::kOk) {
      sums.logLikelihood += logSum;
      return KernelFailure(status);
    }
    const int s = SigmaIndex(c);
    const auto uc = static_cast<std::size_t>(c);
    const auto us = static_cast<std::size_t>(s);
    logSum += logL * w;
    gradient[uc] += w * dMu;
    gradient[us] += w * dSigma;
    if (iteration) {
      // Upper triangle (c < s always): the two non-zero entries of g g'.
      hessian[uc * un + uc] += w * dMu * dMu;
      hessian[uc * un + us] += w * dMu * dSigma;
      hessian[us * un + us] += w * dSigma * dSigma;
    } else {
      double* row = sums.scores.data() + static_cast<std::size_t>(sums.records) * un;
      std::fill(row, row + un, 0.0);
      row[uc] = w * dMu;
      row[us] = w * dSigma;
    }
    ++sums.records;
  }
  sums.logLikelihood += logSum;
  return 0;
}

double MmlMeansModel::ReportedLogLikelihood() {
  if (!cellIndexBuilt_ || cellKernel_ == nullptr) return StatModel::ReportedLogLikelihood();
  if (cellKernel_->SetParameters(GetTheta().Data()) != MmlStatus::kOk) return std::numeric_limits<double>::quiet_NaN();
  const GatheredRecords& gathered = Gathered();
  double sum = 0.0;
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    const int c = rowCell_[ur];
    double logL = 0.0, dMu = 0.0, dSigma = 0.0;
    if (c < 0 || cellKernel_->RecordChecked(c, gathered.Row(r), logL, dMu, dSigma) != MmlStatus::kOk)
      return std::numeric_limits<double>::quiet_NaN();
    sum += (logL - cellKernel_->LogPriorMass(c)) * gathered.weight[ur];
  }
  return sum;
}

std::int16_t MmlMeansModel::ReadRecord() {
  currentRow_ = CurrentRow();
  return cellIndexBuilt_ ? 0 : kRecordNotUsableCode;
}

std::int16_t MmlMeansModel::RecordLogLikelihood(double& logLikelihood) {
  const auto r = static_cast<std::size_t>(currentRow_);
  const int c = rowCell_[r];
  double dMu = 0.0, dSigma = 0.0;
  const MmlStatus status = cellKernel_->Record(c, Gathered().Row(currentRow_), logLikelihood, dMu, dSigma);
  if (status != MmlStatus::kOk) return KernelFailure(status);
  std::fill(recordGradient_.begin(), recordGradient_.end(), 0.0);
  recordGradient_[static_cast<std::size_t>(c)] = dMu;
  recordGradient_[static_cast<std::size_t>(SigmaIndex(c))] = dSigma;
  recordLikelihood_ = std::exp(logLikelihood);
  return 0;
}

std::int16_t MmlMeansModel::Likelihood(double& likelihood) {
  double logL = 0.0;
  const std::int16_t rc = RecordLogLikelihood(logL);
  if (rc != 0) return rc;
  likelihood = std::exp(logL);
  return 0;
}

std::int16_t MmlMeansModel::Gradient(Matrix& g) {
  for (int j = 0; j < GetParameterCount(); ++j) g.At(j, 0) = recordGradient_[static_cast<std::size_t>(j)];
  return 0;
}

std::int16_t MmlMeansModel::RobustVariance() {
  const std::int16_t rc = StatModel::RobustVariance();
  if (rc != 0) return rc;
  designCounts_.reset();
  ModelSpec& spec = *GetModelSpec();
  designCounts_ = std::make_unique<CDesignHelper>(spec, *cellTally_, spec.ModelVariables, GetPsuCount());
  designCounts_->Collect();
  return 0;
}

double MmlMeansModel::GetTestDegreesOfFreedom(int i, int j) const {
  if (designCounts_ == nullptr || cellCount_ <= 0) return GetDegreesOfFreedom();
  return static_cast<double>(designCounts_->GetPairDf(i % cellCount_, j % cellCount_));
}

double MmlMeansModel::GetCellMean(int c) const {
  const Matrix& theta = GetTheta();
  return c >= 0 && c < cellCount_ && c < theta.GetRowCount() ? theta.At(c, 0) : MmlKernel::kMissing;
}

double MmlMeansModel::GetCellSigma(int c) const {
  const Matrix& theta = GetTheta();
  const int s = SigmaIndex(c);
  return c >= 0 && c < cellCount_ && s < theta.GetRowCount() ? theta.At(s, 0) : MmlKernel::kMissing;
}

double MmlMeansModel::GetCoefficient(int row, int column) const {
  const Matrix& theta = GetTheta();
  return column == 0 && row >= 0 && row < theta.GetRowCount() ? theta.At(row, 0) : MmlKernel::kMissing;
}

double MmlMeansModel::GetSigma2() const {
  if (separate_) return MmlKernel::kMissing;
  const double sigma = GetCellSigma(0);
  return sigma == MmlKernel::kMissing ? sigma : sigma * sigma;
}

void MmlMeansModel::GetReportingScale(double& scale, double& location) const {
  scale = 1.0;
  location = 0.0;
  const ModelSpec* spec = GetModelSpec();
  if (spec == nullptr || spec->Quadrecords.empty()) return;
  const CQuadrecord& q = spec->Quadrecords.front();
  spec->GetSubtestScale(q.GetTestId(), q.GetSubtestId(), scale, location);
}

double MmlMeansModel::StandardError(int i) const {
  Matrix v;
  GetVarianceMatrix(v);
  if (i < 0 || i >= v.GetRowCount() || i >= v.GetColumnCount()) return MmlKernel::kMissing;
  return std::sqrt(v.At(i, i));
}

std::string MmlMeansModel::CellDescription(int c) {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  if (g == 0 || cellTally_ == nullptr || db == nullptr) return {};
  std::vector<double> key(static_cast<std::size_t>(g));
  cellTally_->GetCellKey(c, key.data());
  std::string text;
  for (int j = 0; j < g; ++j) {
    if (j > 0) text += ", ";
    const int v = spec.ModelVariables[j];
    text += db->GetVariableDisplayName(v);
    text += "=";
    text += db->FormatValue(v, key[static_cast<std::size_t>(j)]);
  }
  return text;
}

std::string MmlMeansModel::NewParameterLabel(int i) {
  std::string text = i == cellCount_ ? std::string(texts::kMse) : CellDescription(i);
  if (text.size() > 255) text.resize(255);
  return text;
}

void MmlMeansModel::WriteCellLabels(Table& table, int row, int c) {
  WriteCellKeyLabels(table, row, *GetModelSpec(), *cellTally_, c);
}

int MmlMeansModel::WriteTableFrame(Table& table, std::initializer_list<std::string_view> valueHeadings) {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  table.Reset();
  table.SetKind(5);
  for (int j = 0; j < std::max(g, 1); ++j) table.GetColumn(j).SetKind(3);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  WriteRunReport(table, 1);
  const SubtestLabel subtest = spec.FirstSubtest();
  table.GetRow(2).SetKind(2);
  table.GetRow(2).GetCell(0)->SetText(FormatPair(mmlmodel_messages::kDependentVariable, subtest.test, subtest.subtest));
  TableRow& header = table.GetRow(3);
  header.SetKind(3);
  if (g == 0) header.GetCell(0)->SetText(texts::kNoHeading);
  for (int j = 0; j < g; ++j) header.GetCell(j)->SetText(db->GetVariableDisplayName(spec.ModelVariables[j]));
  int column = std::max(g, 1);
  header.GetCell(column++)->SetText(spec.HasWeight() ? texts::kWeightedN : texts::kN);
  for (std::string_view heading : valueHeadings) header.GetCell(column++)->SetText(heading);
  return 4;
}

Table& MmlMeansModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  double scale = 1.0, location = 0.0;
  GetReportingScale(scale, location);
  int row = WriteTableFrame(table, {texts::kEstimate, texts::kStandardError});
  const int first = std::max(GetModelSpec()->ModelVariables.GetCount(), 1);
  const Matrix& theta = GetTheta();
  if (cellTally_ == nullptr || theta.GetRowCount() < cellCount_ + 1) return table;
  for (int c = 0; c < cellCount_; ++c, ++row) {
    WriteCellLabels(table, row, c);
    TableRow& line = table.GetRow(row);
    line.GetCell(first)->SetDouble(cellTally_->CellWeight(c));
    line.GetCell(first)->SetFormat(texts::kCountFormat);
    line.GetCell(first + 1)->SetDouble(scale * theta.At(c, 0) + location);
    line.GetCell(first + 1)->SetEstimateIndex(true, c);
    line.GetCell(first + 2)->SetDouble(scale * StandardError(c));
  }
  TableRow& last = table.GetRow(row);
  last.GetCell(0)->SetText(texts::kRootMse);
  for (int j = 1; j <= first; ++j) last.GetCell(j)->SetText(texts::kEllipsis);
  last.GetCell(first + 1)->SetDouble(scale * theta.At(cellCount_, 0));
  last.GetCell(first + 2)->SetDouble(scale * StandardError(cellCount_));
  WriteLogLikelihoodNote(table, row + 1);
  return table;
}

Table& MmlMeansModel::GetOutput() {
  Table& table = StatModel::GetResultTable();
  double scale = 1.0, location = 0.0;
  GetReportingScale(scale, location);
  const int first = std::max(GetModelSpec()->ModelVariables.GetCount(), 1);
  const Matrix& theta = GetTheta();
  if (cellTally_ == nullptr || theta.GetRowCount() < GetParameterCount() || cellCount_ == 0) return table;
  const double total = cellTally_->TotalWeight();
  for (int c = 0; c < cellCount_; ++c) {
    const int row = 2 + c;
    WriteCellLabels(table, row, c);
    TableRow& line = table.GetRow(row);
    int column = first;
    auto put = [&](double value, std::string_view format) {
      line.GetCell(column)->SetDouble(value);
      line.GetCell(column)->SetFormat(format);
      ++column;
    };
    put(cellTally_->CellWeight(c), texts::kOutputCountFormat);
    put(100.0 * cellTally_->CellWeight(c) / total, texts::kPercentFormat);
    put(scale * theta.At(c, 0) + location, texts::kValueFormat);
    put(scale * StandardError(c), texts::kValueFormat);
    if (separate_) {
      put(scale * theta.At(SigmaIndex(c), 0), texts::kValueFormat);
      put(scale * StandardError(SigmaIndex(c)), texts::kValueFormat);
    }
  }
  return table;
}

void MmlMeansModel::TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf,
                                     int kind) {
  double scale = 1.0, location = 0.0;
  GetReportingScale(scale, location);
  Matrix v;
  GetVarianceMatrix(v);
  const int c = record.firstIndex;
  const double estimate = scale * GetTheta().At(c, 0) + location;
  record.firstValue = estimate;
  record.secondValue = value;
  record.kind = kind;
  record.difference = estimate - value;
  record.standardError = std::sqrt(scale * v.At(c, c) * scale + valueStdErr * valueStdErr);
  record.degreesOfFreedom = GetTestDegreesOfFreedom(c, c) + (kind == 0 ? valueDf : 0.0);
  record.statistic = record.difference / record.standardError;
  record.SetParameterName(1, NewParameterLabel(c));
  record.PValue();
}

void MmlMeansModel::TestDifference(TestStatistic& record) {
  double scale = 1.0, location = 0.0;
  GetReportingScale(scale, location);
  Matrix v;
  GetVarianceMatrix(v);
  const int c = record.firstIndex;
  const int d = record.secondIndex;
  const Matrix& theta = GetTheta();
  record.firstValue = scale * theta.At(c, 0) + location;
  record.secondValue = scale * theta.At(d, 0) + location;
  record.difference = record.firstValue - record.secondValue;
  record.degreesOfFreedom = GetTestDegreesOfFreedom(c, d);
  record.standardError = std::sqrt(scale * scale * (v.At(d, d) + v.At(c, c)) - 2.0 * scale * scale * v.At(c, d));
  record.statistic = record.difference / record.standardError;
  record.pValue = 2.0 * TailT(record.statistic, record.degreesOfFreedom);
  record.SetParameterName(1, NewParameterLabel(c));
  record.SetParameterName(2, NewParameterLabel(d));
}

std::unique_ptr<ChartCellTable> MmlMeansModel::GetChartTable() {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  auto chart = std::make_unique<ChartCellTable>(g);
  if (cellTally_ == nullptr || db == nullptr) return chart;
  double scale = 1.0, location = 0.0;
  GetReportingScale(scale, location);
  const ChartCategories categories(*chart, 0, spec, 0, g, cellTally_);
  chart->SetDependentLabel(FormatDependentName());
  chart->SetTitle(spec.RunTitle);
  chart->AllocateCells();
  const Matrix& theta = GetTheta();
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  std::vector<int> indexes(static_cast<std::size_t>(std::max(g, 1)));
  for (int c = 0; c < cellCount_ && c < theta.GetRowCount(); ++c) {
    cellTally_->GetCellKey(c, key.data());
    categories.Locate(key.data(), indexes.data());
    chart->SetCell(indexes.data(), g, scale * theta.At(c, 0) + location, scale * StandardError(c));
  }
  return chart;
}

void MmlMeansModel::ComputePosteriors() {
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  if (db == nullptr) return;
  const std::string mean = db->MakeUniqueVariableName(texts::kPosteriorMean);
  const std::string variance = db->MakeUniqueVariableName(texts::kPosteriorVariance);
  const std::string error = db->MakeUniqueVariableName(texts::kPosteriorError);
  posteriorLabel_ = texts::kPosteriorLabel;
  const int rc = CreatePosteriorVariables(mean, variance, error, 'D', 0);
  posteriorLabel_.clear();
  if (rc == -1 && !db->GetLastError().empty()) SetAbortStatus(db->GetLastError());
}

int MmlMeansModel::CreatePosteriorVariables(const std::string& meanName, const std::string& varianceName,
                                            const std::string& errorName, char type, int flag) {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || cellTally_ == nullptr || spec.Quadrecords.empty()) return -1;
  const Matrix& theta = GetTheta();
  if (theta.GetRowCount() != GetParameterCount() || cellCount_ == 0) return -1;
  const CQuadrecord* slot = CurrentQuadrature(&spec);
  const int points = spec.Quadrecords.front().GetPoints();
  if (slot == nullptr || slot->GetColumns().GetCount() < points) {
    if (db->SetUpQuadrature(spec) != 0) {
      SetAbortStatus(db->GetLastError());
      return -1;
    }
    slot = CurrentQuadrature(&spec);
    if (slot == nullptr || slot->GetColumns().GetCount() < points) return -1;
  }
  if (db->FindVariable(meanName) >= 0) return -1;
  if (!errorName.empty() && db->FindVariable(errorName) >= 0) return -2;
  if (!varianceName.empty() && db->FindVariable(varianceName) >= 0) return -3;
  const int meanIndex = db->AddNewVariable(meanName, posteriorLabel_, type, flag, true);
  if (meanIndex < 0) return -1;
  const int varianceIndex = varianceName.empty() ? -1 : db->AddNewVariable(varianceName, posteriorLabel_, type, flag, true);
  if (!varianceName.empty() && varianceIndex < 0) return -1;
  const int errorIndex = errorName.empty() ? -1 : db->AddNewVariable(errorName, posteriorLabel_, type, flag, true);
  if (!errorName.empty() && errorIndex < 0) return -1;

  // The kernel's rows at the estimates of the run.
  if (cellKernel_ == nullptr) {
    const CQuadrecord& q = spec.Quadrecords.front();
    cellKernel_ = std::make_unique<MmlCellKernel>(q.GetPoints(), q.GetMinimum(), q.GetRange(), cellCount_, separate_);
  }
  if (cellKernel_->SetParameters(theta.Data()) != MmlStatus::kOk) return -1;
  Matrix v;
  GetVarianceMatrix(v);
  const int g = spec.ModelVariables.GetCount();
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  std::vector<double> p(static_cast<std::size_t>(points));
  const BitVector* filter = spec.HasFilterMarks() ? &spec.FilterMarks : nullptr;
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    if (filter != nullptr && !filter->Test(static_cast<std::size_t>(r))) continue;
    bool present = true;
    for (int j = 0; j < g && present; ++j) {
      key[static_cast<std::size_t>(j)] = db->GetValue(r, spec.ModelVariables[j]);
      present = IsValue(key[static_cast<std::size_t>(j)]);
    }
    bool responses = false;
    for (int k = 0; k < points && present; ++k) {
      p[static_cast<std::size_t>(k)] = db->GetValue(r, slot->GetColumns()[k]);
      present = IsValue(p[static_cast<std::size_t>(k)]);
      responses = responses || p[static_cast<std::size_t>(k)] != 1.0;
    }
    if (!present) continue;
    // A record of a cell the run dropped has no prior, and so no posterior.
    const int c = cellTally_->FindCell(key.data());
    if (c < 0 || c >= cellCount_) continue;
    const double sigma = theta.At(SigmaIndex(c), 0);
    const double vcc = v.At(c, c);
    double mean = theta.At(c, 0), variance = sigma * sigma, error = vcc;
    if (responses) {
      const MmlPosterior post = cellKernel_->Posterior(c, p.data());
      if (post.mean == MmlKernel::kMissing) continue;  // no posterior: the variables stay missing
      mean = post.mean;
      variance = post.variance;
      const double share = variance / (variance + sigma * sigma);
      error = 3.0 * share * share * vcc;
    }
    db->SetValue(r, meanIndex, mean);
    if (varianceIndex >= 0) db->SetValue(r, varianceIndex, variance);
    if (errorIndex >= 0) db->SetValue(r, errorIndex, error);
  }
  return 0;
}

int MmlMeansModel::CreateResultVariable(std::string_view name, std::string_view label) {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || cellTally_ == nullptr || db->FindVariable(name) >= 0) return -1;
  const Matrix& theta = GetTheta();
  if (theta.GetRowCount() != GetParameterCount() || cellCount_ == 0) return -1;
  const int index = db->AddNewVariable(name, label.empty() ? name : label, 'D', 0, true);
  if (index < 0) return -1;
  const int g = spec.ModelVariables.GetCount();
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  const BitVector* filter = spec.HasFilterMarks() ? &spec.FilterMarks : nullptr;
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    if (filter != nullptr && !filter->Test(static_cast<std::size_t>(r))) continue;
    bool present = true;
    for (int j = 0; j < g && present; ++j) {
      key[static_cast<std::size_t>(j)] = db->GetValue(r, spec.ModelVariables[j]);
      present = IsValue(key[static_cast<std::size_t>(j)]);
    }
    if (!present) continue;
    const int c = cellTally_->FindCell(key.data());
    if (c >= 0 && c < cellCount_) db->SetValue(r, index, theta.At(c, 0));
  }
  return 0;
}

}  // namespace qv
