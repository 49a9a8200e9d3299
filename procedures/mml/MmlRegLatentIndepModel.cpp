/*
 * Computes one record's log likelihood and score for a linear regression on a latent ability by
 * summing over quadrature points. EvaluateRecord hands the caller's scratch vector to the static
 * RecordTerms, which keeps no state between records. There a first pass forms each point's
 * logarithmic term and finds the largest, a second gathers weighted sums relative to it, and the
 * score follows from two moments. The score g is written after the last check, so a refused record
 * leaves it untouched, while logL may already hold a value that is not finite.
 */
#include "procedures/mml/MmlRegLatentIndepModel.h"

#include <cmath>
#include <limits>
#include <utility>

namespace qv {

namespace texts = latentregressor_texts;

namespace {
constexpr double kNegligibleTerm = -60.0;
}  // namespace

MmlRegLatentIndepModel::MmlRegLatentIndepModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : LatentRegressorModel(std::move(spec), status) {
  if (ModelSpec* s = GetModelSpec(); s != nullptr) {
    s->TypeCode = texts::kRegressionTypeCode;
    s->SetLongName(texts::kRegressionLongName);
    s->SetShortName(texts::kRegressionShortName);
  }
}

MmlRegLatentIndepModel::~MmlRegLatentIndepModel() = default;

std::int16_t MmlRegLatentIndepModel::EvaluateRecord(double outcome, const double* x, int xLength,
                                                    const double* logPoints, const double* points, int pointCount,
                                                    const double* theta, double& logL, double* g,
                                                    Scratch& scratch) const {
  return RecordTerms(outcome, x, xLength, logPoints, points, pointCount, theta, logL, g, scratch.terms);
}

std::int16_t MmlRegLatentIndepModel::RecordTerms(double y, const double* x, int xLength, const double* logPoints,
                                                 const double* points, int pointCount, const double* theta,
                                                 double& logL, double* g, std::vector<double>& work) {
  const int k = xLength;
  const double* b = theta;
  const double* c = theta + k;
  const double lambda = theta[2 * k];
  const double st = theta[2 * k + 1];
  const double se = theta[2 * k + 2];
  // The negated comparisons refuse a NaN standard deviation as well as a zero or negative one.
  if (!(st > 0.0) || !(se > 0.0) || !std::isfinite(y) || pointCount < 1) return kRecordNotUsableCode;
  double muY = 0.0;
  double muT = 0.0;
  for (int a = 0; a < k; ++a) {
    muY += b[a] * x[a];
    muT += c[a] * x[a];
  }
  if (!std::isfinite(muY) || !std::isfinite(muT)) return kRecordNotUsableCode;
  const double e0 = y - muY;
  const double halfInvSe2 = 0.5 / (se * se);
  const double halfInvSt2 = 0.5 / (st * st);
  const auto q = static_cast<std::size_t>(pointCount);
  work.resize(q);
  double* a = work.data();
  double best = -std::numeric_limits<double>::infinity();
  std::size_t m = q;
  for (std::size_t i = 0; i < q; ++i) {
    const double r = e0 - lambda * points[i];
    const double v = points[i] - muT;
    a[i] = logPoints[i] - halfInvSe2 * r * r - halfInvSt2 * v * v;
    // A NaN would fail the comparison below and be passed over unnoticed, so it is refused here.
    // This also catches a NaN lambda, which has no check of its own. A term of minus infinity is
    // allowed and adds nothing.
    if (std::isnan(a[i])) return kRecordNotUsableCode;
    if (a[i] > best) {
      best = a[i];
      m = i;
    }
  }
  if (m == q || !std::isfinite(best)) return kRecordNotUsableCode;
  const double tm = points[m];
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < q; ++i) {
    const double z = a[i] - best;
    // A term this far below the largest adds less than a rounding step to every sum.
    if (z < kNegligibleTerm) continue;
    const double w = std::exp(z);
    const double d = points[i] - tm;
    const double wd = w * d;
    s0 += w;
    s1 += wd;
    s2 += wd * d;
  }
  // Adding best back undoes the scaling by the largest term. Two equal terms of -1000 give s0 = 2
  // and a sum of -999.307, although exp(-1000) itself underflows to 0.
  logL = best + std::log(s0) - std::log(se) - std::log(st);
  if (!std::isfinite(logL)) return kRecordNotUsableCode;
  const double m1 = s1 / s0, m2 = s2 / s0;

  // The features whose posterior means give the score, as polynomials f0 + f1 d + f2 d²
  // in d: r, v, θ r, v², r².
  const double rm = e0 - lambda * tm;
  const double vm = tm - muT;
  // Each row expands a product with t = tm + d and r = rm - λd. For tm = 1, rm = 2 and λ = 0.5 the
  // third row is 2 + 1.5d - 0.5d²; at d = 1 that is 3, the same as t r = 2 * 1.5.
  const double f[5][3] = {{rm, -lambda, 0.0},
                          {vm, 1.0, 0.0},
                          {tm * rm, rm - lambda * tm, -lambda},
                          {vm * vm, 2.0 * vm, 1.0},
                          {rm * rm, -2.0 * lambda * rm, lambda * lambda}};
  double mean[5];
  for (int j = 0; j < 5; ++j) mean[j] = f[j][0] + f[j][1] * m1 + f[j][2] * m2;
  const double inv2e = 1.0 / (se * se);
  const double inv2t = 1.0 / (st * st);
  for (int j = 0; j < k; ++j) {
    g[j] = x[j] * mean[0] * inv2e;
    g[k + j] = x[j] * mean[1] * inv2t;
  }
  g[2 * k] = mean[2] * inv2e;
  // This element is zero when the posterior mean of v² equals st².
  g[2 * k + 1] = mean[3] * inv2t / st - 1.0 / st;
  g[2 * k + 2] = mean[4] * inv2e / se - 1.0 / se;
  return 0;
}

}  // namespace qv
