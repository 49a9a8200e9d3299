#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"
#include "procedures/mml/MmlCompositeMeansModel.h"

namespace qv {

// MML composite regression: the regression of a composite latent ability (the weighted
// sum of the subtests' abilities) on observed independent variables. Each subtest is an
// MML regression on the same independent variables, each pair of subtests an MML
// correlation of their residuals around the two regressions' predictions; the
// coefficients, their sampling covariance and the composite residual variance are
// combined as in the composite means (composite::CombineEstimates, CombineCovariance,
// CompositeResidualVariance) and reported on the composite scale: the constant as
// S·θ_0 + L, every other coefficient and standard error times S.
//
// θ = (the m coefficients, then the composite residual variance c'Pc); the variance
// matrix covers the coefficients. A correlation that cannot be estimated, or a residual
// variance that is not positive, is never used as a value: the run goes on with a
// warning and the quantities that need it are left empty. The components are deleted
// once their values are taken; their prediction variables (and posterior variables)
// live until the end of the run.
class MmlCompositeRegressionModel : public StatModel {
 public:
  MmlCompositeRegressionModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors,
                              RunStatusBlock* status = nullptr);
  ~MmlCompositeRegressionModel() override;

  std::int16_t Run() override;
  Table& GetResultTable() override;
  void WriteEstimates(std::ostream& out) override;
  void WriteMissingEstimates(std::ostream& out) override;
  Table& GetCommandResult(int id) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  void TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf, int kind) override;
  void TestDifference(TestStatistic& record) override;
  std::string NewParameterLabel(int i) override;
  Table& BuildEstimatesTable() override;
  std::int16_t BeginIteration() override;
  void AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  std::int16_t Gradient(Matrix&) override { return 0; }
  void SetStartValues() override {}
  std::int16_t ReadRecord() override { return 0; }
  std::int16_t Likelihood(double& likelihood) override {
    likelihood = 0.0;
    return 0;
  }
  void PrepareSpecification() override;

  virtual void DropPosteriorVariables();
  virtual void BuildExtraResults() {}
  virtual Table& BuildCorrelationTable();
  virtual int AppendComponentResults(int k, int row);

  void GetCompositeTransform(double& scale, double& location) const {
    scale = compositeScale_;
    location = compositeLocation_;
  }
  int ComponentCount() const { return componentCount_; }
  int CoefficientCount() const;
  const Matrix& GetResidualMatrix() const { return residualMatrix_; }
  const Matrix& GetComponentEstimates() const { return componentEstimates_; }
  const std::vector<double>& GetCompositeWeights() const { return compositeWeights_; }
  const Matrix& GetComponentVariance(int k) const { return componentVariances_[static_cast<std::size_t>(k)]; }

 private:
  bool HasConstant() const;
  std::string ComponentCaption(int k) const;
  std::string CoefficientName(int a) const;
  // est(a): the constant with the location, every other coefficient without.
  double ReportedEstimate(int a) const;
  std::int16_t EstimateComponent(int k);
  std::int16_t EstimateCorrelation(int j, int i);
  void Combine();

  bool computePosteriors_ = false;
  int componentCount_ = 0;
  Matrix residualMatrix_;
  Matrix componentEstimates_;
  std::vector<double> compositeWeights_;
  std::vector<Matrix> componentVariances_;
  std::vector<std::uint8_t> componentDone_;
  double compositeScale_ = 1.0;
  double compositeLocation_ = 0.0;
  std::vector<std::string> predictionNames_;
  std::vector<std::string> posteriorMeanNames_;
  std::vector<std::string> posteriorVarianceNames_;
  std::vector<std::string> posteriorSe2Names_;
  composite::PairWalk walk_;
  bool covarianceKnown_ = false;
};

}  // namespace qv
