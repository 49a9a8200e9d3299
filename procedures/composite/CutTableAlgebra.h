#pragma once

namespace qv::cuttable {

// The per-record arithmetic of the cut-point tables. A record's ability is known up to
// its posterior: mean m, variance v, and s2, the sampling variance of m itself. The
// uncertainty of m is integrated over G equally spaced points t_j covering m ± half·s
// (s = sqrt(s2)) with normal weights w_j = exp(-(t_j - m)^2 / (2 s2)); at each point the
// posterior N(t_j, v) gives a probability d, and the record's value is the weighted mean
// p = Σ w d / Σ w with its variance q = Σ w d^2 / Σ w - p^2 over the points.
//
// When the grid has no width (s2 = 0, or fewer than two points) the mean is exact: one
// point t = m with weight 1, so p is the probability at m and q = 0. A posterior
// variance v = 0 puts the whole posterior at t: a cut below t counts fully, one above
// not at all, one at t by half.

// Half-widths of the grids, in units of s.
inline constexpr double kAboveHalfWidth = 2.0;
inline constexpr double kLevelHalfWidth = 4.0;

// P(θ > c) under N(t, v): Φ((t - c) / sqrt(v)), with the v = 0 rule above.
double ProbabilityAbove(double t, double c, double v);
// P(θ < c) under N(t, v): Φ((c - t) / sqrt(v)), with the same rule.
double ProbabilityBelow(double t, double c, double v);

// p_k and q_k of the probability above each of the K cut points (p and q hold K values).
void ProportionsAbove(double m, double v, double s2, int points, const double* cuts, int k, double* p, double* q);

// p_k and q_k of the probability of each of the K + 1 levels the ascending cut points
// make: below c_0, from c_(k-1) up to c_k, at or above c_(K-1) (p and q hold K + 1
// values). The level probabilities of every point add up to 1.
void LevelProportions(double m, double v, double s2, int points, const double* cuts, int k, double* p, double* q);

}  // namespace qv::cuttable
