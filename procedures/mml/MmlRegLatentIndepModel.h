#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "procedures/mml/LatentRegressorModel.h"

namespace qv {

// The regression of an observed outcome on a latent ability and observed covariates:
//   y = b'x + λθ + e,  e ~ N(0, s_e²);   θ = c'x + u,  u ~ N(0, s_t²),
// fitted jointly over the quadrature points t_i of the ability's subtest. For one record
// with r_i = y - b'x - λ t_i and v_i = t_i - c'x,
//   L = (1 / (s_e s_t)) Σ_i l_i exp(-r_i² / (2 s_e²) - v_i² / (2 s_t²)),
// the normal densities without their constant factors (which cancel in every derivative).
// θ of the run loop is (b, c, λ, s_t, s_e).
class MmlRegLatentIndepModel : public LatentRegressorModel {
 public:
  MmlRegLatentIndepModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~MmlRegLatentIndepModel() override;

  bool HasResidualSd() const override { return true; }
  std::int16_t EvaluateRecord(double outcome, const double* x, int xLength, const double* logPoints,
                              const double* points, int pointCount, const double* theta, double& logL, double* g,
                              Scratch& scratch) const override;

  // One record: ln L and its score, for θ = (b, c, λ, s_t, s_e) of 2 xLength + 3
  // values. logPoints holds ln l_i (-infinity for l_i = 0). 0, or kRecordNotUsableCode
  // when the likelihood cannot be formed (a NaN input, every l_i 0, a standard deviation not positive).
  //
  // The sums run over the points relative to the largest term, so no record underflows
  // (terms below e^-60 of the largest, which cannot change a sum, are left out);
  // each score element is a posterior mean of a polynomial of degree at most two in
  // d_i = t_i - t_m (t_m the point of the largest term), so one pass over the points
  // gathers Σ w_i d_i^j for j = 0..2 and the score follows from those.
  static std::int16_t RecordTerms(double y, const double* x, int xLength, const double* logPoints,
                                  const double* points, int pointCount, const double* theta, double& logL,
                                  double* g, std::vector<double>& work);
};

}  // namespace qv
