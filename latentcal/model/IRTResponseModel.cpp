#include "latentcal/model/IRTResponseModel.h"

#include <cmath>
#include <cstdio>

#include "data/items/Subtest.h"
#include "latentcal/model/DichotomousModels.h"
#include "latentcal/model/IRTItemSpec.h"
#include "latentcal/model/LatentcalMessages.h"
#include "latentcal/model/PolytomousModels.h"

namespace qv {

namespace {

constexpr double kNoLowerBound = -9999999.99;
constexpr double kNoUpperBound = 9999999.99;
// The Hessian turns exact once an iteration has raised F by less than this.
constexpr double kExactHessianChange = 0.01;
// A gradient whose elements sum to less than this has nothing left to climb.
constexpr double kFlatGradient = 1e-200;
// Retries of a step that lowered F, each at half the length of the one before.
constexpr int kStepRetries = 20;

}  // namespace

std::unique_ptr<IRTResponseModel> IRTResponseModel::Create(int modelCode) {
  switch (modelCode) {
    case IRTItemSpec::kModel3PL:
      return std::make_unique<IRTResponseModel3PL>();
    case IRTItemSpec::kModel3PN:
      return std::make_unique<IRTResponseModel3PN>();
    case IRTItemSpec::kModelPCL:
      return std::make_unique<IRTResponseModelPCL>();
    case IRTItemSpec::kModelGRN:
      return std::make_unique<IRTResponseModelGRN>();
    case IRTItemSpec::kModelGRL:
      return std::make_unique<IRTResponseModelGRL>();
    default:
      return nullptr;
  }
}

void IRTResponseModel::CategoryProbabilities(double theta, const IRTItemSpec& item, double* out) const {
  const int K = SummedCategories(item);
  for (int k = 0; k < K; ++k) out[k] = Probability(k, theta, item);
}

int IRTResponseModel::SummedCategories(const IRTItemSpec& item) const { return item.GetCategoryCount(); }

std::string IRTResponseModel::GetParameterName(int j) const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Parameter %d", j);
  return buffer;
}

double IRTResponseModel::GetLowerBound(int) const { return kNoLowerBound; }
double IRTResponseModel::GetUpperBound(int) const { return kNoUpperBound; }
int IRTResponseModel::RepairParameters(IRTParameterSet&) const { return 0; }

void IRTResponseModel::CategoryLogHessian(Matrix& out, int k, double theta, const IRTItemSpec& item) const {
  const IRTParameterSet& set = item.GetParameters();
  const int n = set.GetFreeCount();
  out.Resize(n, n);
  for (int i = 0; i < set.GetCount(); ++i) {
    const int fi = set.GetFreePosition(i);
    if (fi < 0) continue;
    for (int j = 0; j <= i; ++j) {
      const int fj = set.GetFreePosition(j);
      if (fj < 0) continue;
      out.At(fi, fj) = out.At(fj, fi) = LogHessian(i, j, k, theta, item);
    }
  }
}

double IRTResponseModel::ProbabilityDerivative(int j, int k, int q, const IRTItemSpec& item) const {
  const double theta = points_[q];
  return Probability(k, theta, item) * Score(j, k, theta, item);
}

double IRTResponseModel::WeightedScore(int j, int k, int q, double weight, const IRTItemSpec& item) const {
  if (weight == 0.0) return 0.0;
  return weight * Score(j, k, points_[q], item);
}

// Terms of empty cells are left out of the sums: 0 · ln P is 0 even where P is 0.
double IRTResponseModel::ObjectiveValue(const IRTItemSpec& item) const {
  const int K = SummedCategories(item);
  std::vector<double> p(static_cast<std::size_t>(K));
  double f = 0.0;
  for (int q = 0; q < pointCount_; ++q) {
    CategoryProbabilities(points_[q], item, p.data());
    for (int k = 0; k < K; ++k) {
      const double n = item.ExpectedCount(q, k);
      if (n != 0.0) f += n * std::log(p[static_cast<std::size_t>(k)]);
    }
  }
  return f + LogPriorSum(item);
}

double IRTResponseModel::ObjectiveDerivative(int j, const IRTItemSpec& item) const {
  const int K = SummedCategories(item);
  double sum = 0.0;
  for (int q = 0; q < pointCount_; ++q) {
    for (int k = 0; k < K; ++k) {
      const double n = item.ExpectedCount(q, k);
      if (n != 0.0) sum += n * Score(j, k, points_[q], item);
    }
  }
  return sum;
}

double IRTResponseModel::ObjectiveSecondDerivative(int i, int j, const IRTItemSpec& item) const {
  const int K = SummedCategories(item);
  double sum = 0.0;
  for (int q = 0; q < pointCount_; ++q) {
    for (int k = 0; k < K; ++k) {
      const double n = item.ExpectedCount(q, k);
      if (n != 0.0) sum += n * LogHessian(i, j, k, points_[q], item);
    }
  }
  return sum;
}

void IRTResponseModel::ObjectiveGradient(Matrix& out, const IRTItemSpec& item) const {
  const IRTParameterSet& set = item.GetParameters();
  out.Resize(set.GetFreeCount(), 1);
  out.Fill(0.0);
  for (int j = 0; j < set.GetCount(); ++j) {
    const int f = set.GetFreePosition(j);
    if (f < 0) continue;
    out.At(f, 0) = ObjectiveDerivative(j, item) + item.GetPrior(j)->LogDensityDerivative(set.GetValue(j));
  }
}

void IRTResponseModel::ObjectiveHessian(Matrix& out, const IRTItemSpec& item) const {
  const IRTParameterSet& set = item.GetParameters();
  const int n = set.GetFreeCount();
  out.Resize(n, n);
  out.Fill(0.0);
  const double change = item.GetObjectiveChange();
  if (change > 0.0 && change < kExactHessianChange) {
    for (int i = 0; i < set.GetCount(); ++i) {
      const int fi = set.GetFreePosition(i);
      if (fi < 0) continue;
      for (int j = 0; j <= i; ++j) {
        const int fj = set.GetFreePosition(j);
        if (fj < 0) continue;
        out.At(fi, fj) = out.At(fj, fi) = ObjectiveSecondDerivative(i, j, item);
      }
    }
  } else {
    const int K = SummedCategories(item);
    std::vector<double> s(static_cast<std::size_t>(n));
    for (int q = 0; q < pointCount_; ++q) {
      for (int k = 0; k < K; ++k) {
        const double count = item.ExpectedCount(q, k);
        if (count == 0.0) continue;
        for (int j = 0; j < set.GetCount(); ++j) {
          const int f = set.GetFreePosition(j);
          if (f >= 0) s[static_cast<std::size_t>(f)] = Score(j, k, points_[q], item);
        }
        for (int a = 0; a < n; ++a) {
          for (int b = 0; b < n; ++b) {
            out.At(a, b) -= count * s[static_cast<std::size_t>(a)] * s[static_cast<std::size_t>(b)];
          }
        }
      }
    }
  }
  for (int j = 0; j < set.GetCount(); ++j) {
    const int f = set.GetFreePosition(j);
    if (f >= 0) out.At(f, f) += item.GetPrior(j)->LogDensitySecondDerivative(set.GetValue(j));
  }
}

void IRTResponseModel::CreateParameterPriors(IRTItemSpec& item, const IRTPriorDefaults& scheme) const {
  item.GetPriors().RemoveAll();
  const int n = GetParameterCount(item);
  for (int j = 0; j < n; ++j) {
    item.GetPriors().Append(std::make_unique<IRTPriorSpec>());
    ApplyDefaultPrior(item, j, scheme);
  }
}

void IRTResponseModel::FillProbabilityDerivatives(Matrix& out, int k, int q, const IRTItemSpec& item) const {
  const IRTParameterSet& set = item.GetParameters();
  out.Resize(set.GetFreeCount(), 1);
  out.Fill(0.0);
  for (int j = 0; j < set.GetCount(); ++j) {
    const int f = set.GetFreePosition(j);
    if (f >= 0) out.At(f, 0) = ProbabilityDerivative(j, k, q, item);
  }
}

double IRTResponseModel::LogPriorSum(const IRTItemSpec& item) const {
  double sum = 0.0;
  const IRTParameterSet& set = item.GetParameters();
  for (int j = 0; j < item.GetPriors().GetCount(); ++j) {
    const IRTPriorSpec* prior = item.GetPrior(j);
    if (prior->IsBayes()) sum += std::log(prior->Density(set.GetValue(j)));
  }
  return sum;
}

int IRTResponseModel::ComputeStep(IRTItemSpec& item) const {
  IRTParameterSet& set = item.GetParameters();
  Matrix negative(set.GetInformation());
  negative.MultiplyScalarInPlace(-1.0);
  CNewtonStep stepper;
  return stepper.SteepestStep(set.GetStep(), set.GetGradient(), negative, item.GetStepFactor());
}

int IRTResponseModel::IterateItem(IRTItemSpec& item) const {
  IRTParameterSet& set = item.GetParameters();
  set.SaveValues();
  ObjectiveGradient(set.GetGradient(), item);
  ObjectiveHessian(set.GetInformation(), item);
  const int stepCode = ComputeStep(item);
  double gradientSum = 0.0;
  for (int i = 0; i < set.GetFreeCount(); ++i) gradientSum += set.GetGradient().At(i, 0);
  if (std::fabs(gradientSum) < kFlatGradient || set.GetFreeCount() == 0) {
    item.RecordIteration(ObjectiveValue(item));
    return 0;
  }
  if (stepCode != 0) return -1;

  const auto takeStep = [&] {
    for (int i = 0; i < set.GetFreeCount(); ++i) set.GetFreeValues().At(i, 0) += set.GetStep().At(i, 0);
    RepairParameters(set);
    item.RecordIteration(ObjectiveValue(item));
  };
  takeStep();
  for (int attempt = 0; attempt < kStepRetries && !item.ObjectiveImproved(); ++attempt) {
    set.RestoreValues();
    item.UndoIteration();
    item.SetStepFactor(item.GetStepFactor() * 0.5);
    if (ComputeStep(item) != 0) break;
    takeStep();
  }
  item.SetStepFactor(1.0);
  return 0;
}

}  // namespace qv
