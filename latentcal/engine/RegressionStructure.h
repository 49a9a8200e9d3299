#pragma once

#include <vector>

#include "data/items/Quadrecord.h"
#include "latentcal/engine/PopulationStructure.h"
#include "numerics/Matrix.h"

namespace qv {

// A latent regression: θ = x'β + e, x the record's values of the population variables
// (after a constant unless the specification says noConstant), with a residual e that is
// either standard normal ("Gaussian") or a discrete distribution on a grid of points
// that every EM iteration re-estimates and standardises to mean 0 and standard
// deviation 1 ("Empirical"; it always has a constant). Standardising the residual moves
// the quadrature points of the whole run.
//
// The M-step solves the weighted least squares of the records' posterior means on x.
// The standard errors treat the coefficients by their score E[(θ - x'β) x | responses]
// and the second derivatives of the log likelihood under a unit normal residual, the
// estimating equation the M-step solves in both forms; the report shows standard errors
// for the Gaussian form only.
class RegressionStructure : public PopulationStructure {
 public:
  RegressionStructure(IRTTestSpec* spec, const BitVector* recordMarks, CalibrationData* data);
  ~RegressionStructure() override;

  int Initialize() override;
  void SetQuadratureWeights(const double*) override {}
  int Maximize(double* logLikelihood) override;
  const double* PriorRow(std::size_t i, double* scratch) const override;

  int GetParameterCount() const override { return coefficientCount_; }
  int GetFreeParameterCount() const override { return GetModelParameterCount(); }
  int GetModelParameterCount() const override;
  double GetParameterValue(int k) const override;

  double GetPriorDensity(std::size_t i, int q) const override;
  int AddRecordScore(const double* joint, double* score, int offset, std::size_t i) override;
  int AddRecordPointScores(const double* joint, Matrix& scores, int offset, std::size_t i) override;
  int AddRecordHessian(const double* joint, double likelihood, PopulationHessian& H, std::size_t i,
                       const ItemDerivatives* items) override;
  void GetMarginalDistribution(Matrix& out) override;

  int WriteReport(Table& table, int row, const Matrix& variance, int index) override;
  int DescribeOutput(Table& table, int row) override;
  void WriteEstimates(std::ostream& out) override;

  bool IsEmpirical() const { return empirical_; }
  // The residual density at e: φ(e), or the mass of e's cell of the residual grid.
  double ResidualDensity(double e) const;
  const Matrix& GetCoefficients() const { return coefficients_; }
  double GetMaxChange() const { return maxChange_; }
  const std::vector<double>& GetResidualGrid() const { return residualGrid_; }
  const std::vector<double>& GetResidualMasses() const { return residualDensity_; }

 private:
  const double* DesignRow(std::size_t i) const {
    return designRows_.data() + i * static_cast<std::size_t>(coefficientCount_);
  }
  double Prediction(std::size_t i) const;
  // Standardises the residual masses to mean 0 and standard deviation 1, moving the
  // residual grid, the run's points and the coefficients with them.
  void Standardize();

  bool empirical_ = false;
  double maxChange_ = -999999.99;
  int coefficientCount_ = 0;
  Matrix coefficients_;
  Matrix previousCoefficients_;
  Matrix crossProducts_;
  Matrix crossResponse_;
  CQuadrecord residualQuadrature_;
  std::vector<double> residualGrid_;
  std::vector<double> residualDensity_;
  std::vector<double> designRows_;  // record by record, p values each
  Matrix marginal_;
  bool marginalComputed_ = false;
};

}  // namespace qv
