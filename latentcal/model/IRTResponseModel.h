#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qv {

class IRTItemSpec;
class IRTParameterSet;
class IRTPriorDefaults;
class Matrix;

// The response function of one item: the probability of each response category at an
// ability θ, its derivatives in the item's parameters, the parameters' names, bounds,
// repair and default priors, and the item's M-step (the objective
//   F(β) = Σ_q Σ_k n_qk ln P_k(θ_q) + Σ_{j Bayes prior} ln π_j(β_j),
// its gradient and Hessian, and one iteration of its maximisation).
//
// The model keeps no parameter values: every call reads them, the scale D, the codes and
// the expected counts n_qk from the item record. Parameters are addressed by index;
// vectors and matrices over the free parameters hold the parameters that are not fixed,
// in ascending index order.
class IRTResponseModel {
 public:
  explicit IRTResponseModel(const char* name) : name_(name) {}
  IRTResponseModel(const IRTResponseModel&) = delete;
  IRTResponseModel& operator=(const IRTResponseModel&) = delete;
  virtual ~IRTResponseModel() = default;

  // The model of a model code (101 3PL, 102 3PN, 103 PCL, 105 GRN, 106 GRL); null for
  // any other code.
  static std::unique_ptr<IRTResponseModel> Create(int modelCode);

  // P_k(θ).
  virtual double Probability(int k, double theta, const IRTItemSpec& item) const = 0;
  // P_0(θ) .. P_{K-1}(θ) into out (K entries), as Probability gives them.
  virtual void CategoryProbabilities(double theta, const IRTItemSpec& item, double* out) const;
  virtual int GetParameterCount(const IRTItemSpec& item) const = 0;
  virtual std::string GetParameterName(int j) const;
  virtual double GetLowerBound(int j) const;
  virtual double GetUpperBound(int j) const;
  // Brings the free parameters back into their ranges after a step; returns 0.
  virtual int RepairParameters(IRTParameterSet& parameters) const;

  // ∂ ln P_k(θ)/∂β_j and ∂² ln P_k(θ)/∂β_i∂β_j for parameter indexes i, j (fixed or
  // free).
  virtual double Score(int j, int k, double theta, const IRTItemSpec& item) const = 0;
  virtual double LogHessian(int i, int j, int k, double theta, const IRTItemSpec& item) const = 0;

  // The free × free matrix of ∂² ln P_k(θ).
  virtual void CategoryLogHessian(Matrix& out, int k, double theta, const IRTItemSpec& item) const;
  // ∂P_k(θ_q)/∂β_j.
  virtual double ProbabilityDerivative(int j, int k, int q, const IRTItemSpec& item) const;
  // weight · ∂ ln P_k(θ_q)/∂β_j.
  virtual double WeightedScore(int j, int k, int q, double weight, const IRTItemSpec& item) const;

  // The objective F and the derivatives of its likelihood part.
  virtual double ObjectiveValue(const IRTItemSpec& item) const;
  virtual double ObjectiveDerivative(int j, const IRTItemSpec& item) const;
  virtual double ObjectiveSecondDerivative(int i, int j, const IRTItemSpec& item) const;
  // The free-parameter gradient of F (prior terms included).
  virtual void ObjectiveGradient(Matrix& out, const IRTItemSpec& item) const;
  // The free × free Hessian of F: the exact second derivatives once the item's last
  // iteration raised F by less than 0.01 (and more than 0), else minus the sum of the
  // scores' outer products; the prior terms on the diagonal in both.
  virtual void ObjectiveHessian(Matrix& out, const IRTItemSpec& item) const;

  // Copies the scheme's default of parameter j into the item's prior j and sets its
  // start value by the default's rule.
  virtual void ApplyDefaultPrior(IRTItemSpec& item, int j, const IRTPriorDefaults& scheme) const = 0;

  // Replaces the item's priors by one per parameter from the scheme.
  void CreateParameterPriors(IRTItemSpec& item, const IRTPriorDefaults& scheme) const;
  // The quadrature points (owned by the item).
  void SetQuadraturePoints(const double* points, int count) {
    points_ = points;
    pointCount_ = count;
  }
  int GetPointCount() const { return pointCount_; }
  double GetPoint(int q) const { return points_[q]; }
  // ∂P_k(θ_q)/∂β over the free parameters into out (free count × 1).
  void FillProbabilityDerivatives(Matrix& out, int k, int q, const IRTItemSpec& item) const;
  // Σ ln π_j(value of j) over the parameters with a Bayes prior.
  double LogPriorSum(const IRTItemSpec& item) const;
  // One M-step iteration: the step along the gradient to the maximum of the quadratic
  // model of F, repaired and recorded; a step that lowers F is taken again from the
  // saved values at half the length, up to 20 times. 0, or -1 when the step cannot be
  // computed (nothing changes then).
  int IterateItem(IRTItemSpec& item) const;

  const char* GetModelName() const { return name_; }

 protected:
  // The category count the sums run over.
  virtual int SummedCategories(const IRTItemSpec& item) const;

 private:
  int ComputeStep(IRTItemSpec& item) const;

  const char* name_;
  const double* points_ = nullptr;
  int pointCount_ = 0;
};

}  // namespace qv
