#pragma once

#include <string_view>
#include <vector>

#include "numerics/Matrix.h"

namespace qv {

// The algebra the composite procedures share: the weights and reporting scale of the
// composite, the combination of component estimates, residual variances and
// correlations into composite estimates and their sampling covariance, and the
// per-record composite posterior. No database and no procedure here, so the algebra is
// tested on its own against an independent reference.
namespace composite {

// Marks a residual correlation that was not estimated. It is a marker, never a value:
// every function below checks for it and reports the quantity as unknown instead.
inline constexpr double kNotEstimated = -2.0;
// The composite procedures hold the components' variance matrices in fixed lists.
inline constexpr int kMaxComponents = 20;
// The missing value the composite results use for quantities that cannot be formed.
inline constexpr double kMissing = 1.7976931348623157e308;

bool IsEstimatedCorrelation(double r);

// Weights w_k, scales s_k and locations l_k of the subtests. W = Σ w_k; L = Σ (w_k/W) l_k;
// S = Σ (w_k/W) s_k; c_k = (w_k/W) s_k / S, so that S·Σ c_k θ_k + L = Σ (w_k/W)(s_k θ_k + l_k).
struct CompositeWeights {
  std::vector<double> c;
  double scale = 1.0;
  double location = 0.0;
  // False when the weights or the scales do not give a usable composite (W or S zero
  // or not finite).
  bool usable = true;
};
CompositeWeights ComposeWeights(const std::vector<double>& weights, const std::vector<double>& scales,
                                const std::vector<double>& locations);

// What a combination step could form.
enum class Outcome {
  kOk,
  kCorrelationMissing,  // a correlation the quantity needs was not estimated
  kNotPositive,         // the composite residual variance c'Pc is not positive
};

// P with P_kk = R_kk and P_kl = R_kl √(R_kk R_ll); kCorrelationMissing when an
// off-diagonal R_kl is the not-estimated marker (or outside [-1, 1]) and both weights
// are non-zero, so that the pair enters c'Pc.
Outcome ResidualCovariance(const std::vector<double>& c, const Matrix& r, Matrix& p);
// c'Pc. kNotPositive when it is not a positive number; `value` is kMissing unless kOk.
Outcome CompositeResidualVariance(const std::vector<double>& c, const Matrix& r, double& value);

// θ_a = Σ_k c_k B_ka for a < count.
std::vector<double> CombineEstimates(const std::vector<double>& c, const Matrix& b, int count);

// The residual correlation of components k and l that enters the covariance of the
// composite estimates a and b (R_kl for a common correlation; the mean of the two cells'
// correlations for per-cell matrices).
class CorrelationSource {
 public:
  virtual ~CorrelationSource() = default;
  virtual double Correlation(int k, int l, int a, int b) const = 0;
};

// Cov(θ_a, θ_b) = Σ_k Σ_l c_k c_l M_kl over a, b < count, with
//   M_kk = V_k(a, b);
//   M_kl = R_kl √(V_k(a, a) V_l(a, a))                        for k ≠ l, a = b;
//   M_kl = R_kl ρ̄_ab ½[√(V_k(a, a) V_l(b, b)) + √(V_k(b, b) V_l(a, a))]   for k ≠ l, a ≠ b,
// ρ̄_ab = (1/n) Σ_k V_k(a, b) / √(V_k(a, a) V_k(b, b)), the components' average sampling
// correlation of estimates a and b (a component with a zero variance adds 0 to the sum).
// The a ≠ b term is the a = b term with the sampling correlation of the two estimates
// carried over: symmetric in (a, b) and equal to it when a = b. kCorrelationMissing
// (covariance left empty) when a needed correlation was not estimated.
Outcome CombineCovariance(const std::vector<double>& c, const std::vector<Matrix>& v, int count,
                          const CorrelationSource& correlations, Matrix& covariance);

// The composite posterior of one record under its cell's multivariate normal prior
// N(μ, Σ), Σ = P of the cell, from the components' univariate posteriors (m_k, v_k),
// each formed under the component's own prior N(μ_k, R_kk):
//   L = diag(max(1/v_k - 1/R_kk, 0))     (the information of the record's responses);
//   y_k = (m_k/v_k - μ_k/R_kk) / L_kk when L_kk > 0, else 0;
//   W = (L + Σ⁻¹)⁻¹,  m* = W (Σ⁻¹ μ + L y);
//   mean = c'm*,  variance = c'Wc.
// A component whose posterior is no narrower than its prior adds no information.
class CellPosterior {
 public:
  // False when Σ cannot be formed or inverted (a correlation not estimated, a variance
  // that is not positive); every record of such a cell keeps missing values.
  bool Prepare(const std::vector<double>& c, const Matrix& r, const std::vector<double>& mu);
  bool Usable() const { return usable_; }
  // False when the record's posterior cannot be formed (a variance not positive).
  bool Combine(const double* m, const double* v, double& mean, double& variance) const;

 private:
  bool usable_ = false;
  int n_ = 0;
  std::vector<double> c_;
  std::vector<double> mu_;
  std::vector<double> residual_;
  std::vector<double> sigmaInverse_;     // n x n
  std::vector<double> sigmaInverseMu_;   // n
  mutable std::vector<double> work_;
};

// In-place inverse of a symmetric positive definite n x n matrix (row-major) by its
// Cholesky factor; false when it is not positive definite.
bool InvertPositiveDefinite(std::vector<double>& a, int n);

}  // namespace composite
}  // namespace qv
