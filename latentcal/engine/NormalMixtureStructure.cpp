#include "latentcal/engine/NormalMixtureStructure.h"

#include <algorithm>
#include <cmath>

#include "data/database/EADDatabase.h"
#include "latentcal/engine/EngineMessages.h"
#include "latentcal/engine/ItemDerivatives.h"
#include "latentcal/model/IRTTestSpec.h"
#include "numerics/Matrix.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"

namespace qv {

namespace msg = calibration_messages;

namespace {
constexpr double kUnsetPrevious = -99999.99;
}  // namespace

NormalMixtureStructure::NormalMixtureStructure(IRTTestSpec* spec, const BitVector* recordMarks, CalibrationData* data)
    : PopulationStructure(spec, recordMarks, data) {}

NormalMixtureStructure::~NormalMixtureStructure() = default;

const std::vector<double>& NormalMixtureStructure::Points() const { return spec_->GetQuadPoints(); }

int NormalMixtureStructure::Initialize() {
  CEADDatabase& database = *spec_->GetDatabase();
  const IndexList& variables = spec_->GetPopulationVariables();
  const int K = variables.GetCount();
  const int weight = spec_->GetWeightVariable();
  cellTally_ = std::make_unique<Varcoder>(100, K);
  const std::size_t N = data_->GetRecordCount();
  std::vector<double> keys(N * static_cast<std::size_t>(std::max(K, 1)), 0.0);
  std::vector<bool> complete(N, true);
  for (std::size_t i = 0; i < N; ++i) {
    const std::int64_t r = data_->GetRecord(i);
    double* key = keys.data() + i * static_cast<std::size_t>(std::max(K, 1));
    for (int k = 0; k < K; ++k) {
      key[k] = database.GetValue(r, variables[k]);
      if (key[k] == kMissingValue) complete[i] = false;
    }
    if (!complete[i]) continue;
    const double w = weight >= 0 ? database.GetValue(r, weight) : 1.0;
    if (cellTally_->Add(key, w) == -1) return -1;
  }
  cellTally_->MakeVector();
  groupCount_ = cellTally_->CellCount();
  PopulationGroups* groups = spec_->GetGroups();
  if (groups == nullptr) return -1;
  groups->MapCells(*cellTally_);
  pointCount_ = spec_->GetQuadPointCount();
  const std::size_t cells = static_cast<std::size_t>(groupCount_) * static_cast<std::size_t>(pointCount_);
  densities_.assign(cells, 0.0);
  priorRows_.assign(cells, kSmallestWeight);
  masses_.assign(cells, 0.0);
  previousMeans_.assign(static_cast<std::size_t>(groupCount_), kUnsetPrevious);
  previousVariances_.assign(static_cast<std::size_t>(groupCount_), kUnsetPrevious);
  meanPositions_.assign(static_cast<std::size_t>(groupCount_), -1);
  variancePositions_.assign(static_cast<std::size_t>(groupCount_), -1);
  int count = 0;
  for (int g = 0; g < groupCount_; ++g) {
    if (!groups->IsMeanFixed(g)) meanPositions_[static_cast<std::size_t>(g)] = count++;
    if (!groups->IsVarianceFixed(g)) variancePositions_[static_cast<std::size_t>(g)] = count++;
  }
  freeParameterCount_ = count;
  groups_.assign(N, -1);
  for (std::size_t i = 0; i < N; ++i) {
    if (!complete[i]) continue;
    groups_[i] = K == 0 ? 0 : cellTally_->FindCell(keys.data() + i * static_cast<std::size_t>(K));
  }
  // The prior weights exist from the start, so that a run of no iterations still has
  // them for its standard errors.
  NormalMixtureStructure::ComputePriorWeights();
  return 0;
}

void NormalMixtureStructure::SetQuadratureWeights(const double* weights) {
  for (int g = 0; g < groupCount_; ++g) {
    for (int q = 0; q < pointCount_; ++q) masses_[Cell(g, q)] = weights[q];
  }
}

double NormalMixtureStructure::GetParameterValue(int i) const {
  double mean = 0.0, variance = 0.0;
  spec_->GetGroups()->GetMeanVariance(i < groupCount_ ? i : i - groupCount_, mean, variance);
  return i < groupCount_ ? mean : variance;
}

void NormalMixtureStructure::ComputePriorWeights() {
  const std::vector<double>& x = Points();
  const PopulationGroups& groups = *spec_->GetGroups();
  for (int g = 0; g < groupCount_; ++g) {
    double m = 0.0, v = 0.0;
    groups.GetMeanVariance(g, m, v);
    const double s = std::sqrt(v);
    double sum = 0.0;
    for (int q = 0; q < pointCount_; ++q) {
      const double d = NormalPdf((x[static_cast<std::size_t>(q)] - m) / s) / s;
      densities_[Cell(g, q)] = d;
      sum += d;
    }
    for (int q = 0; q < pointCount_; ++q) densities_[Cell(g, q)] /= sum;
  }
  RefreshPriorRows();
}

void NormalMixtureStructure::RefreshPriorRows() {
  for (int g = 0; g < groupCount_; ++g) {
    for (int q = 0; q < pointCount_; ++q) priorRows_[Cell(g, q)] = GetPriorWeight(q, g);
  }
}

double NormalMixtureStructure::GetPriorWeight(int q, int g) const {
  const double d = densities_[Cell(g, q)];
  return d <= kSmallestWeight ? kSmallestWeight : d;
}

const double* NormalMixtureStructure::PriorRow(std::size_t i, double*) const {
  return priorRows_.data() + Cell(groups_[i], 0);
}

double NormalMixtureStructure::GetPriorDensity(std::size_t i, int q) const { return GetPriorWeight(q, groups_[i]); }

int NormalMixtureStructure::CountFreeParametersOfGroups(int) const { return GetFreeParameterCount(); }

int NormalMixtureStructure::Maximize(double* logLikelihood) {
  ComputePriorWeights();
  *logLikelihood += data_->ComputePosteriors(*this, groups_.data(), groupCount_, &masses_);
  MaximizeGroups();
  return 0;
}

void NormalMixtureStructure::MaximizeGroups() {
  PopulationGroups& groups = *spec_->GetGroups();
  const std::vector<double>& x = Points();
  for (int g = 0; g < groupCount_; ++g) {
    double m0 = 0.0, v0 = 0.0;
    groups.GetMeanVariance(g, m0, v0);
    previousMeans_[static_cast<std::size_t>(g)] = m0;
    previousVariances_[static_cast<std::size_t>(g)] = v0;
    const bool meanFixed = groups.IsMeanFixed(g), varianceFixed = groups.IsVarianceFixed(g);
    if (meanFixed && varianceFixed) continue;
    double N = 0.0, S1 = 0.0, S2 = 0.0;
    for (int q = 0; q < pointCount_; ++q) {
      const double n = masses_[Cell(g, q)];
      const double t = x[static_cast<std::size_t>(q)];
      N += n;
      S1 += n * t;
      S2 += n * t * t;
    }
    double m = S1 / N;
    if (!meanFixed) {
      groups.SetMean(g, m);
    } else {
      m = m0;
    }
    if (!varianceFixed) groups.SetVariance(g, S2 / N - m * m);
  }
  maxChange_ = 0.0;
  for (int g = 0; g < groupCount_; ++g) {
    double m = 0.0, v = 0.0;
    groups.GetMeanVariance(g, m, v);
    maxChange_ = std::max({maxChange_, std::fabs(m - previousMeans_[static_cast<std::size_t>(g)]),
                           std::fabs(v - previousVariances_[static_cast<std::size_t>(g)])});
  }
}

// ---------------------------------------------------------------- standard errors

namespace {

// ∂ ln φ / ∂m and ∂ ln φ / ∂v of a normal density with mean m and variance v at a point
// d = x - m away.
double MeanScore(double d, double v) { return d / v; }
double VarianceScore(double d, double v) { return 0.5 * (d * d / (v * v) - 1.0 / v); }

}  // namespace

int NormalMixtureStructure::AddRecordScore(const double* joint, double* score, int offset, std::size_t i) {
  const int g = groups_[i];
  const int pm = GetMeanPosition(g), pv = GetVariancePosition(g);
  if (pm < 0 && pv < 0) return GetFreeParameterCount();
  double m = 0.0, v = 0.0;
  spec_->GetGroups()->GetMeanVariance(g, m, v);
  const std::vector<double>& x = Points();
  for (int q = 0; q < pointCount_; ++q) {
    const double d = x[static_cast<std::size_t>(q)] - m;
    if (pm >= 0) score[offset + pm] += joint[q] * MeanScore(d, v);
    if (pv >= 0) score[offset + pv] += joint[q] * VarianceScore(d, v);
  }
  return GetFreeParameterCount();
}

int NormalMixtureStructure::AddRecordPointScores(const double* joint, Matrix& scores, int offset, std::size_t i) {
  const int g = groups_[i];
  const int pm = GetMeanPosition(g), pv = GetVariancePosition(g);
  double m = 0.0, v = 0.0;
  spec_->GetGroups()->GetMeanVariance(g, m, v);
  const std::vector<double>& x = Points();
  for (int q = 0; q < pointCount_; ++q) {
    const double d = x[static_cast<std::size_t>(q)] - m;
    if (pm >= 0) scores.At(q, offset + pm) = joint[q] * MeanScore(d, v);
    if (pv >= 0) scores.At(q, offset + pv) = joint[q] * VarianceScore(d, v);
  }
  return GetFreeParameterCount();
}

// The second derivatives of ln L, L = Σ_q J_q, in the group's mean and variance, whose
// prior weights carry the factor φ((x_q - m)/s)/s; and, with the items' derivatives,
// those between them and each free item parameter. The cross terms go with whichever of
// the two is free.
int NormalMixtureStructure::AddRecordHessian(const double* joint, double L, PopulationHessian& H, std::size_t i,
                                             const ItemDerivatives* items) {
  const int g = groups_[i];
  const int pm = GetMeanPosition(g), pv = GetVariancePosition(g);
  if (pm < 0 && pv < 0) return 0;
  const int offset = H.GetOffset();
  double m = 0.0, v = 0.0;
  spec_->GetGroups()->GetMeanVariance(g, m, v);
  const std::vector<double>& x = Points();
  double A1 = 0.0, A2 = 0.0, B11 = 0.0, B22 = 0.0, B12 = 0.0;
  for (int q = 0; q < pointCount_; ++q) {
    const double d = x[static_cast<std::size_t>(q)] - m;
    const double J = joint[q];
    A1 += J * d / v;
    A2 += J * 0.5 * (d * d / (v * v) - 1.0 / v);
    B11 += J * (d * d / (v * v) - 1.0 / v);
    B22 += J * (0.75 / (v * v) - 1.5 * d * d / (v * v * v) + 0.25 * d * d * d * d / (v * v * v * v));
    B12 += J * 0.5 * (d * d * d / (v * v * v) - 3.0 * d / (v * v));
  }
  const double L2 = L * L;
  if (pm >= 0) {
    H.Set(offset + pm, offset + pm, B11 / L - A1 * A1 / L2);
    if (pv >= 0) H.Set(offset + pv, offset + pm, B12 / L - A1 * A2 / L2);
  }
  if (pv >= 0) H.Set(offset + pv, offset + pv, B22 / L - A2 * A2 / L2);
  if (items == nullptr) return GetParameterCount();
  const std::uint8_t* codes = data_->GetResponses(i);
  std::vector<double> F, G, K;
  for (int j = 0; j < items->GetItemCount(); ++j) {
    const int p = items->GetFreeCount(j);
    if (codes[j] == CalibrationData::kNoResponse || p == 0) continue;
    F.assign(static_cast<std::size_t>(p), 0.0);
    G.assign(static_cast<std::size_t>(p), 0.0);
    K.assign(static_cast<std::size_t>(p), 0.0);
    for (int q = 0; q < pointCount_; ++q) {
      const double* u = items->Score(j, codes[j], q);
      const double d = x[static_cast<std::size_t>(q)] - m;
      for (int k = 0; k < p; ++k) {
        const double Ju = joint[q] * u[k];
        F[static_cast<std::size_t>(k)] += Ju;
        G[static_cast<std::size_t>(k)] += Ju * (d / v);
        K[static_cast<std::size_t>(k)] += Ju * 0.5 * (d * d / (v * v) - 1.0 / v);
      }
    }
    const int t = items->GetOffset(j);
    for (int k = 0; k < p; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      if (pm >= 0) H.Set(t + k, offset + pm, G[kk] / L - F[kk] * A1 / L2);
      if (pv >= 0) H.Set(t + k, offset + pv, K[kk] / L - F[kk] * A2 / L2);
    }
  }
  return GetParameterCount();
}

void NormalMixtureStructure::GetMarginalDistribution(Matrix& out) {
  out.Resize(pointCount_, 1);
  out.SetAll(0.0);
  double total = 0.0;
  for (int g = 0; g < groupCount_; ++g) {
    double n = cellTally_->CellWeight(g);
    if (n == 0.0) n = cellTally_->CellFrequency(g);
    total += n;
    for (int q = 0; q < pointCount_; ++q) out.At(q, 0) += n * GetPriorWeight(q, g);
  }
  for (int q = 0; q < pointCount_; ++q) out.At(q, 0) /= total;
}

// ---------------------------------------------------------------- reports

void NormalMixtureStructure::GetGroupMoments(int g, double& mean, double& variance) const {
  const std::vector<double>& x = Points();
  double W = 0.0, S1 = 0.0, S2 = 0.0;
  for (int q = 0; q < pointCount_; ++q) {
    const double w = densities_[Cell(g, q)];
    const double t = x[static_cast<std::size_t>(q)];
    W += w;
    S1 += w * t;
    S2 += w * t * t;
  }
  mean = S1 / W;
  variance = S2 / W - mean * mean;
}

int NormalMixtureStructure::WriteGroupRows(Table& table, int row, std::string_view title, std::string_view note,
                                           std::initializer_list<std::string_view> headings,
                                           int& firstEstimateColumn) {
  CEADDatabase& database = *spec_->GetDatabase();
  const IndexList& variables = spec_->GetPopulationVariables();
  const int K = variables.GetCount();
  table.GetRow(row).GetCell(0)->SetText(title);
  table.GetRow(row).SetKind(kHeadingRow);
  table.GetRow(row + 1).GetCell(0)->SetText(note);
  table.GetRow(row + 1).SetKind(kNoteRow);
  TableRow& header = table.GetRow(row + 2);
  int column = 0;
  if (K == 0) {
    header.GetCell(column++)->SetText(msg::kNone);
  } else {
    for (int k = 0; k < K; ++k) header.GetCell(column++)->SetText(database.GetVariableDisplayName(variables[k]));
  }
  header.GetCell(column++)->SetText(spec_->GetWeightVariable() >= 0 ? msg::kWeightedN : msg::kN);
  for (std::string_view heading : headings) header.GetCell(column++)->SetText(heading);
  header.SetKind(kLabelRow);
  firstEstimateColumn = std::max(K, 1) + 1;
  std::vector<double> key(static_cast<std::size_t>(std::max(K, 1)));
  for (int g = 0; g < groupCount_; ++g) {
    TableRow& line = table.GetRow(row + 3 + g);
    if (K == 0) {
      line.GetCell(0)->SetText(msg::kAllGroups);
    } else {
      cellTally_->GetCellKey(g, key.data());
      for (int k = 0; k < K; ++k) {
        line.GetCell(k)->SetText(database.FormatValue(variables[k], key[static_cast<std::size_t>(k)]));
      }
    }
    TableCell* count = line.GetCell(std::max(K, 1));
    count->SetDouble(cellTally_->CellWeight(g));
    count->SetFormat(msg::kCountFormat);
  }
  return row + 3;
}

int NormalMixtureStructure::WriteReport(Table& table, int row, const Matrix& variance, int index) {
  int column = 0;
  const int first = WriteGroupRows(table, row, msg::kMixtureTitle, FormatText(msg::kGaussianNote, {maxChange_}),
                                   {msg::kMean, msg::kSeMean, msg::kVariance, msg::kSeVariance}, column);
  const auto error = [&](int position) {
    return position >= 0 ? std::sqrt(variance.At(index + position, index + position)) : 0.0;
  };
  for (int g = 0; g < groupCount_; ++g) {
    TableRow& line = table.GetRow(first + g);
    double mean = 0.0, var = 0.0;
    GetGroupMoments(g, mean, var);
    line.GetCell(column)->SetDouble(mean);
    line.GetCell(column + 1)->SetDouble(error(GetMeanPosition(g)));
    line.GetCell(column + 2)->SetDouble(var);
    line.GetCell(column + 3)->SetDouble(error(GetVariancePosition(g)));
  }
  return index + freeParameterCount_;
}

int NormalMixtureStructure::DescribeOutput(Table& table, int row) {
  for (int g = 0; g < groupCount_; ++g) {
    if (GetMeanPosition(g) < 0) continue;
    for (std::string_view text : {msg::kGroupMean, msg::kGroupVariance}) {
      table.GetRow(row).GetCell(0)->SetText(msg::kPopulationStructure);
      table.GetRow(row).GetCell(1)->SetText(FormatText(text, {g}));
      ++row;
    }
  }
  return row;
}

void NormalMixtureStructure::WriteEstimates(std::ostream& out) {
  const PopulationGroups& groups = *spec_->GetGroups();
  for (int g = 0; g < groupCount_; ++g) {
    if (GetMeanPosition(g) < 0) continue;
    double m = 0.0, v = 0.0;
    groups.GetMeanVariance(g, m, v);
    WriteFixed(out, m);
    WriteFixed(out, v);
  }
}

}  // namespace qv
