#include "latentcal/model/PolytomousModels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "latentcal/model/DichotomousModels.h"
#include "latentcal/model/IRTItemSpec.h"
#include "latentcal/model/IRTPriorDefaults.h"
#include "latentcal/model/LatentcalMessages.h"
#include "numerics/NormalDistribution.h"

namespace qv {

namespace msg = latentcal_messages;

namespace {

constexpr double kProbabilityFloor = 1e-20;
constexpr double kSmallestSlope = 0.001;
// The start values are on the scale of the logistic model with D = 1.7.
constexpr double kLogisticScale = 1.7;

// The quantile of a proportion; a proportion without a value (no responses to count)
// starts its parameter at the middle.
double StartQuantile(double proportion) {
  return std::isfinite(proportion) ? InverseNormalTable(proportion) : 0.0;
}

}  // namespace

int PolytomousModel::GetParameterCount(const IRTItemSpec& item) const { return item.GetCategoryCount(); }

std::string PolytomousModel::GetParameterName(int j) const {
  return std::string(j == 0 ? msg::kSlopeName : msg::kCategoryName);
}

double PolytomousModel::GetLowerBound(int j) const { return j == 0 ? 0.0 : -10.0; }
double PolytomousModel::GetUpperBound(int) const { return 10.0; }

// ---------------------------------------------------------------- graded response

double IRTResponseModelGR::Probability(int k, double theta, const IRTItemSpec& item) const {
  const IRTParameterSet& set = item.GetParameters();
  const int K = item.GetCategoryCount();
  const double s = item.GetScale() * set.GetValue(0);
  double P;
  if (k == 0) {
    P = Cdf(s * (set.GetValue(1) - theta));
  } else if (k == K - 1) {
    P = Cdf(s * (theta - set.GetValue(K - 1)));
  } else {
    P = Cdf(s * (set.GetValue(k + 1) - theta)) - Cdf(s * (set.GetValue(k) - theta));
  }
  return P > 0.0 ? P : kProbabilityFloor;
}

// P_k = F(z_{k+1}) - F(z_k) with z_t = D·a·(d_t - θ), the first term absent for the last
// category and the second for the first.
double IRTResponseModelGR::ProbabilitySlope(int j, int k, double theta, const IRTItemSpec& item) const {
  const IRTParameterSet& set = item.GetParameters();
  const int K = item.GetCategoryCount();
  const double D = item.GetScale(), a = set.GetValue(0);
  double sum = 0.0;
  for (int t : {k + 1, k}) {
    if (t < 1 || t > K - 1) continue;
    const double sign = t == k + 1 ? 1.0 : -1.0;
    const double z = D * a * (set.GetValue(t) - theta);
    double dz = 0.0;
    if (j == 0) dz = D * (set.GetValue(t) - theta);
    else if (j == t) dz = D * a;
    sum += sign * Density(z) * dz;
  }
  return sum;
}

double IRTResponseModelGR::ProbabilityCurvature(int i, int j, int k, double theta, const IRTItemSpec& item) const {
  const IRTParameterSet& set = item.GetParameters();
  const int K = item.GetCategoryCount();
  const double D = item.GetScale(), a = set.GetValue(0);
  double sum = 0.0;
  for (int t : {k + 1, k}) {
    if (t < 1 || t > K - 1) continue;
    const double sign = t == k + 1 ? 1.0 : -1.0;
    const double z = D * a * (set.GetValue(t) - theta);
    const auto dz = [&](int p) { return p == 0 ? D * (set.GetValue(t) - theta) : (p == t ? D * a : 0.0); };
    const double d2z = ((i == 0 && j == t) || (j == 0 && i == t)) ? D : 0.0;
    sum += sign * (DensitySlope(z) * dz(i) * dz(j) + Density(z) * d2z);
  }
  return sum;
}

double IRTResponseModelGR::Score(int j, int k, double theta, const IRTItemSpec& item) const {
  return ProbabilitySlope(j, k, theta, item) / Probability(k, theta, item);
}

double IRTResponseModelGR::LogHessian(int i, int j, int k, double theta, const IRTItemSpec& item) const {
  const double P = Probability(k, theta, item);
  return ProbabilityCurvature(i, j, k, theta, item) / P -
         ProbabilitySlope(i, k, theta, item) * ProbabilitySlope(j, k, theta, item) / (P * P);
}

int IRTResponseModelGR::RepairParameters(IRTParameterSet& set) const {
  if (!set.IsFixed(0)) {
    const double a = set.GetValue(0);
    if (a < 0.0) set.SetValue(0, -a);
    else if (a == 0.0) set.SetValue(0, kSmallestSlope);
  }
  for (int i = 2; i < set.GetCount(); ++i) {
    const double before = set.GetValue(i - 1);
    set.SetValue(i, before + std::fabs(set.GetValue(i) - before));
  }
  return 0;
}

void IRTResponseModelGR::ApplyDefaultPrior(IRTItemSpec& item, int j, const IRTPriorDefaults& scheme) const {
  const IRTPriorSpecDefault& entry = scheme.Entry(DefaultList(), j == 0 ? 0 : 1);
  IRTPriorSpec& prior = *item.GetPrior(j);
  prior.CopyFrom(entry);
  if (j == 0 || entry.GetRule() == IRTPriorSpecDefault::kRuleConstant) return;
  double below = 0.0, total = 0.0;
  for (int c = 0; c < item.GetCategoryCount(); ++c) {
    const double n = item.CategoryWeight(c);
    if (c < j) below += n;
    total += n;
  }
  prior.SetValue(ThresholdStart(below / total, item));
}

double IRTResponseModelGRN::Cdf(double z) const { return NormalCdf(z); }
double IRTResponseModelGRN::Density(double z) const { return NormalPdf(z); }
double IRTResponseModelGRN::DensitySlope(double z) const { return -z * NormalPdf(z); }
int IRTResponseModelGRN::DefaultList() const { return IRTPriorDefaults::kGRN; }
double IRTResponseModelGRN::ThresholdStart(double proportion, const IRTItemSpec&) const {
  return StartQuantile(proportion);
}

double IRTResponseModelGRL::Cdf(double z) const { return Logistic(z); }
double IRTResponseModelGRL::Density(double z) const {
  const double L = Logistic(z);
  return L * (1.0 - L);
}
double IRTResponseModelGRL::DensitySlope(double z) const {
  const double L = Logistic(z);
  return L * (1.0 - L) * (1.0 - 2.0 * L);
}
int IRTResponseModelGRL::DefaultList() const { return IRTPriorDefaults::kGRL; }
double IRTResponseModelGRL::ThresholdStart(double proportion, const IRTItemSpec& item) const {
  return StartQuantile(proportion) * kLogisticScale / item.GetScale();
}

// ---------------------------------------------------------------- partial credit

namespace {

// The category exponents η_k = a·u_k, u_k = D·(k·θ - (d_1 + ... + d_k)), and the
// probabilities from them (shifted by the largest exponent, so no weight overflows).
struct PartialCredit {
  std::vector<double> u, p;
  PartialCredit(double theta, const IRTItemSpec& item) {
    const IRTParameterSet& set = item.GetParameters();
    const int K = item.GetCategoryCount();
    const double D = item.GetScale(), a = set.GetValue(0);
    u.assign(static_cast<std::size_t>(K), 0.0);
    p.assign(static_cast<std::size_t>(K), 0.0);
    double sum = 0.0;
    for (int k = 1; k < K; ++k) {
      sum += set.GetValue(k);
      u[static_cast<std::size_t>(k)] = D * (k * theta - sum);
    }
    double top = a * u[0];
    for (double x : u) top = std::max(top, a * x);
    double W = 0.0;
    for (int k = 0; k < K; ++k) W += p[static_cast<std::size_t>(k)] = std::exp(a * u[static_cast<std::size_t>(k)] - top);
    for (double& x : p) x /= W;
  }
};

// ∂η_i/∂β_j: u_i for the slope, -D·a for a category parameter v <= i.
double ExponentSlope(int j, int i, const PartialCredit& pc, const IRTItemSpec& item) {
  if (j == 0) return pc.u[static_cast<std::size_t>(i)];
  return i >= j ? -item.GetScale() * item.GetParameters().GetValue(0) : 0.0;
}

// ∂²η_i/∂a∂d_v = -D for v <= i; every other second derivative is 0.
double ExponentCurvature(int a, int b, int i, const IRTItemSpec& item) {
  if (a > b) std::swap(a, b);
  return a == 0 && b > 0 && i >= b ? -item.GetScale() : 0.0;
}

}  // namespace

double IRTResponseModelPCL::Probability(int k, double theta, const IRTItemSpec& item) const {
  return PartialCredit(theta, item).p[static_cast<std::size_t>(k)];
}

void IRTResponseModelPCL::CategoryProbabilities(double theta, const IRTItemSpec& item, double* out) const {
  const PartialCredit pc(theta, item);
  std::copy(pc.p.begin(), pc.p.end(), out);
}

double IRTResponseModelPCL::Score(int j, int k, double theta, const IRTItemSpec& item) const {
  const PartialCredit pc(theta, item);
  double mean = 0.0;
  for (int i = 0; i < item.GetCategoryCount(); ++i) mean += pc.p[static_cast<std::size_t>(i)] * ExponentSlope(j, i, pc, item);
  return ExponentSlope(j, k, pc, item) - mean;
}

// ∂² ln P_k = ∂²η_k - E[∂²η] - Cov(∂η/∂β_i, ∂η/∂β_j), moments over the categories.
double IRTResponseModelPCL::LogHessian(int i, int j, int k, double theta, const IRTItemSpec& item) const {
  const PartialCredit pc(theta, item);
  double meanI = 0.0, meanJ = 0.0, meanIJ = 0.0, meanCurv = 0.0;
  for (int c = 0; c < item.GetCategoryCount(); ++c) {
    const double p = pc.p[static_cast<std::size_t>(c)];
    const double si = ExponentSlope(i, c, pc, item), sj = ExponentSlope(j, c, pc, item);
    meanI += p * si;
    meanJ += p * sj;
    meanIJ += p * si * sj;
    meanCurv += p * ExponentCurvature(i, j, c, item);
  }
  return ExponentCurvature(i, j, k, item) - meanCurv - (meanIJ - meanI * meanJ);
}

void IRTResponseModelPCL::ApplyDefaultPrior(IRTItemSpec& item, int j, const IRTPriorDefaults& scheme) const {
  const IRTPriorSpecDefault& entry = scheme.Entry(IRTPriorDefaults::kPCL, j == 0 ? 0 : 1);
  IRTPriorSpec& prior = *item.GetPrior(j);
  prior.CopyFrom(entry);
  if (j == 0 || entry.GetRule() == IRTPriorSpecDefault::kRuleConstant) return;
  double total = 0.0, belowPrevious = 0.0;
  for (int c = 0; c < item.GetCategoryCount(); ++c) {
    const double n = item.CategoryWeight(c);
    total += n;
    if (c <= j - 2) belowPrevious += n;
  }
  const double nj = item.CategoryWeight(j), nPrevious = item.CategoryWeight(j - 1);
  double mu = 0.0;
  if (j >= 2) {
    const double z = StartQuantile(belowPrevious / total);
    mu = NormalPdf(z) / NormalCdf(-z);
  }
  prior.SetValue(kLogisticScale / item.GetScale() * (StartQuantile(nj / (nj + nPrevious)) + mu));
}

}  // namespace qv
