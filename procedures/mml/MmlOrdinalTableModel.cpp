#include "procedures/mml/MmlOrdinalTableModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>

#include "data/database/AnalysisDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/run/MmlModel.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"
#include "procedures/common/RegressionRow.h"

namespace qv {

namespace texts = mmlordinal_texts;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRootTwoPi = 2.5066282746310004535;
constexpr double kInverseRootTwoPi = 0.3989422804014327;

// Φ(b) - Φ(a) for a <= b, from the upper tails when both lie above 0, so that the
// difference of two numbers near 1 keeps its digits.
double NormalInterval(double a, double b) {
  if (a > 0.0) return NormalCdf(-a) - NormalCdf(-b);
  return NormalCdf(b) - NormalCdf(a);
}

// ρ beyond ±1 folded back into [-1, 1].
double Fold(double rho) {
  if (rho > 1.0) return 2.0 - rho;
  if (rho < -1.0) return -2.0 - rho;
  return rho;
}

std::string FormatInt(const char* form, int value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, form, value);
  return buffer;
}

}  // namespace

MmlOrdinalTableModel::MmlOrdinalTableModel(std::unique_ptr<ModelSpec> spec)
    : StatModel(std::move(spec), nullptr), statusBlock_(&GetStatusBlock()) {
  if (ModelSpec* s = GetModelSpec(); s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  AddCommand(texts::kUnderlyingCommand, texts::kUnderlying);
  AddCommand(texts::kVarianceCommand, texts::kVariance);
}

MmlOrdinalTableModel::~MmlOrdinalTableModel() = default;

void MmlOrdinalTableModel::GetParamInputSpec(ParamInputSpec& launch) {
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

void MmlOrdinalTableModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.NoConstant = 1;
  spec.TermCount = 1;
  spec.ParameterCount = static_cast<std::int16_t>(spec.ModelVariables.GetCount());
}

void MmlOrdinalTableModel::GatherColumns(std::vector<int>& columns) const {
  columns.clear();
  if (const ModelSpec* spec = GetModelSpec(); spec != nullptr) GatherPointAndModelColumns(*spec, columns);
}

std::int16_t MmlOrdinalTableModel::InitEstimation() {
  categoryTally_.reset();
  categoryCount_ = 0;
  rows_.Reset(0, 0, 0);
  const std::int16_t rc = StatModel::InitEstimation();
  if (rc != 0) return rc;
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const CQuadrecord* slot = db != nullptr ? db->GetQuadratureSlot(db->GetCurrentSlot(0)) : nullptr;
  const int q = spec.Quadrecords.empty() ? 0 : spec.Quadrecords.front().GetPoints();
  if (slot == nullptr || q < 2 || slot->GetColumns().GetCount() < q || spec.ModelVariables.GetCount() < 1) {
    SetAbortStatus(texts::kNoQuadrature);
    return kSetUpFailedCode;
  }
  const int g = spec.ModelVariables.GetCount();
  categoryTally_ = std::make_unique<Varcoder>(100, g);
  int cells = 0;
  // The database's text (no marks, too many categories, a small category under "Abort")
  // becomes the run's status.
  if (db->CodeCategories(spec.ModelVariables, cells, *categoryTally_, spec) != 0) return 1;
  CheckCategoryCounts(*categoryTally_, true);
  const int m = categoryTally_->CellCount();
  if (m < 2) {
    SetAbortStatus(texts::kFewerThanTwoLevels);
    return kFewerThanTwoLevelsCode;
  }
  categoryCount_ = m;
  SetParameterCount(m + 2);
  const Matrix& grid = GetQuadraturePoints();
  points_.assign(static_cast<std::size_t>(grid.GetRowCount()), 0.0);
  for (int i = 0; i < grid.GetRowCount(); ++i) points_[static_cast<std::size_t>(i)] = grid.At(i, 0);
  rows_.Reset(q, m, m + 2);
  recordScore_.assign(static_cast<std::size_t>(m + 2), 0.0);
  return 0;
}

void MmlOrdinalTableModel::FreeEstimation() {
  rows_.Reset(0, 0, 0);
  points_.clear();
  StatModel::FreeEstimation();
}

void MmlOrdinalTableModel::SetStatusFromConst(std::string_view text) const { statusBlock_->SetStatus(text, 1); }

void MmlOrdinalTableModel::BuildRecordArrays() {
  const GatheredRecords& gathered = Gathered();
  const int q = rows_.PointCount();
  const int g = GetModelSpec()->ModelVariables.GetCount();
  std::vector<int> categories(static_cast<std::size_t>(std::max<std::int64_t>(gathered.rowCount, 0)), -1);
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    if (gathered.columnCount < q + g) break;
    const double* row = gathered.Row(r);
    for (int j = 0; j < g; ++j) key[static_cast<std::size_t>(j)] = row[q + j];
    categories[static_cast<std::size_t>(r)] = categoryTally_->FindCell(key.data());
  }
  rows_.Gather(gathered, categories);
}

std::vector<double> MmlOrdinalTableModel::Thresholds(const double* theta, int categories) {
  std::vector<double> tau(static_cast<std::size_t>(std::max(categories - 1, 0)));
  for (int j = 0; j + 1 < categories; ++j)
    tau[static_cast<std::size_t>(j)] =
        j == 0 ? theta[3] : tau[static_cast<std::size_t>(j - 1)] + std::abs(theta[3 + j]);
  return tau;
}

std::int16_t MmlOrdinalTableModel::Tabulate(const double* theta) {
  const int m = categoryCount_;
  const int q = rows_.PointCount();
  if (m < 2 || q < 1) {
    SetStatusFromConst(texts::kRecordNotUsable);
    return kRecordNotUsableCode;
  }
  for (int k = 0; k < m + 2; ++k)
    if (!std::isfinite(theta[k])) {
      SetStatusFromConst(texts::kParameterNotFinite);
      return kParameterCode;
    }
  const double mu = theta[0];
  const double sigma = theta[1];
  if (!(sigma > 0.0) || !std::isnormal(sigma * sigma)) {
    SetStatusFromConst(texts::kSigmaNotPositive);
    return kParameterCode;
  }
  // The fold is a reflection: the derivative in the stored ρ changes sign with it.
  const double rho = Fold(theta[2]);
  const double rhoSign = std::abs(theta[2]) > 1.0 ? -1.0 : 1.0;
  const double oneMinus = 1.0 - rho * rho;
  if (!(oneMinus > 0.0)) {
    SetStatusFromConst(texts::kRhoAtBound);
    return kParameterCode;
  }
  const double r = std::sqrt(oneMinus);
  const double densityFactor = 1.0 / std::sqrt(kTwoPi * oneMinus);             // ∂Φ(z)/∂τ per E
  const double rhoFactor = 1.0 / (sigma * kRootTwoPi * oneMinus * r);           // (1 - ρ²)^{3/2}
  std::vector<double> tau = Thresholds(theta, m);
  tau.push_back(kTopBound);
  // d|δ_k|/dδ_k; the first threshold is δ_0 itself.
  std::vector<double> sign(static_cast<std::size_t>(m - 1), 1.0);
  for (int k = 1; k + 1 < m; ++k) sign[static_cast<std::size_t>(k)] = theta[3 + k] < 0.0 ? -1.0 : 1.0;

  std::vector<double> z(static_cast<std::size_t>(m)), e(static_cast<std::size_t>(m)), dTau(static_cast<std::size_t>(m));
  for (int i = 0; i < q; ++i) {
    const double d = points_[static_cast<std::size_t>(i)] - mu;
    const double a = d / sigma;
    const double phi = std::exp(-0.5 * a * a) / sigma;
    for (int j = 0; j < m; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      z[uj] = (tau[uj] - rho * a) / r;
      e[uj] = std::exp(-0.5 * z[uj] * z[uj]);
      dTau[uj] = phi * e[uj] * densityFactor;
    }
    for (int j = 0; j < m; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      const double dC = j == 0 ? NormalCdf(z[0]) : NormalInterval(z[uj - 1], z[uj]);
      const double ePrev = j == 0 ? 0.0 : e[uj - 1];
      const double dE = e[uj] - ePrev;
      const double tauPrev = j == 0 ? -kTopBound : tau[uj - 1];
      rows_.Row(j, 0)[i] = phi * dC;
      rows_.Row(j, 1)[i] = phi * (d * dC + sigma * rho * dE * densityFactor) / (sigma * sigma);
      rows_.Row(j, 2)[i] =
          phi * ((d * d - sigma * sigma) * dC + sigma * rho * d * dE * densityFactor) / (sigma * sigma * sigma);
      rows_.Row(j, 3)[i] =
          -rhoSign * phi * ((d - rho * sigma * tau[uj]) * e[uj] - (d - rho * sigma * tauPrev) * ePrev) * rhoFactor;
      // W_j depends on τ_j (j < m - 1) with +dTau_j and on τ_(j-1) with -dTau_(j-1);
      // τ_t = δ_0 + |δ_1| + ... + |δ_t|.
      for (int k = 0; k + 1 < m; ++k) {
        double v = 0.0;
        if (j + 1 < m && k <= j) v += dTau[uj];
        if (j >= 1 && k <= j - 1) v -= dTau[uj - 1];
        rows_.Row(j, 4 + k)[i] = sign[static_cast<std::size_t>(k)] * v;
      }
    }
  }
  return 0;
}

std::int16_t MmlOrdinalTableModel::BeginIteration() {
  if (categoryCount_ < 2) return kRecordNotUsableCode;
  Matrix& theta = Theta();
  // Move the parameters to the equivalent point the likelihood uses (see the class).
  if (theta.At(1, 0) < 0.0) {
    theta.At(1, 0) = -theta.At(1, 0);
    theta.At(2, 0) = -theta.At(2, 0);
  }
  theta.At(2, 0) = Fold(theta.At(2, 0));
  for (int k = 1; k + 1 < categoryCount_; ++k) theta.At(3 + k, 0) = std::abs(theta.At(3 + k, 0));
  if (!rows_.IsGathered()) BuildRecordArrays();
  return Tabulate(theta.Data());
}

std::int16_t MmlOrdinalTableModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  const std::int16_t rc = rows_.Accumulate(first, last, sums);
  if (rc != 0) SetStatusFromConst(texts::kRecordNotUsable);
  return rc;
}

std::int16_t MmlOrdinalTableModel::EvaluateRow(std::int64_t r, double& logL, std::vector<double>& score) {
  if (!rows_.IsGathered()) BuildRecordArrays();
  score.assign(static_cast<std::size_t>(rows_.ParameterCount()), 0.0);
  return rows_.Record(r, logL, score.data());
}

std::int16_t MmlOrdinalTableModel::RecordLogLikelihood(double& logLikelihood) {
  const std::int16_t rc = EvaluateRow(CurrentRow(), logLikelihood, recordScore_);
  if (rc != 0) SetAbortStatus(texts::kRecordNotUsable);
  return rc;
}

std::int16_t MmlOrdinalTableModel::Gradient(Matrix& g) {
  double logL = 0.0;
  const std::int16_t rc = EvaluateRow(CurrentRow(), logL, recordScore_);
  if (rc != 0) return rc;
  for (int j = 0; j < g.GetRowCount() && j < static_cast<int>(recordScore_.size()); ++j)
    g.At(j, 0) = recordScore_[static_cast<std::size_t>(j)];
  return 0;
}

void MmlOrdinalTableModel::SetStartValues() {
  const ModelSpec& spec = *GetModelSpec();
  Matrix& theta = Theta();
  const int m = categoryCount_;
  const GatheredRecords& gathered = Gathered();
  const int q = static_cast<int>(points_.size());
  double w1 = 0.0, s1 = 0.0, s2 = 0.0;
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const double* p = gathered.Row(r);
    double sum = 0.0, first = 0.0;
    bool usable = gathered.columnCount >= q;
    for (int i = 0; usable && i < q; ++i) {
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
  const std::size_t supplied = spec.StartValues.size();
  bool given = supplied > 0 && spec.StartValueGiven.size() >= supplied;
  for (std::size_t k = 0; given && k < supplied; ++k) given = spec.StartValueGiven[k] != 0;
  const double mu = w1 > 0.0 ? s1 / w1 : 0.0;
  const double variance = w1 > 0.0 ? s2 / w1 - mu * mu : 1.0;
  theta.At(0, 0) = given && supplied > 0 ? spec.StartValues[0] : mu;
  theta.At(1, 0) = given && supplied > 1 ? spec.StartValues[1] : (variance > 0.0 ? std::sqrt(variance) : 1.0);
  theta.At(2, 0) = given && supplied > 2 ? spec.StartValues[2] : 0.6;
  double total = 0.0;
  for (int j = 0; j < m; ++j) total += categoryTally_->CellWeight(j);
  double cumulative = 0.0, previous = 0.0;
  for (int j = 0; j + 1 < m; ++j) {
    cumulative += categoryTally_->CellWeight(j);
    const double t = InverseNormalTable(cumulative / total);
    theta.At(3 + j, 0) = t - previous;
    previous = t;
  }
}

std::vector<double> MmlOrdinalTableModel::CategoryMeans() const {
  const Matrix& theta = GetTheta();
  if (categoryCount_ < 2 || theta.GetRowCount() < categoryCount_ + 2) return {};
  return CategoryMeans(theta.Data(), categoryCount_);
}

std::vector<double> MmlOrdinalTableModel::CategoryMeans(const double* theta, int categories) {
  const int m = categories;
  std::vector<double> means;
  if (m < 2) return means;
  const double mu = theta[0], sigma = theta[1], rho = theta[2];
  // The thresholds of the likelihood, through |δ|.
  const std::vector<double> t = Thresholds(theta, m);
  double hPrev = 0.0, lPrev = 0.0;
  for (int j = 0; j + 1 < m; ++j) {
    const double tj = t[static_cast<std::size_t>(j)];
    const double h = NormalCdf(tj);
    const double l = kInverseRootTwoPi * std::exp(-0.5 * tj * tj);
    means.push_back(mu + sigma * rho * (lPrev - l) / (h - hPrev));
    hPrev = h;
    lPrev = l;
  }
  means.push_back(mu + sigma * rho * lPrev / (1.0 - hPrev));
  return means;
}

std::string MmlOrdinalTableModel::ParameterName(int i) {
  if (i == 0) return std::string(texts::kMu);
  if (i == 1) return std::string(texts::kSigma);
  if (i == 2) return std::string(texts::kRho);
  return FormatInt(texts::kCut, i - 2);
}

std::string MmlOrdinalTableModel::FormatDependentIds() const {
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

Table& MmlOrdinalTableModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  table.SetKind(5);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  WriteRunReport(table, 1);
  std::string testName, subtestName;
  double scale = 1.0, location = 0.0;
  if (!spec.Quadrecords.empty() && db != nullptr) {
    const CQuadrecord& q = spec.Quadrecords.front();
    testName = db->GetTestName(q.GetTestId());
    subtestName = db->GetSubtestName(q.GetTestId(), q.GetSubtestId());
    spec.GetSubtestScale(q.GetTestId(), q.GetSubtestId(), scale, location);
  }
  char buffer[600];
  std::snprintf(buffer, sizeof buffer, mmlmodel_messages::kDependentVariable, testName.c_str(), subtestName.c_str());
  table.GetRow(2).SetKind(2);
  table.GetRow(2).GetCell(0)->SetText(buffer);
  TableRow& header = table.GetRow(3);
  header.SetKind(3);
  const int variable = spec.ModelVariables.GetCount() > 0 ? spec.ModelVariables[0] : -1;
  if (db != nullptr && variable >= 0) header.GetCell(0)->SetText(db->GetVariableDisplayName(variable));
  header.GetCell(1)->SetText(spec.WeightVariable >= 0 ? texts::kWeightedN : texts::kN);
  header.GetCell(2)->SetText(texts::kEstimate);
  const std::vector<double> means = CategoryMeans();
  if (categoryTally_ == nullptr || db == nullptr || static_cast<int>(means.size()) != categoryCount_) return table;
  double key = 0.0;
  for (int j = 0; j < categoryCount_; ++j) {
    TableRow& line = table.GetRow(4 + j);
    categoryTally_->GetCellKey(j, &key);
    line.GetCell(0)->SetText(db->FormatValue(variable, key));
    line.GetCell(1)->SetDouble(categoryTally_->CellWeight(j));
    line.GetCell(1)->SetFormat(texts::kCountFormat);
    line.GetCell(2)->SetDouble(scale * means[static_cast<std::size_t>(j)] + location);
  }
  return table;
}

Table& MmlOrdinalTableModel::GetCommandResult(int id) {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  if (id != texts::kUnderlyingCommand && id != texts::kVarianceCommand) return StatModel::GetCommandResult(id);
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const Matrix& theta = GetTheta();
  Matrix v;
  GetVarianceMatrix(v);
  const int n = std::min(theta.GetRowCount(), v.GetRowCount());
  table.SetKind(5);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(texts::kTableTitle);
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
      line.GetCell(0)->SetText(ParameterName(i));
      line.GetCell(1)->SetDouble(theta.At(i, 0));
      line.GetCell(2)->SetDouble(std::sqrt(v.At(i, i)));
    }
    return table;
  }
  table.GetRow(1).SetKind(1);
  table.GetRow(1).GetCell(0)->SetText(texts::kVarianceTitle);
  WriteRunReport(table, 2);
  TableRow& header = table.GetRow(3);
  header.GetCell(0)->SetText(texts::kParameter);
  for (int j = 0; j < n; ++j) header.GetCell(j + 1)->SetText(ParameterName(j));
  for (int j = 0; j < n; ++j) {
    TableRow& line = table.GetRow(4 + j);
    line.GetCell(0)->SetText(ParameterName(j));
    for (int k = 0; k < n; ++k) {
      line.GetCell(k + 1)->SetDouble(v.At(j, k));
      line.GetCell(k + 1)->SetFormat(texts::kMatrixFormat);
    }
  }
  return table;
}

}  // namespace qv
