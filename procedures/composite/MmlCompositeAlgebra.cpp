/*
 * Combines the results of several scales into one weighted composite. ComposeWeights turns raw
 * weights into coefficients c, which the other functions apply to residual variances, estimates
 * and their covariances. CellPosterior works per record: Prepare inverts the prior covariance of a
 * cell once, and Combine then merges it with a record's separate posterior means and variances.
 * Missing correlations and matrices that are not positive definite are reported through return
 * values, so callers must check these before using the outputs.
 */
#include "procedures/composite/MmlCompositeAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qv::composite {

namespace {

// Row-major index, widened before multiplying so that the product is not formed in int.
std::size_t At(int i, int j, int n) { return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j); }

}  // namespace

// Both ends pass, so exactly 1 or -1 counts as estimated; NaN fails.
bool IsEstimatedCorrelation(double r) { return std::isfinite(r) && r >= -1.0 && r <= 1.0; }

// Weights 1 and 3 with scales 10 and 20 give the composite scale 0.25 * 10 + 0.75 * 20 = 17.5 and
// c = 2.5 / 17.5 and 15 / 17.5, which add up to 1. When the result is not usable, c stays all
// zero.
CompositeWeights ComposeWeights(const std::vector<double>& weights, const std::vector<double>& scales,
                                const std::vector<double>& locations) {
  CompositeWeights out;
  const std::size_t n = weights.size();
  out.c.assign(n, 0.0);
  double total = 0.0;
  for (double w : weights) total += w;
  if (n == 0 || !std::isfinite(total) || total == 0.0) {
    out.usable = false;
    return out;
  }
  double scale = 0.0;
  double location = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    scale += weights[k] / total * scales[k];
    location += weights[k] / total * locations[k];
  }
  out.scale = scale;
  out.location = location;
  // The scale is a divisor below, and weights of opposite sign can cancel it to zero.
  if (!std::isfinite(scale) || scale == 0.0) {
    out.usable = false;
    return out;
  }
  for (std::size_t k = 0; k < n; ++k) out.c[k] = weights[k] / total * scales[k] / scale;
  return out;
}

// Reads r as variances on the diagonal and correlations off it, and writes covariances to p. The
// loop runs on past a missing correlation, so p is filled completely even when the outcome is not
// kOk.
Outcome ResidualCovariance(const std::vector<double>& c, const Matrix& r, Matrix& p) {
  const int n = static_cast<int>(c.size());
  p.Resize(n, n);
  Outcome outcome = Outcome::kOk;
  for (int k = 0; k < n; ++k) {
    p.At(k, k) = r.At(k, k);
    for (int l = 0; l < n; ++l) {
      if (l == k) continue;
      const double rho = r.At(k, l);
      if (!IsEstimatedCorrelation(rho)) {
        p.At(k, l) = 0.0;
        // A missing correlation matters only if both scales carry weight; otherwise its term in
        // the quadratic form is zero anyway.
        if (c[static_cast<std::size_t>(k)] != 0.0 && c[static_cast<std::size_t>(l)] != 0.0) {
          outcome = Outcome::kCorrelationMissing;
        }
        continue;
      }
      p.At(k, l) = rho * std::sqrt(r.At(k, k) * r.At(l, l));
    }
  }
  return outcome;
}

// The quadratic form c'Pc. The value is set to kMissing first and replaced only on success.
Outcome CompositeResidualVariance(const std::vector<double>& c, const Matrix& r, double& value) {
  value = kMissing;
  Matrix p;
  const Outcome outcome = ResidualCovariance(c, r, p);
  if (outcome != Outcome::kOk) return outcome;
  const int n = static_cast<int>(c.size());
  double sum = 0.0;
  for (int k = 0; k < n; ++k)
    for (int l = 0; l < n; ++l) sum += c[static_cast<std::size_t>(k)] * c[static_cast<std::size_t>(l)] * p.At(k, l);
  if (!(sum > 0.0) || !std::isfinite(sum)) return Outcome::kNotPositive;
  value = sum;
  return Outcome::kOk;
}

// Rows of b are the scales and columns the estimates, so entry a of the result is the c-weighted
// sum down column a.
std::vector<double> CombineEstimates(const std::vector<double>& c, const Matrix& b, int count) {
  std::vector<double> theta(static_cast<std::size_t>(count), 0.0);
  for (int a = 0; a < count; ++a) {
    double sum = 0.0;
    for (std::size_t k = 0; k < c.size(); ++k) sum += c[k] * b.At(static_cast<int>(k), a);
    theta[static_cast<std::size_t>(a)] = sum;
  }
  return theta;
}

// Builds the covariance of the combined estimates from the matrix of each scale and the
// correlations between scales. Entries are computed for b <= a and mirrored.
Outcome CombineCovariance(const std::vector<double>& c, const std::vector<Matrix>& v, int count,
                          const CorrelationSource& correlations, Matrix& covariance) {
  const int n = static_cast<int>(c.size());
  covariance.Resize(count, count);
  covariance.SetAll(0.0);
  for (int a = 0; a < count; ++a) {
    for (int b = 0; b <= a; ++b) {
      // Mean over the scales of the correlation between estimates a and b within a scale. It stays
      // 0 on the diagonal, which does not use it.
      double rhoBar = 0.0;
      if (a != b) {
        for (int k = 0; k < n; ++k) {
          const Matrix& vk = v[static_cast<std::size_t>(k)];
          const double d = std::sqrt(vk.At(a, a) * vk.At(b, b));
          if (d > 0.0) rhoBar += vk.At(a, b) / d;
        }
        rhoBar /= n;
      }
      double sum = 0.0;
      for (int k = 0; k < n; ++k) {
        const double ck = c[static_cast<std::size_t>(k)];
        const Matrix& vk = v[static_cast<std::size_t>(k)];
        for (int l = 0; l < n; ++l) {
          const double cl = c[static_cast<std::size_t>(l)];
          // Skipped before the lookup, so a missing correlation of an unweighted scale does not
          // fail the call.
          if (ck == 0.0 || cl == 0.0) continue;
          double m = 0.0;
          if (k == l) {
            m = vk.At(a, b);
          } else {
            const double rho = correlations.Correlation(k, l, a, b);
            if (!IsEstimatedCorrelation(rho)) {
              // Clears the entries already written, so a failed call leaves zeros and not a
              // half-filled matrix.
              covariance.SetAll(0.0);
              return Outcome::kCorrelationMissing;
            }
            const Matrix& vl = v[static_cast<std::size_t>(l)];
            if (a == b) {
              m = rho * std::sqrt(vk.At(a, a) * vl.At(a, a));
            } else {
              // The two square roots are averaged so that swapping a and b gives the same value.
              // With rho 0.8, rhoBar 0.5, variances 4 and 9 in vk and 1 and 16 in vl, m is 0.8 *
              // 0.5 * 0.5 * (8 + 3) = 2.2.
              m = rho * rhoBar * 0.5 * (std::sqrt(vk.At(a, a) * vl.At(b, b)) + std::sqrt(vk.At(b, b) * vl.At(a, a)));
            }
          }
          sum += ck * cl * m;
        }
      }
      covariance.At(a, b) = sum;
      covariance.At(b, a) = sum;
    }
  }
  return Outcome::kOk;
}

// Reads the lower triangle of a and writes both. On failure a is unchanged, because it is
// overwritten only in the last loop.
bool InvertPositiveDefinite(std::vector<double>& a, int n) {
  // Cholesky factor L (lower), then L⁻¹, then A⁻¹ = L⁻ᵀ L⁻¹.
  std::vector<double> l(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    double d = a[At(j, j, n)];
    for (int k = 0; k < j; ++k) d -= l[At(j, k, n)] * l[At(j, k, n)];
    // A pivot that is zero, negative or NaN means the matrix is not positive definite; stopping
    // here avoids a bad square root and division.
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    l[At(j, j, n)] = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      double s = a[At(i, j, n)];
      for (int k = 0; k < j; ++k) s -= l[At(i, k, n)] * l[At(j, k, n)];
      l[At(i, j, n)] = s / l[At(j, j, n)];
    }
  }
  std::vector<double> inv(l.size(), 0.0);  // L⁻¹, lower
  for (int j = 0; j < n; ++j) {
    inv[At(j, j, n)] = 1.0 / l[At(j, j, n)];
    for (int i = j + 1; i < n; ++i) {
      double s = 0.0;
      for (int k = j; k < i; ++k) s -= l[At(i, k, n)] * inv[At(k, j, n)];
      inv[At(i, j, n)] = s / l[At(i, i, n)];
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      // Starts at i, the larger index, because L⁻¹ is zero above its diagonal.
      for (int k = i; k < n; ++k) s += inv[At(k, i, n)] * inv[At(k, j, n)];
      a[At(i, j, n)] = s;
      a[At(j, i, n)] = s;
    }
  }
  return true;
}

// Must succeed before Combine is used. usable_ is cleared first and set last, so an early return
// also disables a previously prepared object.
bool CellPosterior::Prepare(const std::vector<double>& c, const Matrix& r, const std::vector<double>& mu) {
  usable_ = false;
  n_ = static_cast<int>(c.size());
  c_ = c;
  mu_ = mu;
  residual_.assign(c.size(), 0.0);
  Matrix p;
  // Every correlation enters Σ, whatever the weights.
  for (int k = 0; k < n_; ++k) {
    residual_[static_cast<std::size_t>(k)] = r.At(k, k);
    if (!(r.At(k, k) > 0.0)) return false;
    for (int l = 0; l < n_; ++l)
      if (l != k && !IsEstimatedCorrelation(r.At(k, l))) return false;
  }
  std::vector<double> ones(c.size(), 1.0);
  // Unit weights make no pair exempt; the outcome can be ignored since the loop above has already
  // checked each correlation.
  ResidualCovariance(ones, r, p);
  sigmaInverse_.assign(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_), 0.0);
  for (int k = 0; k < n_; ++k)
    for (int l = 0; l < n_; ++l) sigmaInverse_[At(k, l, n_)] = p.At(k, l);
  if (!InvertPositiveDefinite(sigmaInverse_, n_)) return false;
  sigmaInverseMu_.assign(c.size(), 0.0);
  for (int k = 0; k < n_; ++k) {
    double s = 0.0;
    for (int l = 0; l < n_; ++l) s += sigmaInverse_[At(k, l, n_)] * mu_[static_cast<std::size_t>(l)];
    sigmaInverseMu_[static_cast<std::size_t>(k)] = s;
  }
  usable_ = true;
  return true;
}

// Leaves mean and variance untouched when it returns false. The member work_ serves as scratch
// space, so threads must not call this on the same object at the same time.
bool CellPosterior::Combine(const double* m, const double* v, double& mean, double& variance) const {
  if (!usable_) return false;
  const auto nn = static_cast<std::size_t>(n_);
  work_.assign(nn * nn + nn, 0.0);
  double* w = work_.data();
  double* rhs = work_.data() + nn * nn;
  for (int k = 0; k < n_; ++k) {
    const double vk = v[k];
    if (!(vk > 0.0) || !std::isfinite(vk) || !std::isfinite(m[k])) return false;
    const double rk = residual_[static_cast<std::size_t>(k)];
    // The information of the responses cannot be negative: a posterior no narrower than
    // the prior adds none.
    const double lk = std::max(1.0 / vk - 1.0 / rk, 0.0);
    // Removes the prior from the posterior to leave what the responses add. With vk 0.5, rk 1, m
    // 0.8 and mu 0.2, lk is 2 - 1 = 1 and ly is 1.6 - 0.2 = 1.4. With lk = 0 the scale contributes
    // nothing of its own and is informed through its correlations.
    const double ly = lk > 0.0 ? m[k] / vk - mu_[static_cast<std::size_t>(k)] / rk : 0.0;
    for (int l = 0; l < n_; ++l) w[At(k, l, n_)] = sigmaInverse_[At(k, l, n_)];
    w[At(k, k, n_)] += lk;
    rhs[k] = sigmaInverseMu_[static_cast<std::size_t>(k)] + ly;
  }
  // The inverse of the summed precision is the joint posterior covariance of the scales; it is
  // formed in a copy because the inversion works in place.
  std::vector<double> inverse(w, w + nn * nn);
  if (!InvertPositiveDefinite(inverse, n_)) return false;
  double postMean = 0.0;
  double postVariance = 0.0;
  for (int k = 0; k < n_; ++k) {
    double mk = 0.0;
    double wc = 0.0;
    for (int l = 0; l < n_; ++l) {
      mk += inverse[At(k, l, n_)] * rhs[l];
      wc += inverse[At(k, l, n_)] * c_[static_cast<std::size_t>(l)];
    }
    // Accumulates c'(inverse)rhs for the mean and c'(inverse)c for the variance.
    postMean += c_[static_cast<std::size_t>(k)] * mk;
    postVariance += c_[static_cast<std::size_t>(k)] * wc;
  }
  mean = postMean;
  variance = postVariance;
  return true;
}

}  // namespace qv::composite
