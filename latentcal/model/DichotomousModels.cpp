#include "latentcal/model/DichotomousModels.h"

#include <cmath>

#include "latentcal/model/IRTItemSpec.h"
#include "latentcal/model/IRTPriorDefaults.h"
#include "latentcal/model/LatentcalMessages.h"
#include "numerics/BetaDistribution.h"
#include "numerics/NormalDistribution.h"

namespace qv {

namespace msg = latentcal_messages;

namespace {

constexpr int kSlope = 0;
constexpr int kLocation = 1;
constexpr int kGuessing = 2;
constexpr double kProbabilityFloor = 1e-20;
constexpr double kLocationWithoutProportion = 2.0;

}  // namespace

double Logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

std::string DichotomousModel::GetParameterName(int j) const {
  switch (j) {
    case kSlope:
      return std::string(msg::kSlopeName);
    case kLocation:
      return std::string(msg::kLocationName);
    case kGuessing:
      return std::string(msg::kGuessingName);
    default:
      return IRTResponseModel::GetParameterName(j);
  }
}

double DichotomousModel::GetLowerBound(int j) const {
  switch (j) {
    case kLocation:
      return -10.0;
    default:
      return 0.0;
  }
}

double DichotomousModel::GetUpperBound(int j) const {
  switch (j) {
    case kSlope:
    case kLocation:
      return 10.0;
    case kGuessing:
      return 0.99999;
    default:
      return 0.0;
  }
}

int DichotomousModel::RepairParameters(IRTParameterSet& set) const {
  if (!set.IsFixed(kSlope) && set.GetValue(kSlope) < 0.0) set.SetValue(kSlope, -set.GetValue(kSlope));
  if (!set.IsFixed(kGuessing)) {
    const double c = set.GetValue(kGuessing);
    if (c < 0.0 || c > 1.0) set.SetValue(kGuessing, std::fabs(std::fmod(c, 1.0)));
  }
  return 0;
}

DichotomousModel::LogTerms DichotomousModel::Terms(int k, double theta, const IRTItemSpec& item) const {
  const IRTParameterSet& set = item.GetParameters();
  const double a = set.GetValue(kSlope), b = set.GetValue(kLocation), c = set.GetValue(kGuessing);
  const double s = ArgumentScale(item);
  const double u = s * a * (theta - b);
  const double F = Cdf(u), Fbar = Cdf(-u), f = Density(u), fp = DensitySlope(u);
  LogTerms t{};
  t.du_da = s * (theta - b);
  t.du_db = -s * a;
  t.d2u_dadb = -s;
  if (k == 1) {
    const double P = RightProbability(F, c);
    t.gu = (1.0 - c) * f / P;
    t.guu = (1.0 - c) * fp / P - t.gu * t.gu;
    t.gc = Fbar / P;
    t.guc = -f / P - (1.0 - c) * f * Fbar / (P * P);
    t.gcc = -Fbar * Fbar / (P * P);
  } else {
    const double P = WrongProbability(Fbar, c);
    t.gu = -(1.0 - c) * f / P;
    t.guu = -(1.0 - c) * fp / P - t.gu * t.gu;
    t.gc = -Fbar / P;
    t.guc = f / P - (1.0 - c) * f * Fbar / (P * P);
    t.gcc = -Fbar * Fbar / (P * P);
  }
  return t;
}

double DichotomousModel::Score(int j, int k, double theta, const IRTItemSpec& item) const {
  if (k != 0 && k != 1) return 0.0;
  const LogTerms t = Terms(k, theta, item);
  switch (j) {
    case kSlope:
      return t.gu * t.du_da;
    case kLocation:
      return t.gu * t.du_db;
    case kGuessing:
      return t.gc;
    default:
      return 0.0;
  }
}

double DichotomousModel::LogHessian(int i, int j, int k, double theta, const IRTItemSpec& item) const {
  if (k != 0 && k != 1) return 0.0;
  if (i > j) std::swap(i, j);
  const LogTerms t = Terms(k, theta, item);
  if (i == kSlope && j == kSlope) return t.guu * t.du_da * t.du_da;
  if (i == kSlope && j == kLocation) return t.guu * t.du_da * t.du_db + t.gu * t.d2u_dadb;
  if (i == kLocation && j == kLocation) return t.guu * t.du_db * t.du_db;
  if (i == kSlope && j == kGuessing) return t.guc * t.du_da;
  if (i == kLocation && j == kGuessing) return t.guc * t.du_db;
  if (i == kGuessing && j == kGuessing) return t.gcc;
  return 0.0;
}

void DichotomousModel::ApplyDefaultPrior(IRTItemSpec& item, int j, const IRTPriorDefaults& scheme) const {
  const IRTPriorSpecDefault& entry = scheme.Entry(DefaultList(), j);
  IRTPriorSpec& prior = *item.GetPrior(j);
  prior.CopyFrom(entry);
  const int r = item.GetResponseOptions();
  if (j == kLocation && entry.GetRule() != IRTPriorSpecDefault::kRuleConstant) {
    const IRTPriorSpecDefault& guessing = scheme.Entry(DefaultList(), kGuessing);
    const double g = guessing.IsFixed() ? guessing.GetValue() : (r != 0 ? 1.0 / r : 0.0);
    const double n0 = item.CategoryWeight(0), n1 = item.CategoryWeight(1);
    const double nO = item.CategoryWeight(item.GetOmittedCode());
    const double p = (g * nO + n1) / (nO + n1 + n0);
    prior.SetValue(g <= p ? InverseNormalTable(1.0 - (p - g) / (1.0 - g)) : kLocationWithoutProportion);
  } else if (j == kGuessing) {
    if (r == 0) {
      prior.SetFixed(true);
      prior.SetValue(0.0);
      return;
    }
    if (entry.GetRule() == IRTPriorSpecDefault::kRuleConstant) return;
    const double m = entry.GetMean(), v = entry.GetVariance();
    if (prior.GetDistribution() == IRTPriorSpec::kBeta) {
      CBetaDistribution mode;
      mode.SetModeAndSpread(1.0 / r, (v + m - m * m) / v);
      prior.SetMeanVariance(mode.Mean(), mode.Variance());
    } else {
      prior.SetMeanVariance(1.0 / r, v);
    }
    prior.SetValue(1.0 / r);
  }
}

// ---------------------------------------------------------------- 3PL

double IRTResponseModel3PL::ArgumentScale(const IRTItemSpec& item) const { return item.GetScale(); }
double IRTResponseModel3PL::Cdf(double u) const { return Logistic(u); }
double IRTResponseModel3PL::Density(double u) const {
  const double L = Logistic(u);
  return L * (1.0 - L);
}
double IRTResponseModel3PL::DensitySlope(double u) const {
  const double L = Logistic(u);
  return L * (1.0 - L) * (1.0 - 2.0 * L);
}
int IRTResponseModel3PL::DefaultList() const { return IRTPriorDefaults::k3PL; }

double IRTResponseModel3PL::Probability(int k, double theta, const IRTItemSpec& item) const {
  const IRTParameterSet& set = item.GetParameters();
  const double a = set.GetValue(kSlope), b = set.GetValue(kLocation), c = set.GetValue(kGuessing);
  const double E = std::exp(item.GetScale() * a * (b - theta));
  const double P = c + (1.0 - c) / (1.0 + E);
  // 1 - P, as (1 - c)·E/(1 + E).
  const double Q = (1.0 - c) / (1.0 + 1.0 / E);
  if (k == 0) return Q;
  if (k == 1) return P;
  if (k == item.GetOmittedCode()) {
    const int r = item.GetResponseOptions();
    switch (item.GetOmittedTreatment()) {
      case 0:
        return r >= 1 ? std::pow(Q, 1.0 - 1.0 / r) * std::pow(P, 1.0 / r) : Q;
      case 1:
        return Q;
      default:
        return 1.0;
    }
  }
  return 1.0;
}

// The closed form per point: with g_q = N_q/(1 + E_q) - n_q1/(1 + c·E_q), the slope term
// is D(b - θ_q)g_q, the location term a·D·g_q, and the guessing term
// n_q1·E_q/(1 + c·E_q) - n_q0/(1 - c).
double IRTResponseModel3PL::ObjectiveDerivative(int j, const IRTItemSpec& item) const {
  if (j < kSlope || j > kGuessing) return 0.0;
  const IRTParameterSet& set = item.GetParameters();
  const double a = set.GetValue(kSlope), b = set.GetValue(kLocation), c = set.GetValue(kGuessing);
  const double D = item.GetScale();
  double sum = 0.0;
  for (int q = 0; q < GetPointCount(); ++q) {
    const double theta = GetPoint(q);
    const double n0 = item.ExpectedCount(q, 0), n1 = item.ExpectedCount(q, 1);
    const double E = std::exp(D * a * (b - theta));
    if (j == kGuessing) {
      if (n1 != 0.0) sum += n1 * E / (1.0 + c * E);
      if (n0 != 0.0) sum -= n0 / (1.0 - c);
      continue;
    }
    const double g = (n0 + n1) / (1.0 + E) - n1 / (1.0 + c * E);
    sum += j == kSlope ? D * (b - theta) * g : a * D * g;
  }
  return sum;
}

// ---------------------------------------------------------------- 3PN

double IRTResponseModel3PN::Cdf(double u) const { return NormalCdf(u); }
double IRTResponseModel3PN::Density(double u) const { return NormalPdf(u); }
double IRTResponseModel3PN::DensitySlope(double u) const { return -u * NormalPdf(u); }
double IRTResponseModel3PN::RightProbability(double F, double c) const {
  const double P = c + (1.0 - c) * F;
  return P > kProbabilityFloor ? P : kProbabilityFloor;
}
double IRTResponseModel3PN::WrongProbability(double complement, double c) const {
  const double P = (1.0 - c) * complement;
  return P > kProbabilityFloor ? P : kProbabilityFloor;
}
int IRTResponseModel3PN::DefaultList() const { return IRTPriorDefaults::k3PN; }

double IRTResponseModel3PN::Probability(int k, double theta, const IRTItemSpec& item) const {
  const IRTParameterSet& set = item.GetParameters();
  const double a = set.GetValue(kSlope), b = set.GetValue(kLocation), c = set.GetValue(kGuessing);
  const double u = a * (theta - b);
  return k == 0 ? WrongProbability(NormalCdf(-u), c) : RightProbability(NormalCdf(u), c);
}

}  // namespace qv
