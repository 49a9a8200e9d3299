#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "numerics/Matrix.h"
#include "procedures/composite/MmlCompositeModel.h"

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
class MmlCompositeRegressionModel : public MmlCompositeModel {
 public:
  MmlCompositeRegressionModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors,
                              RunStatusBlock* status = nullptr);
  ~MmlCompositeRegressionModel() override;

  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::string NewParameterLabel(int i) override;
  void AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  void PrepareSpecification() override;

  void DropPosteriorVariables() override;
  int AppendComponentResults(int k, int row) override;

  int CoefficientCount() const;

 protected:
  std::int16_t EstimateComponent(int k) override;
  std::unique_ptr<MmlCorrelationModel> MakePairCorrelation(int j, int i, RunStatusBlock* status) override;
  void EstimationReady(std::int64_t markedRecords) override { SetRecordCount(markedRecords); }
  int CombinedCount() const override { return CoefficientCount(); }
  // est(a): the constant with the location, every other coefficient without.
  double ReportedEstimate(int a) const override;

 private:
  bool HasConstant() const;
  std::string CoefficientName(int a) const;

  std::vector<std::string> predictionNames_;
};

}  // namespace qv
