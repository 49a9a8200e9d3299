#pragma once

#include "latentcal/model/IRTResponseModel.h"

namespace qv {

// What the polytomous models share: parameters slope a and category parameters
// d_1 .. d_{K-1}, their names and bounds.
class PolytomousModel : public IRTResponseModel {
 public:
  using IRTResponseModel::IRTResponseModel;
  int GetParameterCount(const IRTItemSpec& item) const override;
  std::string GetParameterName(int j) const override;
  double GetLowerBound(int j) const override;
  double GetUpperBound(int j) const override;
};

// The graded response model: the category parameters are thresholds, F(D·a·(d_{k+1} - θ))
// the probability of a response in category k or below, P_k the difference of two
// neighbouring ones (held at 1e-20 or above).
class IRTResponseModelGR : public PolytomousModel {
 public:
  using PolytomousModel::PolytomousModel;
  double Probability(int k, double theta, const IRTItemSpec& item) const override;
  double Score(int j, int k, double theta, const IRTItemSpec& item) const override;
  double LogHessian(int i, int j, int k, double theta, const IRTItemSpec& item) const override;
  // A free slope turns positive (0 becomes 0.001); each threshold is reflected above the
  // one before it.
  int RepairParameters(IRTParameterSet& parameters) const override;
  void ApplyDefaultPrior(IRTItemSpec& item, int j, const IRTPriorDefaults& scheme) const override;

 protected:
  virtual double Cdf(double z) const = 0;
  virtual double Density(double z) const = 0;
  virtual double DensitySlope(double z) const = 0;
  virtual int DefaultList() const = 0;
  // The start value of a threshold from the proportion of responses below it.
  virtual double ThresholdStart(double proportion, const IRTItemSpec& item) const = 0;

 private:
  // dP_k/dβ_j and d²P_k/dβ_i dβ_j.
  double ProbabilitySlope(int j, int k, double theta, const IRTItemSpec& item) const;
  double ProbabilityCurvature(int i, int j, int k, double theta, const IRTItemSpec& item) const;
};

class IRTResponseModelGRN : public IRTResponseModelGR {
 public:
  IRTResponseModelGRN() : IRTResponseModelGR("GRN") {}

 protected:
  double Cdf(double z) const override;
  double Density(double z) const override;
  double DensitySlope(double z) const override;
  int DefaultList() const override;
  double ThresholdStart(double proportion, const IRTItemSpec& item) const override;
};

class IRTResponseModelGRL : public IRTResponseModelGR {
 public:
  IRTResponseModelGRL() : IRTResponseModelGR("GRL") {}

 protected:
  double Cdf(double z) const override;
  double Density(double z) const override;
  double DensitySlope(double z) const override;
  int DefaultList() const override;
  double ThresholdStart(double proportion, const IRTItemSpec& item) const override;
};

// The partial credit model: P_k = w_k / Σ w_i with w_k = exp(Σ_{v<=k} D·a·(θ - d_v)).
class IRTResponseModelPCL : public PolytomousModel {
 public:
  IRTResponseModelPCL() : PolytomousModel("PCL") {}
  double Probability(int k, double theta, const IRTItemSpec& item) const override;
  void CategoryProbabilities(double theta, const IRTItemSpec& item, double* out) const override;
  double Score(int j, int k, double theta, const IRTItemSpec& item) const override;
  double LogHessian(int i, int j, int k, double theta, const IRTItemSpec& item) const override;
  void ApplyDefaultPrior(IRTItemSpec& item, int j, const IRTPriorDefaults& scheme) const override;
};

}  // namespace qv
