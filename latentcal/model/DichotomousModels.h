#pragma once

#include "latentcal/model/IRTResponseModel.h"

namespace qv {

// What the dichotomous models share: parameters slope a, location b and guessing c,
// P = c + (1 - c) F(u) with u = s·a·(θ - b), their bounds, repair and default priors.
// The derivatives are those of the probabilities the model computes.
class DichotomousModel : public IRTResponseModel {
 public:
  using IRTResponseModel::IRTResponseModel;

  int GetParameterCount(const IRTItemSpec&) const override { return 3; }
  std::string GetParameterName(int j) const override;
  double GetLowerBound(int j) const override;
  double GetUpperBound(int j) const override;
  // A free negative slope becomes its absolute value; a free guessing value outside
  // [0, 1] becomes the absolute value of its fractional part.
  int RepairParameters(IRTParameterSet& parameters) const override;
  double Score(int j, int k, double theta, const IRTItemSpec& item) const override;
  double LogHessian(int i, int j, int k, double theta, const IRTItemSpec& item) const override;
  void ApplyDefaultPrior(IRTItemSpec& item, int j, const IRTPriorDefaults& scheme) const override;

 protected:
  int SummedCategories(const IRTItemSpec&) const override { return 2; }
  // The scale of u (D for the logistic model, 1 for the normal ogive), F, its density
  // and the density's slope.
  virtual double ArgumentScale(const IRTItemSpec& item) const = 0;
  virtual double Cdf(double u) const = 0;
  virtual double Density(double u) const = 0;
  virtual double DensitySlope(double u) const = 0;
  // P_1 from F(u) and P_0 from 1 - F(u) = F(-u), as Probability gives them. The wrong
  // answer's probability is taken from the complement itself, which keeps its accuracy
  // where 1 - P_1 would round to nothing.
  virtual double RightProbability(double F, double c) const = 0;
  virtual double WrongProbability(double complement, double c) const = 0;
  // The scheme's list of this model.
  virtual int DefaultList() const = 0;

  // The derivatives of ln P_k in u and c at θ.
  struct LogTerms {
    double gu, guu, gc, guc, gcc;
    double du_da, du_db, d2u_dadb;
  };
  LogTerms Terms(int k, double theta, const IRTItemSpec& item) const;
};

// The three-parameter logistic model: F the logistic function, u = D·a·(θ - b). Its
// probability also answers for the omitted code by the test's omitted-response rule.
class IRTResponseModel3PL : public DichotomousModel {
 public:
  IRTResponseModel3PL() : DichotomousModel("3PL") {}
  double Probability(int k, double theta, const IRTItemSpec& item) const override;
  double ObjectiveDerivative(int j, const IRTItemSpec& item) const override;

 protected:
  double ArgumentScale(const IRTItemSpec& item) const override;
  double Cdf(double u) const override;
  double Density(double u) const override;
  double DensitySlope(double u) const override;
  double RightProbability(double F, double c) const override { return c + (1.0 - c) * F; }
  double WrongProbability(double complement, double c) const override { return (1.0 - c) * complement; }
  int DefaultList() const override;
};

// The three-parameter normal-ogive model: F = Φ, u = a·(θ - b) (the item's scale is not
// part of it), each probability held at 1e-20 or above.
class IRTResponseModel3PN : public DichotomousModel {
 public:
  IRTResponseModel3PN() : DichotomousModel("3PN") {}
  double Probability(int k, double theta, const IRTItemSpec& item) const override;

 protected:
  double ArgumentScale(const IRTItemSpec&) const override { return 1.0; }
  double Cdf(double u) const override;
  double Density(double u) const override;
  double DensitySlope(double u) const override;
  double RightProbability(double F, double c) const override;
  double WrongProbability(double complement, double c) const override;
  int DefaultList() const override;
};

// The logistic function 1/(1 + exp(-x)).
double Logistic(double x);

}  // namespace qv
