#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "procedures/mml/LatentRegressorModel.h"

namespace qv {

// The probit of an observed 0/1 outcome on a latent ability and observed covariates:
//   P(y > 0 | θ, x) = Φ(b'x + λθ);   θ = c'x + u,  u ~ N(0, s_t²),
// fitted jointly over the quadrature points t_i of the ability's subtest. The outcome
// enters through its sign only: s = +1 when y > 0, else -1 (0 and negative values
// alike). For one record with u_i = s (b'x + λ t_i) and v_i = t_i - c'x,
//   L = (1 / s_t) Σ_i l_i Φ(u_i) exp(-v_i² / (2 s_t²)).
// θ of the run loop is (b, c, λ, s_t).
class MmlProbitLatentIndepModel : public LatentRegressorModel {
 public:
  MmlProbitLatentIndepModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~MmlProbitLatentIndepModel() override;

  bool HasResidualSd() const override { return false; }
  // The sign s of the outcome.
  double OutcomeValue(double y) const override { return OutcomeSign(y); }
  static double OutcomeSign(double y) { return y > 0.0 ? 1.0 : -1.0; }
  std::int16_t EvaluateRecord(double outcome, const double* x, int xLength, const double* logPoints,
                              const double* points, int pointCount, const double* theta, double& logL, double* g,
                              Scratch& scratch) const override;

  // One record with outcome sign s: ln L and its score, for θ = (b, c, λ, s_t) of
  // 2 xLength + 2 values.
  // logPoints holds ln l_i (-infinity for l_i = 0). 0, or kRecordNotUsableCode when the
  // likelihood cannot be formed. ln Φ and the ratio φ/Φ are taken in forms that stay
  // finite far in the lower tail, and the sums run relative to the largest term.
  static std::int16_t RecordTerms(double sign, const double* x, int xLength, const double* logPoints,
                                  const double* points, int pointCount, const double* theta, double& logL,
                                  double* g, std::vector<double>& work);
};

}  // namespace qv
