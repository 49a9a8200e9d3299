/*
 * Computes, for one record, the probability of lying above each cut point or within each level,
 * averaged over a grid of ability values, together with its variance over that grid. Both public
 * table functions pass a small callback to Integrate, which evaluates it at each grid point and
 * accumulates weighted sums. The callback writes into a 64-value buffer, so larger tables are
 * split up before they reach it.
 */
#include "procedures/composite/CutTableAlgebra.h"

#include <cmath>

#include "numerics/NormalDistribution.h"

namespace qv::cuttable {

namespace {

// The grid of one record; `value(t, d)` fills the n probabilities at point t.
template <typename Value>
void Integrate(double m, double s2, int points, double halfWidth, int n, double* p, double* q, Value value) {
  // Room for the few dozen cut points a table has; the sums stay in the callers' arrays.
  double d[64];
  for (int i = 0; i < n; ++i) {
    p[i] = 0.0;
    q[i] = 0.0;
  }
  // Written as a negation so that a NaN s2 also takes the single-point path; q keeps the zeros set
  // above.
  if (!(s2 > 0.0) || points < 2) {
    value(m, d);
    for (int i = 0; i < n; ++i) p[i] = d[i];
    return;
  }
  const double s = std::sqrt(s2);
  // With halfWidth 2, s = 1 and 5 points, h is 4 / 4 = 1 and the grid runs from m - 2 to m + 2.
  const double h = s * 2.0 * halfWidth / (points - 1);
  const double t0 = m - halfWidth * s;
  double total = 0.0;
  for (int j = 0; j < points; ++j) {
    const double t = t0 + j * h;
    const double w = std::exp(-(t - m) * (t - m) / (2.0 * s2));
    total += w;
    value(t, d);
    for (int i = 0; i < n; ++i) {
      p[i] += w * d[i];
      q[i] += w * d[i] * d[i];
    }
  }
  for (int i = 0; i < n; ++i) {
    p[i] /= total;
    // p[i] must already be divided by the total here, since its square is subtracted.
    q[i] = q[i] / total - p[i] * p[i];
  }
}

}  // namespace

double ProbabilityAbove(double t, double c, double v) {
  if (v > 0.0) return NormalCdf((t - c) / std::sqrt(v));
  if (t > c) return 1.0;
  if (t < c) return 0.0;
  return 0.5;
}

double ProbabilityBelow(double t, double c, double v) {
  if (v > 0.0) return NormalCdf((c - t) / std::sqrt(v));
  if (t < c) return 1.0;
  if (t > c) return 0.0;
  return 0.5;
}

void ProportionsAbove(double m, double v, double s2, int points, const double* cuts, int k, double* p, double* q) {
  // Works in batches that fit the buffer: 100 cuts are done as 64 and then 36.
  for (int first = 0; first < k; first += 64) {
    const int n = k - first < 64 ? k - first : 64;
    Integrate(m, s2, points, kAboveHalfWidth, n, p + first, q + first, [&](double t, double* d) {
      for (int i = 0; i < n; ++i) d[i] = ProbabilityAbove(t, cuts[first + i], v);
    });
  }
}

void LevelProportions(double m, double v, double s2, int points, const double* cuts, int k, double* p, double* q) {
  if (k + 1 > 64) {
    // Beyond the point buffer: one level at a time, each the difference of two
    // probabilities below.
    for (int level = 0; level <= k; ++level) {
      Integrate(m, s2, points, kLevelHalfWidth, 1, p + level, q + level, [&](double t, double* d) {
        const double upper = level < k ? ProbabilityBelow(t, cuts[level], v) : 1.0;
        const double lower = level > 0 ? ProbabilityBelow(t, cuts[level - 1], v) : 0.0;
        d[0] = upper - lower;
      });
    }
    return;
  }
  Integrate(m, s2, points, kLevelHalfWidth, k + 1, p, q, [&](double t, double* d) {
    double below = 0.0;
    for (int i = 0; i < k; ++i) {
      // The running sum turns cumulative probabilities into level shares: 0.2 and 0.7 below two
      // cuts give 0.2, 0.5 and, for the last level, 0.3.
      d[i] = ProbabilityBelow(t, cuts[i], v) - below;
      below += d[i];
    }
    d[k] = 1.0 - below;
  });
}

}  // namespace qv::cuttable
