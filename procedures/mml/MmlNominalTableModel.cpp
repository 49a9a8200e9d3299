#include "procedures/mml/MmlNominalTableModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>

#include "data/database/AnalysisDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/run/MmlModel.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Exceptions.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"
#include "procedures/common/RegressionRow.h"

namespace qv {

namespace texts = mmlnominal_texts;

namespace {

std::string FormatInt(const char* form, int value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, form, value);
  return buffer;
}

}  // namespace

MmlNominalTableModel::MmlNominalTableModel(std::unique_ptr<ModelSpec> spec, int innerPoints)
    : StatModel(std::move(spec), nullptr), statusBlock_(&GetStatusBlock()), innerGridSize_(innerPoints) {
  if (innerPoints < 2) throw QvException(texts::kInnerPointsTooFew);
  // The spacing is kept in single precision, as the grid has always been laid out.
  const double step = static_cast<double>(static_cast<float>(8.0 / (innerPoints - 1)));
  innerGrid_.resize(static_cast<std::size_t>(innerPoints));
  for (int j = 0; j < innerPoints; ++j) innerGrid_[static_cast<std::size_t>(j)] = j * step - 4.0;
  if (ModelSpec* s = GetModelSpec(); s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  AddCommand(texts::kUnderlyingCommand, texts::kUnderlying);
  AddCommand(texts::kVarianceCommand, texts::kVariance);
}

MmlNominalTableModel::~MmlNominalTableModel() = default;

void MmlNominalTableModel::GetParamInputSpec(ParamInputSpec& launch) {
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

void MmlNominalTableModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.NoConstant = 1;
  spec.TermCount = 1;
  spec.ParameterCount = static_cast<std::int16_t>(spec.ModelVariables.GetCount());
}

void MmlNominalTableModel::GatherColumns(std::vector<int>& columns) const {
  columns.clear();
  if (const ModelSpec* spec = GetModelSpec(); spec != nullptr) GatherPointAndModelColumns(*spec, columns);
}

std::int16_t MmlNominalTableModel::InitEstimation() {
  categories_.reset();
  levelCount_ = 0;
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
  categories_ = std::make_unique<Varcoder>(100, spec.ModelVariables.GetCount());
  int cells = 0;
  // The database's text (no marks, too many categories, a small category under "Abort")
  // becomes the run's status.
  if (db->CodeCategories(spec.ModelVariables, cells, *categories_, spec) != 0) return 1;
  CheckCategoryCounts(*categories_, true);
  const int k = categories_->CellCount();
  if (k < 2) {
    SetAbortStatus(texts::kFewerThanTwoLevels);
    return kFewerThanTwoLevelsCode;
  }
  levelCount_ = k;
  SetParameterCount(2 * k);
  const Matrix& grid = GetQuadraturePoints();
  points_.assign(static_cast<std::size_t>(grid.GetRowCount()), 0.0);
  for (int i = 0; i < grid.GetRowCount(); ++i) points_[static_cast<std::size_t>(i)] = grid.At(i, 0);
  rows_.Reset(q, k, 2 * k);
  recordScore_.assign(static_cast<std::size_t>(2 * k), 0.0);
  return 0;
}

void MmlNominalTableModel::FreeEstimation() {
  rows_.Reset(0, 0, 0);
  points_.clear();
  StatModel::FreeEstimation();
}

void MmlNominalTableModel::SetStatusFromConst(std::string_view text) const { statusBlock_->SetStatus(text, 1); }

void MmlNominalTableModel::BuildRecordArrays() {
  const GatheredRecords& gathered = Gathered();
  const int q = rows_.PointCount();
  const int g = GetModelSpec()->ModelVariables.GetCount();
  std::vector<int> cells(static_cast<std::size_t>(std::max<std::int64_t>(gathered.rowCount, 0)), -1);
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    if (gathered.columnCount < q + g) break;
    const double* row = gathered.Row(r);
    for (int j = 0; j < g; ++j) key[static_cast<std::size_t>(j)] = row[q + j];
    cells[static_cast<std::size_t>(r)] = categories_->FindCell(key.data());
  }
  rows_.Gather(gathered, cells);
}

std::int16_t MmlNominalTableModel::TabulateInto(const double* theta, MmlCategoryRows& rows) const {
  const int k = levelCount_;
  const int q = static_cast<int>(points_.size());
  if (k < 2 || q < 1 || rows.PointCount() != q || rows.CategoryCount() != k) {
    SetStatusFromConst(texts::kRecordNotUsable);
    return kRecordNotUsableCode;
  }
  for (int p = 0; p < 2 * k; ++p)
    if (!std::isfinite(theta[p])) {
      SetStatusFromConst(texts::kParameterNotFinite);
      return kParameterCode;
    }
  const double mu = theta[0];
  const double sigma = theta[1];
  if (!(sigma > 0.0) || !std::isnormal(sigma * sigma)) {
    SetStatusFromConst(texts::kSigmaNotPositive);
    return kParameterCode;
  }
  const double* beta = theta + 2;       // β_1 .. β_(K-1)
  const double* alpha = theta + 1 + k;  // α_1 .. α_(K-1)
  const auto uk = static_cast<std::size_t>(k);
  // Per inner point: Φ, the density φ and e of every category's z_j - m_l.
  std::vector<double> cdf(uk), pdf(uk), ex(uk), utility(uk);
  // Per category k: Σ_j h_jk and Σ_j ∂h_jk/∂m_c for every non-reference c (K-1 values).
  std::vector<double> sumH(uk), sumD(uk * (uk - 1));
  rows.ClearTables();
  for (int i = 0; i < q; ++i) {
    const double t = points_[static_cast<std::size_t>(i)];
    const double g = (t - mu) / sigma;
    const double prior = std::exp(-0.5 * g * g) / sigma;
    utility[0] = 0.0;
    for (std::size_t l = 1; l < uk; ++l) utility[l] = beta[l - 1] * t + alpha[l - 1];
    std::fill(sumH.begin(), sumH.end(), 0.0);
    std::fill(sumD.begin(), sumD.end(), 0.0);
    for (double z : innerGrid_) {
      for (std::size_t l = 0; l < uk; ++l) {
        const double u = z - utility[l];
        cdf[l] = NormalCdf(u);
        pdf[l] = NormalPdf(u);
        ex[l] = std::exp(-0.5 * u * u);
      }
      for (std::size_t c = 0; c < uk; ++c) {
        double others = 1.0;  // Π_(l≠c) Φ_l
        for (std::size_t l = 0; l < uk; ++l)
          if (l != c) others *= cdf[l];
        const double h = ex[c] * others;
        sumH[c] += h;
        double* d = sumD.data() + c * (uk - 1);
        for (std::size_t o = 1; o < uk; ++o) {
          if (o == c) {
            d[o - 1] += h * (z - utility[c]);
          } else {
            // -e_c φ_o Π_(l≠c,o) Φ_l, formed without dividing by Φ_o.
            double rest = ex[c] * pdf[o];
            for (std::size_t l = 0; l < uk; ++l)
              if (l != c && l != o) rest *= cdf[l];
            d[o - 1] -= rest;
          }
        }
      }
    }
    for (int c = 0; c < k; ++c) {
      const auto uc = static_cast<std::size_t>(c);
      const double w = prior * sumH[uc];
      rows.Row(c, 0)[i] = w;
      rows.Row(c, 1)[i] = g * w / sigma;
      rows.Row(c, 2)[i] = (g * g - 1.0) * w / sigma;
      const double* d = sumD.data() + uc * (uk - 1);
      for (int o = 1; o < k; ++o) {
        const double dAlpha = prior * d[o - 1];
        rows.Row(c, 2 + o)[i] = t * dAlpha;   // β_o
        rows.Row(c, 1 + k + o)[i] = dAlpha;   // α_o
      }
    }
  }
  return 0;
}

std::int16_t MmlNominalTableModel::Tabulate(const double* theta) { return TabulateInto(theta, rows_); }

std::int16_t MmlNominalTableModel::BeginIteration() {
  if (levelCount_ < 2) return kRecordNotUsableCode;
  Matrix& theta = Theta();
  // The prior depends on σ through σ² and 1/σ: a negative σ is the same model up to the
  // sign of L, so the step is taken to |σ|.
  if (theta.At(1, 0) < 0.0) theta.At(1, 0) = -theta.At(1, 0);
  if (!rows_.IsGathered()) BuildRecordArrays();
  return Tabulate(theta.Data());
}

std::string_view MmlNominalTableModel::RecordFailureText(std::int16_t code) {
  return code == kCategoryNotFoundCode ? texts::kIndexOutOfRange : texts::kRecordNotUsable;
}

std::int16_t MmlNominalTableModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  const std::int16_t rc = rows_.Accumulate(first, last, sums);
  if (rc != 0) SetStatusFromConst(RecordFailureText(rc));
  return rc;
}

std::int16_t MmlNominalTableModel::EvaluateRow(std::int64_t r, double& logL, std::vector<double>& score) {
  if (!rows_.IsGathered()) BuildRecordArrays();
  score.assign(static_cast<std::size_t>(rows_.ParameterCount()), 0.0);
  return rows_.Record(r, logL, score.data());
}

std::int16_t MmlNominalTableModel::RecordLogLikelihood(double& logLikelihood) {
  const std::int16_t rc = EvaluateRow(CurrentRow(), logLikelihood, recordScore_);
  if (rc != 0) SetAbortStatus(RecordFailureText(rc));
  return rc;
}

std::int16_t MmlNominalTableModel::Gradient(Matrix& g) {
  double logL = 0.0;
  const std::int16_t rc = EvaluateRow(CurrentRow(), logL, recordScore_);
  if (rc != 0) return rc;
  for (int j = 0; j < g.GetRowCount() && j < static_cast<int>(recordScore_.size()); ++j)
    g.At(j, 0) = recordScore_[static_cast<std::size_t>(j)];
  return 0;
}

void MmlNominalTableModel::SetStartValues() {
  Matrix& theta = Theta();
  theta.SetAll(0.0);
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
  const double mu = w1 > 0.0 ? s1 / w1 : 0.0;
  const double variance = w1 > 0.0 ? s2 / w1 - mu * mu : 1.0;
  theta.At(0, 0) = mu;
  theta.At(1, 0) = variance > 0.0 ? std::sqrt(variance) : 1.0;
}

std::vector<NominalCategorySummary> MmlNominalTableModel::CategorySummaries() {
  std::vector<NominalCategorySummary> out;
  const int k = levelCount_;
  const Matrix& theta = GetTheta();
  const int n = 2 * k;
  if (k < 2 || theta.GetRowCount() != n || points_.empty()) return out;
  MmlCategoryRows rows;
  rows.Reset(static_cast<int>(points_.size()), k, n);
  if (TabulateInto(theta.Data(), rows) != 0) return out;
  Matrix v;
  GetVarianceMatrix(v);
  const bool hasVariance = v.GetRowCount() == n && v.GetColumnCount() == n;
  const int q = static_cast<int>(points_.size());
  std::vector<double> d(static_cast<std::size_t>(n));
  for (int c = 0; c < k; ++c) {
    const double* w = rows.Row(c, 0);
    double total = 0.0, first = 0.0, second = 0.0;
    for (int i = 0; i < q; ++i) {
      const double t = points_[static_cast<std::size_t>(i)];
      total += w[i];
      first += t * w[i];
      second += t * t * w[i];
    }
    NominalCategorySummary s;
    s.mean = first / total;
    s.variance = second / total - s.mean * s.mean;
    for (int p = 0; p < n; ++p) {
      const double* dw = rows.Row(c, p + 1);
      double sum = 0.0;
      for (int i = 0; i < q; ++i) sum += (points_[static_cast<std::size_t>(i)] - s.mean) * dw[i];
      d[static_cast<std::size_t>(p)] = sum / total;
    }
    double quad = 0.0;
    if (hasVariance)
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) quad += d[static_cast<std::size_t>(a)] * v.At(a, b) * d[static_cast<std::size_t>(b)];
    s.meanVariance = quad;
    out.push_back(s);
  }
  return out;
}

std::string MmlNominalTableModel::ParameterName(int i, int categories) {
  if (i == 0) return std::string(texts::kMu);
  if (i == 1) return std::string(texts::kSigma);
  if (i <= categories) return FormatInt(texts::kBeta, i - 1);
  return FormatInt(texts::kAlpha, i - categories);
}

std::string MmlNominalTableModel::FormatDependentIds() const {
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

Table& MmlNominalTableModel::GetResultTable() {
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
  header.GetCell(3)->SetText(texts::kStandardError);
  header.GetCell(4)->SetText(texts::kStandardDeviation);
  const std::vector<NominalCategorySummary> summaries = CategorySummaries();
  if (categories_ == nullptr || db == nullptr || static_cast<int>(summaries.size()) != levelCount_) return table;
  double key = 0.0;
  for (int c = 0; c < levelCount_; ++c) {
    const NominalCategorySummary& s = summaries[static_cast<std::size_t>(c)];
    TableRow& line = table.GetRow(4 + c);
    categories_->GetCellKey(c, &key);
    line.GetCell(0)->SetText(db->FormatValue(variable, key));
    line.GetCell(1)->SetDouble(categories_->CellWeight(c));
    line.GetCell(1)->SetFormat(texts::kCountFormat);
    line.GetCell(2)->SetDouble(s.mean * scale + location);
    line.GetCell(3)->SetDouble(std::sqrt(s.meanVariance) * scale);
    line.GetCell(4)->SetDouble(std::sqrt(s.variance) * scale);
  }
  return table;
}

Table& MmlNominalTableModel::GetCommandResult(int id) {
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
      line.GetCell(0)->SetText(ParameterName(i, levelCount_));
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
  for (int j = 0; j < n; ++j) header.GetCell(j + 1)->SetText(ParameterName(j, levelCount_));
  for (int j = 0; j < n; ++j) {
    TableRow& line = table.GetRow(4 + j);
    line.GetCell(0)->SetText(ParameterName(j, levelCount_));
    for (int k = 0; k < n; ++k) {
      line.GetCell(k + 1)->SetDouble(v.At(j, k));
      line.GetCell(k + 1)->SetFormat(texts::kMatrixFormat);
    }
  }
  return table;
}

}  // namespace qv
