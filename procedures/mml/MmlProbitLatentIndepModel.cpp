#include "procedures/mml/MmlProbitLatentIndepModel.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "procedures/common/LinkFunctions.h"

namespace qv {

namespace texts = latentregressor_texts;

namespace {

// Points whose term lies this far (in logarithms) below the largest add less than a
// rounding step to any sum and are left out.
constexpr double kNegligibleTerm = -60.0;
const double kLogSqrtTwoPi = 0.5 * std::log(2.0 * std::numbers::pi);

}  // namespace

MmlProbitLatentIndepModel::MmlProbitLatentIndepModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : LatentRegressorModel(std::move(spec), status) {
  if (ModelSpec* s = GetModelSpec(); s != nullptr) {
    s->TypeCode = texts::kProbitTypeCode;
    s->SetLongName(texts::kProbitLongName);
    s->SetShortName(texts::kProbitShortName);
  }
}

MmlProbitLatentIndepModel::~MmlProbitLatentIndepModel() = default;

std::int16_t MmlProbitLatentIndepModel::EvaluateRecord(double outcome, const double* x, int xLength,
                                                       const double* logPoints, const double* points, int pointCount,
                                                       const double* theta, double& logL, double* g,
                                                       Scratch& scratch) const {
  return RecordTerms(outcome, x, xLength, logPoints, points, pointCount, theta, logL, g, scratch.terms);
}

std::int16_t MmlProbitLatentIndepModel::RecordTerms(double sign, const double* x, int xLength,
                                                    const double* logPoints, const double* points, int pointCount,
                                                    const double* theta, double& logL, double* g,
                                                    std::vector<double>& work) {
  const int k = xLength;
  const double* b = theta;
  const double* c = theta + k;
  const double lambda = theta[2 * k];
  const double st = theta[2 * k + 1];
  if (!(st > 0.0) || !(sign == 1.0 || sign == -1.0) || pointCount < 1) return kRecordNotUsableCode;
  double eta = 0.0;
  double muT = 0.0;
  for (int a = 0; a < k; ++a) {
    eta += b[a] * x[a];
    muT += c[a] * x[a];
  }
  if (!std::isfinite(eta) || !std::isfinite(muT) || !std::isfinite(lambda)) return kRecordNotUsableCode;
  const double halfInvSt2 = 0.5 / (st * st);
  const auto q = static_cast<std::size_t>(pointCount);
  work.resize(2 * q);
  double* a = work.data();
  double* logCdf = a + q;
  // ln Φ <= 0, so the prior and item terms bound each point's term from above. ln Φ is
  // taken at the point with the largest bound, and then only at points whose bound
  // comes within kNegligibleTerm of that point's term: the others cannot come within it
  // of the largest term either and are left out.
  std::size_t top = q;
  double topBound = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < q; ++i) {
    const double v = points[i] - muT;
    a[i] = logPoints[i] - halfInvSt2 * v * v;
    if (std::isnan(a[i])) return kRecordNotUsableCode;
    if (a[i] > topBound) {
      topBound = a[i];
      top = i;
    }
  }
  if (top == q || !std::isfinite(topBound)) return kRecordNotUsableCode;
  const double cutoff = topBound + LogNormalCdf(sign * (eta + lambda * points[top])) + kNegligibleTerm;
  double best = -std::numeric_limits<double>::infinity();
  std::size_t m = q;
  for (std::size_t i = 0; i < q; ++i) {
    if (a[i] < cutoff) {
      a[i] = -std::numeric_limits<double>::infinity();
      continue;
    }
    logCdf[i] = LogNormalCdf(sign * (eta + lambda * points[i]));
    a[i] += logCdf[i];
    if (a[i] > best) {
      best = a[i];
      m = i;
    }
  }
  if (m == q || !std::isfinite(best)) return kRecordNotUsableCode;
  const double tm = points[m];
  // Weighted sums of the working features W = (s h, d, s t h, d²), d = t - t_m,
  // h = φ(u) / Φ(u).
  double s0 = 0.0;
  double sw[4] = {};
  for (std::size_t i = 0; i < q; ++i) {
    const double z = a[i] - best;
    if (z < kNegligibleTerm) continue;
    const double w = std::exp(z);
    const double t = points[i];
    const double u = sign * (eta + lambda * t);
    const double h = std::exp(-0.5 * u * u - kLogSqrtTwoPi - logCdf[i]);
    const double d = t - tm;
    const double feature[4] = {sign * h, d, sign * t * h, d * d};
    s0 += w;
    for (int p = 0; p < 4; ++p) sw[p] += w * feature[p];
  }
  logL = best + std::log(s0) - std::log(st);
  if (!std::isfinite(logL)) return kRecordNotUsableCode;
  double ew[4];
  for (int p = 0; p < 4; ++p) ew[p] = sw[p] / s0;
  const double vm = tm - muT;
  // The score's features F = (s h, v, s t h, v²) with v = v_m + d.
  const double mean[4] = {ew[0], vm + ew[1], ew[2], vm * vm + 2.0 * vm * ew[1] + ew[3]};
  const double inv2t = 1.0 / (st * st);
  for (int j = 0; j < k; ++j) {
    g[j] = x[j] * mean[0];
    g[k + j] = x[j] * mean[1] * inv2t;
  }
  g[2 * k] = mean[2];
  g[2 * k + 1] = mean[3] * inv2t / st - 1.0 / st;
  return 0;
}

}  // namespace qv
