// The nonparametric structure's part of the standard errors, its post-run variances of
// masses, moments and group mean differences, and its report and simulation output.
#include <cmath>

#include "data/database/EADDatabase.h"
#include "latentcal/engine/EngineMessages.h"
#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/ItemDerivatives.h"
#include "latentcal/engine/NonparametricStructure.h"
#include "latentcal/model/IRTTestSpec.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"

namespace qv {

namespace msg = calibration_messages;

// ---------------------------------------------------------------- standard errors

// With the anchors' masses following the free masses through the constraints,
// L = Σ_q w_q v_q is linear in the free masses: ∂L/∂w_i = v_i + Σ_k c_k(i) v_{a_k}
// (v_q = J_q / w_q the item likelihood), which is the score s_i before the division by L.
int NonparametricStructure::AddRecordScore(const double* joint, double* score, int offset, std::size_t i) {
  std::vector<double> s;
  FreeMassScore(joint, i, s);
  const int o = offset + CountFreeParametersOfGroups(groups_[i]);
  for (std::size_t l = 0; l < s.size(); ++l) score[o + static_cast<int>(l)] = s[l];
  return GetParameterCount();
}

int NonparametricStructure::AddRecordPointScores(const double* joint, Matrix& scores, int offset, std::size_t i) {
  std::vector<double> s;
  FreeMassScore(joint, i, s);
  const int g = groups_[i];
  const std::vector<int>& free = GetFreePoints(g);
  const int o = offset + CountFreeParametersOfGroups(g);
  for (std::size_t l = 0; l < free.size(); ++l) scores.At(free[l], o + static_cast<int>(l)) = s[l];
  return GetParameterCount();
}

// ∂² ln L/∂w_i∂w_l = -s_i s_l / L² (L is linear in the masses), and with an item's
// parameters β, ∂/∂β of s_i / L: (v_i u_i + Σ_k c_k(i) v_{a_k} u_{a_k}) / L - s_i F / L²,
// u_q = ∂ln P_q/∂β of the record's response and F = Σ_q J_q u_q = ∂L/∂β. Each record
// uses its own score.
int NonparametricStructure::AddRecordHessian(const double* joint, double L, PopulationHessian& H, std::size_t i,
                                             const ItemDerivatives* items) {
  const int g = groups_[i];
  std::vector<double> s;
  FreeMassScore(joint, i, s);
  const int o = H.GetOffset() + CountFreeParametersOfGroups(g);
  const std::size_t k = s.size();
  const double L2 = L * L;
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = 0; b <= a; ++b) H.Set(o + static_cast<int>(a), o + static_cast<int>(b), -s[a] * s[b] / L2);
  }
  if (items == nullptr) return GetParameterCount();
  const std::uint8_t* codes = data_->GetResponses(i);
  const std::vector<int>& free = GetFreePoints(g);
  const int n = GetConstraintCount(g);
  std::vector<double> F, Gi;
  for (int j = 0; j < items->GetItemCount(); ++j) {
    const int p = items->GetFreeCount(j);
    if (codes[j] == CalibrationData::kNoResponse || p == 0) continue;
    F.assign(static_cast<std::size_t>(p), 0.0);
    for (int q = 0; q < pointCount_; ++q) {
      const double* u = items->Score(j, codes[j], q);
      for (int c = 0; c < p; ++c) F[static_cast<std::size_t>(c)] += joint[q] * u[c];
    }
    const int t = items->GetOffset(j);
    for (std::size_t l = 0; l < k; ++l) {
      const int q = free[l];
      Gi.assign(static_cast<std::size_t>(p), 0.0);
      const double* u = items->Score(j, codes[j], q);
      const double vq = joint[q] / GetPriorWeight(q, g);
      for (int c = 0; c < p; ++c) Gi[static_cast<std::size_t>(c)] = vq * u[c];
      for (int a = 0; a < n; ++a) {
        const int anchor = GetAnchor(g, a);
        const double* ua = items->Score(j, codes[j], anchor);
        const double va = joint[anchor] / GetPriorWeight(anchor, g) * GetAnchorCoefficient(g, a, q);
        for (int c = 0; c < p; ++c) Gi[static_cast<std::size_t>(c)] += va * ua[c];
      }
      for (int c = 0; c < p; ++c) {
        H.Set(t + c, o + static_cast<int>(l),
              Gi[static_cast<std::size_t>(c)] / L - F[static_cast<std::size_t>(c)] * s[l] / L2);
      }
    }
  }
  return GetParameterCount();
}

void NonparametricStructure::GetMarginalDistribution(Matrix& out) { NormalMixtureStructure::GetMarginalDistribution(out); }

// The variances of every group's masses at its points that are not dropped (the free
// masses' block of the variance matrix carried through the anchors' coefficients), of
// its raw moments 1 .. M_g (M_g the points not dropped), and of the differences of two
// groups' means.
int NonparametricStructure::EndRun(IRTModelEstimator* engine) {
  const int G = groupCount_;
  const std::vector<double>& x = Points();
  std::vector<std::vector<int>> kept(static_cast<std::size_t>(G));
  std::vector<int> rowBase(static_cast<std::size_t>(G) + 1, 0);
  for (int g = 0; g < G; ++g) {
    for (int q = 0; q < pointCount_; ++q) {
      if (!IsDropped(q, g)) kept[static_cast<std::size_t>(g)].push_back(q);
    }
    rowBase[static_cast<std::size_t>(g) + 1] = rowBase[static_cast<std::size_t>(g)] + static_cast<int>(kept[static_cast<std::size_t>(g)].size());
  }
  const int rows = rowBase.back();
  const int K = GetParameterCount();
  const int method = spec_->seMethod;
  Matrix all(rows, rows);
  const Matrix& V = engine->GetVariance();
  const int PI = engine->GetItemParameterCount();
  if (method >= IRTModelEstimator::kAnalyticErrors && V.GetRowCount() >= PI + K) {
    Matrix A(rows, K);
    for (int g = 0; g < G; ++g) {
      const std::vector<int>& free = GetFreePoints(g);
      const int column = CountFreeParametersOfGroups(g);
      const int n = GetConstraintCount(g);
      const std::vector<int>& points = kept[static_cast<std::size_t>(g)];
      for (std::size_t r = 0; r < points.size(); ++r) {
        const int q = points[r];
        const int row = rowBase[static_cast<std::size_t>(g)] + static_cast<int>(r);
        for (std::size_t l = 0; l < free.size(); ++l) {
          if (free[l] == q) A.At(row, column + static_cast<int>(l)) = 1.0;
          for (int k = 0; k < n; ++k) {
            if (GetAnchor(g, k) == q) A.At(row, column + static_cast<int>(l)) = GetAnchorCoefficient(g, k, free[l]);
          }
        }
      }
    }
    Matrix Vf(K, K);
    for (int a = 0; a < K; ++a) {
      for (int b = 0; b < K; ++b) Vf.At(a, b) = V.At(PI + a, PI + b);
    }
    Matrix left;
    left.Assign(A.Multiply(Vf));
    all.Assign(left.Multiply(A.Transpose()));
  }
  momentEstimates_.assign(static_cast<std::size_t>(G), Matrix());
  momentVariances_.assign(static_cast<std::size_t>(G), Matrix());
  frequencyVariances_.assign(static_cast<std::size_t>(G), Matrix());
  // The power matrices of every group, for the first moments' covariances too.
  std::vector<Matrix> powers(static_cast<std::size_t>(G));
  for (int g = 0; g < G; ++g) {
    const std::vector<int>& points = kept[static_cast<std::size_t>(g)];
    const int M = static_cast<int>(points.size());
    const int base = rowBase[static_cast<std::size_t>(g)];
    Matrix& P = powers[static_cast<std::size_t>(g)];
    P.Resize(M, M);
    Matrix w(M, 1);
    Matrix block(M, M);
    for (int r = 0; r < M; ++r) {
      const double t = x[static_cast<std::size_t>(points[static_cast<std::size_t>(r)])];
      double power = 1.0;
      for (int k = 0; k < M; ++k) P.At(r, k) = power *= t;
      w.At(r, 0) = densities_[Cell(g, points[static_cast<std::size_t>(r)])];
      for (int c = 0; c < M; ++c) block.At(r, c) = all.At(base + r, base + c);
    }
    frequencyVariances_[static_cast<std::size_t>(g)].Assign(block);
    momentEstimates_[static_cast<std::size_t>(g)].Assign(P.Transpose().Multiply(w));
    Matrix left;
    left.Assign(P.Transpose().Multiply(block));
    momentVariances_[static_cast<std::size_t>(g)].Assign(left.Multiply(P));
  }
  meanDifferenceVariances_.Resize(G, G);
  meanDifferenceVariances_.SetAll(0.0);
  const auto firstMomentCovariance = [&](int i, int j) {
    const std::vector<int>& a = kept[static_cast<std::size_t>(i)];
    const std::vector<int>& b = kept[static_cast<std::size_t>(j)];
    double sum = 0.0;
    for (std::size_t r = 0; r < a.size(); ++r) {
      for (std::size_t c = 0; c < b.size(); ++c) {
        sum += x[static_cast<std::size_t>(a[r])] *
               all.At(rowBase[static_cast<std::size_t>(i)] + static_cast<int>(r), rowBase[static_cast<std::size_t>(j)] + static_cast<int>(c)) *
               x[static_cast<std::size_t>(b[c])];
      }
    }
    return sum;
  };
  for (int i = 0; i < G; ++i) {
    for (int j = 0; j < i; ++j) {
      meanDifferenceVariances_.At(i, j) =
          firstMomentCovariance(i, i) + firstMomentCovariance(j, j) - 2.0 * firstMomentCovariance(i, j);
    }
  }
  return 0;
}

// ---------------------------------------------------------------- reports

namespace {

double RootOrZero(double variance) { return variance > 0.0 ? std::sqrt(variance) : 0.0; }

void SetFormatted(TableRow& row, int column, double value, std::string_view format) {
  TableCell* cell = row.GetCell(column);
  cell->SetDouble(value);
  cell->SetFormat(format);
}

}  // namespace

int NonparametricStructure::WriteReport(Table& table, int row, const Matrix&, int index) {
  int column = 0;
  const int first = WriteGroupRows(table, row, msg::kNonparametricTitle, FormatText(msg::kEmpiricalNote, {maxChange_}),
                                   {msg::kMean, msg::kSeMeanCapital, msg::kVariance}, column);
  const int G = groupCount_;
  const bool variances = HasVariances();
  for (int g = 0; g < G; ++g) {
    TableRow& line = table.GetRow(first + g);
    double mean = 0.0, variance = 0.0;
    GetGroupMoments(g, mean, variance);
    line.GetCell(column)->SetDouble(mean);
    line.GetCell(column + 1)->SetDouble(variances ? RootOrZero(GetMomentVariances(g).At(0, 0)) : 0.0);
    line.GetCell(column + 2)->SetDouble(variance);
  }
  int at = first + G;
  table.GetRow(at).GetCell(0)->SetText(msg::kMeanDifferences);
  table.GetRow(at).SetKind(kLabelRow);
  ++at;
  for (int i = 0; i < G; ++i, ++at) {
    TableRow& line = table.GetRow(at);
    line.GetCell(0)->SetInt(i);
    line.GetCell(0)->SetFormat(msg::kCountCellFormat);
    for (int j = 0; j < G; ++j) {
      line.GetCell(1 + j)->SetDouble(variances ? RootOrZero(meanDifferenceVariances_.At(i, j)) : 0.0);
    }
  }
  const IndexList& variablesList = spec_->GetPopulationVariables();
  const int K = variablesList.GetCount();
  CEADDatabase& database = *spec_->GetDatabase();
  std::vector<double> key(static_cast<std::size_t>(std::max(K, 1)));
  const auto groupKey = [&](int g) {
    TableRow& line = table.GetRow(at++);
    if (K == 0) {
      line.GetCell(0)->SetText(msg::kAllGroups);
      return;
    }
    cellTally_->GetCellKey(g, key.data());
    for (int k = 0; k < K; ++k) line.GetCell(k)->SetText(database.FormatValue(variablesList[k], key[static_cast<std::size_t>(k)]));
  };
  const std::vector<double>& x = Points();
  ++at;
  for (int g = 0; g < G; ++g) {
    groupKey(g);
    TableRow& header = table.GetRow(at++);
    header.GetCell(0)->SetText(msg::kLocation);
    header.GetCell(1)->SetText(msg::kRelativeFrequency);
    header.GetCell(2)->SetText(msg::kSeRf);
    int kept = 0;
    for (int q = 0; q < pointCount_; ++q, ++at) {
      TableRow& line = table.GetRow(at);
      line.GetCell(0)->SetDouble(x[static_cast<std::size_t>(q)]);
      SetFormatted(line, 1, densities_[Cell(g, q)], msg::kMassFormat);
      if (IsDropped(q, g)) {
        line.GetCell(2)->SetText(msg::kDropped);
      } else {
        const double v = variances ? GetFrequencyVariances(g).At(kept, kept) : 0.0;
        SetFormatted(line, 2, RootOrZero(v), msg::kMassErrorFormat);
        ++kept;
      }
    }
  }
  ++at;
  for (int g = 0; g < G; ++g) {
    groupKey(g);
    TableRow& header = table.GetRow(at++);
    header.GetCell(0)->SetText(msg::kMoment);
    header.GetCell(1)->SetText(msg::kEstimate);
    header.GetCell(2)->SetText(msg::kStandardError);
    const int M = pointCount_ - CountDropped(g);
    for (int k = 0; k < M; ++k, ++at) {
      TableRow& line = table.GetRow(at);
      SetFormatted(line, 0, k + 1, msg::kMomentOrderFormat);
      const bool known = variances && k < GetMomentEstimates(g).GetRowCount();
      SetFormatted(line, 1, known ? GetMomentEstimates(g).At(k, 0) : 0.0, msg::kMassErrorFormat);
      SetFormatted(line, 2, known ? RootOrZero(GetMomentVariances(g).At(k, k)) : 0.0, msg::kMassErrorFormat);
    }
  }
  return index + GetParameterCount();
}

int NonparametricStructure::DescribeOutput(Table& table, int row) {
  for (int g = 0; g < groupCount_; ++g) {
    for (int q = 0; q < pointCount_ - GetConstraintCount(g); ++q, ++row) {
      table.GetRow(row).GetCell(0)->SetText(msg::kPopulationStructure);
      table.GetRow(row).GetCell(1)->SetText(msg::kDensityOnPoint);
    }
  }
  return row;
}

void NonparametricStructure::WriteEstimates(std::ostream& out) {
  for (int g = 0; g < groupCount_; ++g) {
    for (int q = 0; q < pointCount_; ++q) WriteFixed(out, densities_[Cell(g, q)]);
    const int M = pointCount_ - CountDropped(g);
    out << FormatText("%12d ", {static_cast<std::int64_t>(CountDropped(g))});
    out << FormatText("%12d ", {static_cast<std::int64_t>(M)});
    for (int k = 0; k < M; ++k) {
      const bool known = HasVariances() && k < GetMomentEstimates(g).GetRowCount();
      WriteFixed(out, known ? GetMomentEstimates(g).At(k, 0) : 0.0);
      WriteFixed(out, known ? RootOrZero(GetMomentVariances(g).At(k, k)) : 0.0);
    }
  }
}

}  // namespace qv
