#include "procedures/mml/MmlGpTableModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "graphics/charts/CIrtPlotGraph.h"
#include "graphics/charts/GraphModelSpec.h"
#include "graphics/charts/PlotData.h"
#include "numerics/Exceptions.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"

namespace qv {

namespace texts = mmlgptable_texts;

namespace {

bool IsValue(double v) { return std::isfinite(v) && std::abs(v) < MmlKernel::kMissing; }

std::string FormatPair(const char* form, const std::string& a, const std::string& b) {
  const int size = std::snprintf(nullptr, 0, form, a.c_str(), b.c_str());
  std::string out(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), form, a.c_str(), b.c_str());
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  return out;
}

// The four first and ten second derivatives of r = (u^g - u^(g+h))/s at x, in the
// orders of the model's arrays.
void Derivatives(const CLogisticFamilyDensity& d, double x, double* first, double* second) {
  first[0] = d.DerivLocation(x);
  first[1] = d.DerivScale(x);
  first[2] = d.DerivShape(x);
  first[3] = d.DerivLogShape2(x);
  double ms = 0, mm = 0, mg = 0, mH = 0, ss = 0, sg = 0, sH = 0, gg = 0, gH = 0, HH = 0;
  d.SecondDerivsLocation(x, &ms, &mm, &mg, &mH);
  d.SecondDerivsScale(x, &ss, &sg, &sH);
  d.SecondDerivsShape(x, &gg, &gH);
  d.SecondDerivLogShape2(x, &HH);
  const double values[10] = {mm, ss, gg, HH, ms, mg, mH, sg, sH, gH};
  std::copy(values, values + 10, second);
}

}  // namespace

MmlGpTableModel::MmlGpTableModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : MmlMeansModel(std::move(spec), nullptr, status, true) {
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  // These read the estimates as cell means with one spread (and the point grid's normal
  // prior), which is not what this table estimates.
  for (int id : {mmlmodel_commands::kPredictedValue, mmlmodel_commands::kPosteriors,
                 mmlmodel_commands::kPlausibleValues, mmlmeans_texts::kLineChartCommand,
                 mmlmeans_texts::kBarChartCommand})
    RemoveCommand(id);
  AddCommand(texts::kGraphCommand, texts::kGraphDistributions);
}

MmlGpTableModel::~MmlGpTableModel() = default;

std::int16_t MmlGpTableModel::InitEstimation() {
  GetModelSpec()->MaxIterations = texts::kIterationLimit;
  rowCell_.clear();
  rowCellsBuilt_ = false;
  const std::int16_t rc = MmlMeansModel::InitEstimation();
  if (rc != 0) return rc;
  const ModelSpec& spec = *GetModelSpec();
  groups_ = CellCount();
  points_ = spec.Quadrecords.front().GetPoints();
  SetParameterCount(4 * groups_);
  const auto n = static_cast<std::size_t>(groups_);
  const auto q = static_cast<std::size_t>(points_);
  densities_.assign(n, CLogisticFamilyDensity());
  value_.assign(n * q, 0.0);
  prior_.assign(n * q, 0.0);
  first_.assign(n * 4 * q, 0.0);
  second_.assign(n * kPairs * q, 0.0);
  valueSum_.assign(n, 0.0);
  firstSum_.assign(n * 4, 0.0);
  secondSum_.assign(n * kPairs, 0.0);
  return 0;
}

void MmlGpTableModel::FreeEstimation() {
  rowCell_.clear();
  rowCellsBuilt_ = false;
  MmlMeansModel::FreeEstimation();
}

void MmlGpTableModel::SetStartValues() {
  Matrix& theta = Theta();
  for (int a = 0; a < groups_; ++a) {
    theta.At(a, 0) = texts::kStartLocation;
    theta.At(a + groups_, 0) = texts::kStartScale;
    theta.At(a + 2 * groups_, 0) = texts::kStartShape;
    theta.At(a + 3 * groups_, 0) = texts::kStartLogShape2;
  }
}

void MmlGpTableModel::BuildRowCells() {
  const GatheredRecords& gathered = Gathered();
  const int g = GetModelSpec()->ModelVariables.GetCount();
  rowCell_.assign(static_cast<std::size_t>(gathered.rowCount), -1);
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  Varcoder* tally = GetCellTally();
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const double* row = gathered.Row(r);
    bool usable = IsValue(gathered.weight[static_cast<std::size_t>(r)]) && gathered.columnCount >= points_ + g;
    for (int j = 0; j < points_ && usable; ++j) usable = IsValue(row[j]) && row[j] >= 0.0;
    if (!usable) continue;
    for (int j = 0; j < g; ++j) key[static_cast<std::size_t>(j)] = row[points_ + j];
    rowCell_[static_cast<std::size_t>(r)] = tally->FindCell(key.data());
  }
  rowCellsBuilt_ = true;
}

std::int16_t MmlGpTableModel::BeginIteration() {
  if (groups_ <= 0) return kRecordNotUsableCode;
  if (!rowCellsBuilt_) BuildRowCells();
  Matrix& theta = Theta();
  const auto q = static_cast<std::size_t>(points_);
  const Matrix& grid = GetQuadraturePoints();
  for (int a = 0; a < groups_; ++a) {
    // The density is even in A and G and its derivatives are those in |A| and |G|: the
    // estimates take the signs the derivatives refer to.
    double& scale = theta.At(a + groups_, 0);
    double& shape = theta.At(a + 2 * groups_, 0);
    scale = std::fabs(scale);
    shape = std::fabs(shape);
    CLogisticFamilyDensity& d = densities_[static_cast<std::size_t>(a)];
    d.SetParameters(theta.At(a, 0), scale, shape, theta.At(a + 3 * groups_, 0));
    const auto ua = static_cast<std::size_t>(a);
    double* value = value_.data() + ua * q;
    double* first = first_.data() + ua * 4 * q;
    double* second = second_.data() + ua * kPairs * q;
    double sum = 0.0;
    double firstSum[4] = {0, 0, 0, 0};
    double secondSum[kPairs] = {};
    double d1[4], d2[kPairs];
    for (std::size_t j = 0; j < q; ++j) {
      const double x = grid.At(static_cast<int>(j), 0);
      value[j] = d.UnnormalisedDensity(x) / scale;
      sum += value[j];
      Derivatives(d, x, d1, d2);
      for (std::size_t k = 0; k < 4; ++k) {
        first[k * q + j] = d1[k];
        firstSum[k] += d1[k];
      }
      for (std::size_t k = 0; k < kPairs; ++k) {
        second[k * q + j] = d2[k];
        secondSum[k] += d2[k];
      }
    }
    if (!(sum > 0.0) || !std::isfinite(sum)) {
      SetAbortStatus(mmlmodel_messages::kRecordNotUsable);
      return kRecordNotUsableCode;
    }
    valueSum_[ua] = sum;
    std::copy(firstSum, firstSum + 4, firstSum_.begin() + static_cast<std::ptrdiff_t>(ua * 4));
    std::copy(secondSum, secondSum + kPairs, secondSum_.begin() + static_cast<std::ptrdiff_t>(ua * kPairs));
    for (std::size_t j = 0; j < q; ++j) prior_[ua * q + j] = value[j] / sum;
  }
  return 0;
}

double MmlGpTableModel::GetPriorWeight(int a, int j) const {
  return prior_[static_cast<std::size_t>(a) * static_cast<std::size_t>(points_) + static_cast<std::size_t>(j)];
}

// With R = Σ r_j, T = Σ o_j r_j (so L = T / R) and the like sums of the derivatives:
// d lnL/dk = T_k/T - R_k/R, and minus the second derivative is
// T_k T_l/T² - T_kl/T - R_k R_l/R² + R_kl/R.
bool MmlGpTableModel::RecordTerms(int a, const double* o, double& logL, double* g, double* info) const {
  const auto q = static_cast<std::size_t>(points_);
  const auto ua = static_cast<std::size_t>(a);
  const double* value = value_.data() + ua * q;
  const double* first = first_.data() + ua * 4 * q;
  const double* second = second_.data() + ua * kPairs * q;
  double t = 0.0;
  double tk[4] = {0, 0, 0, 0};
  double tkl[kPairs] = {};
  for (std::size_t j = 0; j < q; ++j) t += o[j] * value[j];
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t j = 0; j < q; ++j) tk[k] += o[j] * first[k * q + j];
  for (std::size_t k = 0; k < kPairs; ++k)
    for (std::size_t j = 0; j < q; ++j) tkl[k] += o[j] * second[k * q + j];
  const double r = valueSum_[ua];
  if (!(t > 0.0) || !std::isfinite(t)) return false;
  logL = std::log(t) - std::log(r);
  const double* rk = firstSum_.data() + ua * 4;
  const double* rkl = secondSum_.data() + ua * kPairs;
  for (int k = 0; k < 4; ++k) g[k] = tk[k] / t - rk[k] / r;
  for (int p = 0; p < kPairs; ++p) {
    const int k = kPairKinds[static_cast<std::size_t>(p)][0];
    const int l = kPairKinds[static_cast<std::size_t>(p)][1];
    const double value2 = tk[k] * tk[l] / (t * t) - tkl[p] / t - rk[k] * rk[l] / (r * r) + rkl[p] / r;
    info[k * 4 + l] = value2;
    info[l * 4 + k] = value2;
  }
  return true;
}

std::int16_t MmlGpTableModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  if (!rowCellsBuilt_) return last <= first ? 0 : kRecordNotUsableCode;
  const GatheredRecords& gathered = Gathered();
  const int n = sums.n;
  const auto un = static_cast<std::size_t>(n);
  const bool iteration = sums.kind == PassKind::kIteration;
  double g[4], info[16];
  for (std::int64_t r = first; r < last; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    const int a = rowCell_[ur];
    double logL = 0.0;
    if (a < 0 || a >= groups_ || !RecordTerms(a, gathered.Row(r), logL, g, info)) {
      const_cast<MmlGpTableModel*>(this)->SetAbortStatus(mmlmodel_messages::kRecordNotUsable);
      return a < 0 ? kRecordNotUsableCode : kLikelihoodNotPositiveCode;
    }
    const double w = gathered.weight[ur];
    sums.logLikelihood += w * logL;
    std::size_t index[4];
    for (int k = 0; k < 4; ++k) {
      index[k] = static_cast<std::size_t>(a + k * groups_);
      sums.gradient[index[k]] += w * g[k];
    }
    if (iteration) {
      // Upper triangle: index[k] < index[l] for k < l.
      for (int k = 0; k < 4; ++k)
        for (int l = k; l < 4; ++l) sums.hessian[index[k] * un + index[l]] += w * info[k * 4 + l];
    } else {
      double* row = sums.scores.data() + static_cast<std::size_t>(sums.records) * un;
      std::fill(row, row + un, 0.0);
      for (int k = 0; k < 4; ++k) row[index[k]] = w * g[k];
    }
    ++sums.records;
  }
  return 0;
}

std::int16_t MmlGpTableModel::ReadRecord() {
  currentRow_ = CurrentRow();
  if (!rowCellsBuilt_) return kRecordNotUsableCode;
  const int a = rowCell_[static_cast<std::size_t>(currentRow_)];
  if (a < 0 || !RecordTerms(a, Gathered().Row(currentRow_), recordLogL_, recordGradient_.data(), recordInfo_.data()))
    return kRecordNotUsableCode;
  return 0;
}

std::int16_t MmlGpTableModel::RecordLogLikelihood(double& logLikelihood) {
  logLikelihood = recordLogL_;
  return 0;
}

std::int16_t MmlGpTableModel::Likelihood(double& likelihood) {
  likelihood = std::exp(recordLogL_);
  return 0;
}

std::int16_t MmlGpTableModel::Gradient(Matrix& g) {
  g.SetAll(0.0);
  const int a = rowCell_[static_cast<std::size_t>(currentRow_)];
  for (int k = 0; k < 4; ++k) g.At(a + k * groups_, 0) = recordGradient_[static_cast<std::size_t>(k)];
  return 0;
}

std::int16_t MmlGpTableModel::Hessian(Matrix& h, const Matrix&) {
  h.SetAll(0.0);
  const int a = rowCell_[static_cast<std::size_t>(currentRow_)];
  for (int k = 0; k < 4; ++k)
    for (int l = 0; l < 4; ++l)
      h.At(a + k * groups_, a + l * groups_) = recordInfo_[static_cast<std::size_t>(k * 4 + l)];
  return 0;
}

std::int16_t MmlGpTableModel::NewtonStep(Matrix& step, const Matrix& g, const Matrix& h, double scale) {
  if (g.GetRowCount() != h.GetColumnCount()) return kStepFailedCode;
  step.Resize(g.GetRowCount(), 1);
  step.SetAll(0.0);
  for (int a = 0; a < groups_; ++a) {
    Matrix block(4, 4), ga(4, 1);
    for (int k = 0; k < 4; ++k) {
      ga.At(k, 0) = g.At(a + k * groups_, 0);
      for (int l = 0; l < 4; ++l) block.At(k, l) = h.At(a + k * groups_, a + l * groups_);
    }
    Matrix delta(4, 1);
    bool ok = false;
    Matrix copy(block);
    try {
      Matrix inverse;
      inverse.Assign(copy.CholeskyInverse(ok));
      if (ok) delta.Assign(inverse.Multiply(ga));
    } catch (const CExceptionMatrix&) {
      ok = false;
    }
    if (!ok) {
      // Not positive definite: this group climbs along its gradient for the pass.
      double gg = 0.0, ghg = 0.0;
      for (int k = 0; k < 4; ++k) {
        gg += ga.At(k, 0) * ga.At(k, 0);
        double hg = 0.0;
        for (int l = 0; l < 4; ++l) hg += block.At(k, l) * ga.At(l, 0);
        ghg += ga.At(k, 0) * hg;
      }
      // Along g the log-likelihood may curve upwards (g'Hg < 0): the step then takes the
      // length the curvature's size gives, up the gradient; a step that overshoots is
      // cut back by the loop's halving.
      const double factor = gg > 0.0 && ghg != 0.0 && std::isfinite(ghg) ? gg / std::fabs(ghg) : 0.0;
      for (int k = 0; k < 4; ++k) delta.At(k, 0) = ga.At(k, 0) * factor;
    }
    for (int k = 0; k < 4; ++k) step.At(a + k * groups_, 0) = delta.At(k, 0);
  }
  if (scale != 0.0) step.MultiplyScalarInPlace(scale);
  return 0;
}

std::int16_t MmlGpTableModel::SteepestAscentStep(Matrix& step, const Matrix& g, const Matrix& h, double scale) {
  if (g.GetRowCount() != h.GetColumnCount()) return kStepFailedCode;
  const int n = g.GetRowCount();
  step.Resize(n, 1);
  step.SetAll(0.0);
  for (int a = 0; a < groups_; ++a) {
    // g_a: the full gradient with every entry but the group's four set to 0.
    double gg = 0.0, ghg = 0.0;
    for (int k = 0; k < 4; ++k) {
      const int i = a + k * groups_;
      gg += g.At(i, 0) * g.At(i, 0);
      for (int l = 0; l < 4; ++l) {
        const int j = a + l * groups_;
        ghg += g.At(i, 0) * h.At(i, j) * g.At(j, 0);
      }
    }
    if (!(gg > 0.0) || !(ghg > 0.0)) continue;
    for (int k = 0; k < 4; ++k) {
      const int i = a + k * groups_;
      step.At(i, 0) += scale * g.At(i, 0) * gg / ghg;
    }
  }
  return 0;
}

GpMoments MmlGpTableModel::GetMoments(int a) const {
  GpMoments out;
  const CLogisticFamilyDensity& d = densities_[static_cast<std::size_t>(a)];
  double m = 0, s = 0, g = 0, H = 0;
  d.GetParameters(&m, &s, &g, &H);
  double low = 0.0, high = 0.0;
  d.FindRange(&low, &high, texts::kRangeRatio);
  constexpr int kN = texts::kMomentPoints;
  std::array<double, kN> x{}, r{};
  std::array<std::array<double, 4>, kN> dr{};
  double sum = 0.0;
  std::array<double, 4> drSum{};
  double d2[kPairs];
  for (int j = 0; j < kN; ++j) {
    const auto uj = static_cast<std::size_t>(j);
    x[uj] = low + j * (high - low) / (kN - 1);
    r[uj] = d.UnnormalisedDensity(x[uj]) / s;
    sum += r[uj];
    Derivatives(d, x[uj], dr[uj].data(), d2);
    for (std::size_t k = 0; k < 4; ++k) drSum[k] += dr[uj][k];
  }
  // v_j and its derivatives D (51 x 4) in the group's four parameters.
  std::array<double, kN> v{};
  std::array<std::array<double, 4>, kN> D{};
  for (std::size_t j = 0; j < kN; ++j) {
    v[j] = r[j] / sum;
    for (std::size_t k = 0; k < 4; ++k) D[j][k] = (dr[j][k] - v[j] * drSum[k]) / sum;
  }
  Matrix variance;
  GetVarianceMatrix(variance);
  double va[4][4] = {};
  const bool haveVariance = variance.GetRowCount() == 4 * groups_;
  if (haveVariance)
    for (int k = 0; k < 4; ++k)
      for (int l = 0; l < 4; ++l) va[k][l] = variance.At(a + k * groups_, a + l * groups_);
  // sqrt(a' D V_a D' a): the gradient in the four parameters first, then its quadratic form.
  auto standardError = [&](const std::array<double, kN>& weights) {
    double b[4] = {0, 0, 0, 0};
    for (std::size_t j = 0; j < kN; ++j)
      for (std::size_t k = 0; k < 4; ++k) b[k] += weights[j] * D[j][k];
    double q = 0.0;
    for (int k = 0; k < 4; ++k)
      for (int l = 0; l < 4; ++l) q += b[k] * va[k][l] * b[l];
    return q > 0.0 ? std::sqrt(q) : 0.0;
  };
  double mean = 0.0;
  for (std::size_t j = 0; j < kN; ++j) mean += v[j] * x[j];
  double m2 = 0.0, m3 = 0.0, m4 = 0.0;
  std::array<double, kN> dev{};
  for (std::size_t j = 0; j < kN; ++j) {
    dev[j] = x[j] - mean;
    m2 += v[j] * dev[j] * dev[j];
    m3 += v[j] * dev[j] * dev[j] * dev[j];
    m4 += v[j] * dev[j] * dev[j] * dev[j] * dev[j];
  }
  std::array<double, kN> aMean{}, aVariance{}, aSkew{}, aKurt{};
  for (std::size_t j = 0; j < kN; ++j) {
    const double e = dev[j];
    aMean[j] = x[j];
    aVariance[j] = e * e;
    const double a3 = e * e * e - 3.0 * m2 * e;
    const double a4 = e * e * e * e - 4.0 * m3 * e;
    aSkew[j] = a3 / std::pow(m2, 1.5) - 1.5 * m3 / std::pow(m2, 2.5) * aVariance[j];
    aKurt[j] = a4 / (m2 * m2) - 2.0 * m4 / (m2 * m2 * m2) * aVariance[j];
  }
  out.mean = mean;
  out.seMean = standardError(aMean);
  out.variance = m2;
  out.seVariance = standardError(aVariance);
  out.skewness = m3 / std::pow(m2, 1.5);
  out.seSkewness = standardError(aSkew);
  out.kurtosis = m4 / (m2 * m2) - 3.0;
  out.seKurtosis = standardError(aKurt);
  return out;
}

std::string MmlGpTableModel::NewParameterLabel(int i) {
  if (groups_ <= 0 || i < 0 || i >= 4 * groups_) return MmlMeansModel::NewParameterLabel(i);
  std::string text(1, texts::kKindLetters[i / groups_]);
  text += ". ";
  text += CellDescription(i % groups_);
  if (text.size() > 255) text.resize(255);
  return text;
}

void MmlGpTableModel::TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf,
                                       int kind) {
  StatModel::TestAgainstValue(record, value, valueStdErr, valueDf, kind);
}

void MmlGpTableModel::TestDifference(TestStatistic& record) { StatModel::TestDifference(record); }

Table& MmlGpTableModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  int row = WriteTableFrame(table, {texts::kMode, texts::kMean, texts::kM, texts::kSeM, texts::kA, texts::kSeA,
                                    texts::kG, texts::kSeG, texts::kH, texts::kSeH});
  const ModelSpec& spec = *GetModelSpec();
  const int g = spec.ModelVariables.GetCount();
  const int first = std::max(g, 1);
  const Matrix& theta = GetTheta();
  Varcoder* tally = GetCellTally();
  if (tally == nullptr || groups_ <= 0 || theta.GetRowCount() != 4 * groups_ ||
      static_cast<int>(densities_.size()) != groups_)
    return table;
  for (int a = 0; a < groups_; ++a, ++row) {
    WriteCellLabels(table, row, a);
    TableRow& line = table.GetRow(row);
    line.GetCell(first)->SetDouble(tally->CellWeight(a));
    line.GetCell(first)->SetFormat(mmlmeans_texts::kCountFormat);
    const CLogisticFamilyDensity& d = densities_[static_cast<std::size_t>(a)];
    line.GetCell(first + 1)->SetDouble(d.Mode());
    line.GetCell(first + 2)->SetDouble(d.NumericMean(texts::kMomentPoints));
    for (int k = 0; k < 4; ++k) {
      const int p = a + k * groups_;
      line.GetCell(first + 3 + 2 * k)->SetDouble(theta.At(p, 0));
      line.GetCell(first + 3 + 2 * k)->SetEstimateIndex(true, p);
      line.GetCell(first + 4 + 2 * k)->SetDouble(StandardError(p));
    }
  }
  table.GetRow(row).SetKind(1);
  table.GetRow(row).GetCell(0)->SetText(texts::kMoments);
  ++row;
  TableRow& header = table.GetRow(row++);
  header.SetKind(3);
  CEADDatabase* db = spec.GetDatabase();
  if (g == 0) header.GetCell(0)->SetText(mmlmeans_texts::kNoHeading);
  for (int j = 0; j < g; ++j) header.GetCell(j)->SetText(db->GetVariableDisplayName(spec.ModelVariables[j]));
  int column = first;
  for (std::string_view text : {texts::kMomentMean, texts::kSeMean, texts::kVariance, texts::kSeVariance,
                                texts::kSkewness, texts::kSeSkewness, texts::kKurtosis, texts::kSeKurtosis})
    header.GetCell(column++)->SetText(text);
  for (int a = 0; a < groups_; ++a, ++row) {
    WriteCellLabels(table, row, a);
    TableRow& line = table.GetRow(row);
    const GpMoments m = GetMoments(a);
    const double values[8] = {m.mean, m.seMean, m.variance, m.seVariance, m.skewness, m.seSkewness, m.kurtosis,
                              m.seKurtosis};
    for (int k = 0; k < 8; ++k) line.GetCell(first + k)->SetDouble(values[k]);
  }
  return table;
}

std::unique_ptr<GraphFigure[]> MmlGpTableModel::GraphDistributions(int points) {
  if (groups_ <= 0 || points < 2 || static_cast<int>(densities_.size()) != groups_) return nullptr;
  ModelSpec& spec = *GetModelSpec();
  auto data = std::make_unique<PlotData>();
  CIrtPlotGraph graph(std::make_unique<GraphModelSpec>(spec.GetDatabase()), nullptr);
  data->SetSeriesCapacity(groups_);
  double low = 99999.9, high = -9999.9;
  for (const CLogisticFamilyDensity& d : densities_) {
    double lo = 0.0, hi = 0.0;
    d.FindRange(&lo, &hi, texts::kRangeRatio);
    low = std::min(low, lo);
    high = std::max(high, hi);
  }
  PlotSeries series;
  for (const CLogisticFamilyDensity& d : densities_) {
    series.Allocate(points, true, false, false);
    for (int i = 0; i < points; ++i) {
      const double x = low + i * (high - low) / (points - 1);
      series.SetX(i, x);
      series.SetCurveValue(i, d.Density(x));
    }
    series.SetXLabel(texts::kTheta);
    series.SetYLabel(texts::kDensity);
    data->AddSeries(series);
    series.Clear();
  }
  graph.SetPlotData(std::move(data));
  if (graph.Run() != 0) return nullptr;
  std::unique_ptr<GraphFigure[]> figure = graph.TakeFigure();
  if (figure == nullptr) return nullptr;
  const SubtestLabel subtest = spec.FirstSubtest();
  figure[0].SetCaption(FormatPair(mmlmodel_messages::kDependentVariable, subtest.test, subtest.subtest));
  return figure;
}

}  // namespace qv
