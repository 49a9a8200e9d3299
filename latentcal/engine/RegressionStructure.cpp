#include "latentcal/engine/RegressionStructure.h"

#include <algorithm>
#include <cmath>

#include "data/database/EADDatabase.h"
#include "latentcal/engine/EngineMessages.h"
#include "latentcal/engine/ItemDerivatives.h"
#include "latentcal/model/IRTTestSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"

namespace qv {

namespace msg = calibration_messages;

namespace {
constexpr double kNoValue = -999999.99;
}  // namespace

RegressionStructure::RegressionStructure(IRTTestSpec* spec, const BitVector* recordMarks, CalibrationData* data)
    : PopulationStructure(spec, recordMarks, data) {}

RegressionStructure::~RegressionStructure() = default;

int RegressionStructure::GetModelParameterCount() const {
  return spec_->GetPopulationVariables().GetCount() + (spec_->noConstant != 0 ? 0 : 1);
}

int RegressionStructure::Initialize() {
  empirical_ = spec_->populationDistribution == 1;
  // An empirical residual is standardised to mean 0, which only a constant can absorb.
  if (empirical_) spec_->noConstant = 0;
  const int p = GetModelParameterCount();
  coefficientCount_ = p;
  const int n = spec_->GetQuadPointCount();
  if (empirical_) {
    residualQuadrature_ = spec_->GetQuadrature();
    const double a = residualQuadrature_.GetMinimum(), b = residualQuadrature_.GetRange();
    residualGrid_.assign(static_cast<std::size_t>(n), 0.0);
    residualDensity_.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < n; ++k) {
      residualGrid_[static_cast<std::size_t>(k)] = a + k * b / (n - 1);
      residualDensity_[static_cast<std::size_t>(k)] = NormalPdf(residualGrid_[static_cast<std::size_t>(k)]);
    }
  }
  coefficients_.Resize(p, 1);
  coefficients_.SetAll(0.0);
  previousCoefficients_.Resize(p, 1);
  previousCoefficients_.SetAll(0.0);
  crossResponse_.Resize(p, 1);
  crossProducts_.Resize(p, p);
  CEADDatabase& database = *spec_->GetDatabase();
  const IndexList& variables = spec_->GetPopulationVariables();
  const bool constant = spec_->noConstant == 0;
  const std::size_t N = data_->GetRecordCount();
  designRows_.assign(N * static_cast<std::size_t>(p), 0.0);
  for (std::size_t i = 0; i < N; ++i) {
    double* x = designRows_.data() + i * static_cast<std::size_t>(p);
    int k = 0;
    if (constant) x[k++] = 1.0;
    for (int v = 0; v < variables.GetCount(); ++v) x[k++] = database.GetValue(data_->GetRecord(i), variables[v]);
  }
  marginalComputed_ = false;
  return 0;
}

double RegressionStructure::GetParameterValue(int k) const {
  return k >= 0 && k < coefficientCount_ ? coefficients_.At(k, 0) : kNoValue;
}

double RegressionStructure::Prediction(std::size_t i) const {
  const double* x = DesignRow(i);
  double mu = 0.0;
  for (int k = 0; k < coefficientCount_; ++k) mu += coefficients_.At(k, 0) * x[k];
  return mu;
}

double RegressionStructure::ResidualDensity(double e) const {
  if (!empirical_) return NormalPdf(e);
  return residualDensity_[static_cast<std::size_t>(residualQuadrature_.GetPointIndex(e))];
}

const double* RegressionStructure::PriorRow(std::size_t i, double* scratch) const {
  const std::vector<double>& x = spec_->GetQuadPoints();
  const double mu = Prediction(i);
  double sum = 0.0;
  for (std::size_t q = 0; q < x.size(); ++q) sum += scratch[q] = ResidualDensity(x[q] - mu);
  for (std::size_t q = 0; q < x.size(); ++q) scratch[q] /= sum;
  return scratch;
}

double RegressionStructure::GetPriorDensity(std::size_t i, int q) const {
  return ResidualDensity(spec_->GetQuadPoints()[static_cast<std::size_t>(q)] - Prediction(i));
}

int RegressionStructure::Maximize(double* logLikelihood) {
  *logLikelihood += data_->ComputePosteriors(*this, nullptr, 0, nullptr);
  const int p = coefficientCount_;
  const auto P = static_cast<std::size_t>(p);
  const std::vector<double>& x = spec_->GetQuadPoints();
  const int Q = static_cast<int>(x.size());
  const std::size_t residuals = empirical_ ? residualDensity_.size() : 0;
  std::vector<double> total;
  data_->SumOverChunks(P * P + P + residuals, total, [&](std::size_t first, std::size_t last, double* slot) {
    for (std::size_t i = first; i < last; ++i) {
      const double* posterior = data_->GetPosterior(i);
      const double* row = DesignRow(i);
      const double w = data_->GetWeight(i);
      double s0 = 0.0, s1 = 0.0;
      for (int q = 0; q < Q; ++q) {
        s0 += posterior[q];
        s1 += posterior[q] * x[static_cast<std::size_t>(q)];
      }
      for (int k = 0; k < p; ++k) {
        for (int l = 0; l < p; ++l) slot[k * p + l] += w * s0 * row[k] * row[l];
        slot[P * P + static_cast<std::size_t>(k)] += w * s1 * row[k];
      }
      if (empirical_) {
        const double mu = Prediction(i);
        double* masses = slot + P * P + P;
        for (int q = 0; q < Q; ++q) {
          masses[residualQuadrature_.GetPointIndex(x[static_cast<std::size_t>(q)] - mu)] += w * posterior[q];
        }
      }
    }
  });
  for (int k = 0; k < p; ++k) {
    for (int l = 0; l < p; ++l) crossProducts_.At(k, l) = total[static_cast<std::size_t>(k * p + l)];
    crossResponse_.At(k, 0) = total[P * P + static_cast<std::size_t>(k)];
  }
  if (empirical_) {
    double sum = 0.0;
    for (std::size_t k = 0; k < residuals; ++k) sum += residualDensity_[k] = total[P * P + P + k];
    for (double& mass : residualDensity_) mass /= sum;
    Standardize();
  }
  previousCoefficients_.Assign(coefficients_);
  coefficients_.Assign(crossProducts_.Inverse(true).Multiply(crossResponse_));
  maxChange_ = 0.0;
  for (int k = 0; k < p; ++k) {
    maxChange_ = std::max(maxChange_, std::fabs(coefficients_.At(k, 0) - previousCoefficients_.At(k, 0)));
  }
  marginalComputed_ = false;
  return 0;
}

void RegressionStructure::Standardize() {
  double m = 0.0, m2 = 0.0;
  for (std::size_t k = 0; k < residualGrid_.size(); ++k) {
    m += residualDensity_[k] * residualGrid_[k];
    m2 += residualDensity_[k] * residualGrid_[k] * residualGrid_[k];
  }
  const double s = std::sqrt(m2 - m * m);
  for (double& g : residualGrid_) g = (g - m) / s;
  const std::vector<double> points = spec_->GetQuadPoints();
  for (std::size_t k = 0; k < residualGrid_.size() && k < points.size(); ++k) {
    spec_->SetQuadPoint(static_cast<int>(k), (points[k] - m) / s);
  }
  const int n = static_cast<int>(residualGrid_.size());
  residualQuadrature_.SetGrid(n, residualGrid_.front(), residualGrid_.back() - residualGrid_.front());
  coefficients_.MultiplyScalarInPlace(1.0 / s);
  previousCoefficients_.MultiplyScalarInPlace(1.0 / s);
}

// ---------------------------------------------------------------- standard errors

// The coefficients' score Σ_q J_q (θ_q - μ) x and the second derivatives of ln Σ_q J_q
// under a unit normal residual, J_q carrying the factor φ(θ_q - x'β).
int RegressionStructure::AddRecordScore(const double* joint, double* score, int offset, std::size_t i) {
  const std::vector<double>& x = spec_->GetQuadPoints();
  const double mu = Prediction(i);
  const double* row = DesignRow(i);
  double A = 0.0;
  for (std::size_t q = 0; q < x.size(); ++q) A += joint[q] * (x[q] - mu);
  for (int k = 0; k < coefficientCount_; ++k) score[offset + k] += A * row[k];
  return coefficientCount_;
}

int RegressionStructure::AddRecordPointScores(const double* joint, Matrix& scores, int offset, std::size_t i) {
  const std::vector<double>& x = spec_->GetQuadPoints();
  const double mu = Prediction(i);
  const double* row = DesignRow(i);
  for (std::size_t q = 0; q < x.size(); ++q) {
    for (int k = 0; k < coefficientCount_; ++k) {
      scores.At(static_cast<int>(q), offset + k) = joint[q] * (x[q] - mu) * row[k];
    }
  }
  return coefficientCount_;
}

int RegressionStructure::AddRecordHessian(const double* joint, double L, PopulationHessian& H, std::size_t i,
                                          const ItemDerivatives* items) {
  const std::vector<double>& x = spec_->GetQuadPoints();
  const int Q = static_cast<int>(x.size());
  const double mu = Prediction(i);
  const double* row = DesignRow(i);
  const int offset = H.GetOffset();
  const int p = coefficientCount_;
  double A = 0.0, B = 0.0;
  for (int q = 0; q < Q; ++q) {
    const double d = x[static_cast<std::size_t>(q)] - mu;
    A += joint[q] * d;
    B += joint[q] * (d * d - 1.0);
  }
  const double L2 = L * L;
  for (int k = 0; k < p; ++k) {
    for (int l = 0; l <= k; ++l) H.Set(offset + k, offset + l, (B / L - A * A / L2) * row[k] * row[l]);
  }
  if (items == nullptr) return p;
  const std::uint8_t* codes = data_->GetResponses(i);
  std::vector<double> F, G;
  for (int j = 0; j < items->GetItemCount(); ++j) {
    const int n = items->GetFreeCount(j);
    if (codes[j] == CalibrationData::kNoResponse || n == 0) continue;
    F.assign(static_cast<std::size_t>(n), 0.0);
    G.assign(static_cast<std::size_t>(n), 0.0);
    for (int q = 0; q < Q; ++q) {
      const double* u = items->Score(j, codes[j], q);
      const double d = x[static_cast<std::size_t>(q)] - mu;
      for (int a = 0; a < n; ++a) {
        F[static_cast<std::size_t>(a)] += joint[q] * u[a];
        G[static_cast<std::size_t>(a)] += joint[q] * u[a] * d;
      }
    }
    const int t = items->GetOffset(j);
    for (int a = 0; a < n; ++a) {
      const double c = G[static_cast<std::size_t>(a)] / L - F[static_cast<std::size_t>(a)] * A / L2;
      for (int k = 0; k < p; ++k) H.Set(t + a, offset + k, c * row[k]);
    }
  }
  return p;
}

void RegressionStructure::GetMarginalDistribution(Matrix& out) {
  const int Q = spec_->GetQuadPointCount();
  if (!marginalComputed_) {
    marginal_.Resize(Q, 1);
    marginal_.SetAll(0.0);
    double total = 0.0;
    std::vector<double> t(static_cast<std::size_t>(Q));
    for (std::size_t i = 0; i < data_->GetRecordCount(); ++i) {
      double sum = 0.0;
      for (int q = 0; q < Q; ++q) sum += t[static_cast<std::size_t>(q)] = GetPriorDensity(i, q);
      const double w = data_->GetWeight(i);
      for (int q = 0; q < Q; ++q) marginal_.At(q, 0) += w * t[static_cast<std::size_t>(q)] / sum;
      total += w;
    }
    for (int q = 0; q < Q; ++q) marginal_.At(q, 0) /= total;
    marginalComputed_ = true;
  }
  out.Assign(marginal_);
}

// ---------------------------------------------------------------- reports

int RegressionStructure::WriteReport(Table& table, int row, const Matrix& variance, int index) {
  table.GetRow(row).GetCell(0)->SetText(msg::kRegressionTitle);
  table.GetRow(row).SetKind(kHeadingRow);
  table.GetRow(row + 1).GetCell(0)->SetText(
      FormatText(msg::kRegressionNote, {empirical_ ? msg::kEmpirical : msg::kGaussian, maxChange_}));
  table.GetRow(row + 1).SetKind(kNoteRow);
  TableRow& header = table.GetRow(row + 2);
  header.GetCell(0)->SetText(msg::kParameterName);
  header.GetCell(1)->SetText(msg::kEstimate);
  if (!empirical_) header.GetCell(2)->SetText(msg::kStandardError);
  header.SetKind(kLabelRow);
  const IndexList& variables = spec_->GetPopulationVariables();
  CEADDatabase& database = *spec_->GetDatabase();
  int line = row + 3;
  int k = 0;
  const auto write = [&](std::string_view name) {
    TableRow& r = table.GetRow(line++);
    r.GetCell(0)->SetText(name);
    r.GetCell(1)->SetDouble(coefficients_.At(k, 0));
    const int at = index + k;
    if (!empirical_) {
      r.GetCell(2)->SetDouble(at < variance.GetRowCount() ? std::sqrt(variance.At(at, at)) : 0.0);
    }
    ++k;
  };
  if (spec_->noConstant == 0) write(msg::kConstant);
  for (int v = 0; v < variables.GetCount(); ++v) write(database.GetVariableDisplayName(variables[v]));
  return index + coefficientCount_;
}

int RegressionStructure::DescribeOutput(Table& table, int row) {
  row = PopulationStructure::DescribeOutput(table, row);
  if (!empirical_) return row;
  for (std::size_t k = 0; k + 1 < residualDensity_.size(); ++k, ++row) {
    table.GetRow(row).GetCell(0)->SetText(msg::kPopulationStructure);
    table.GetRow(row).GetCell(1)->SetText(msg::kDensityOnPoint);
  }
  return row;
}

void RegressionStructure::WriteEstimates(std::ostream& out) {
  for (int k = 0; k < coefficientCount_; ++k) WriteFixed(out, coefficients_.At(k, 0));
  if (!empirical_) return;
  for (std::size_t k = 0; k + 1 < residualDensity_.size(); ++k) WriteFixed(out, residualDensity_[k]);
}

}  // namespace qv
