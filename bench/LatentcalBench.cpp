// The calibration plug-in's response functions on a 41-point quadrature grid for a test
// of 100 items (40 3PL, 20 3PN, 20 PCL with 4 categories, 10 GRN and 10 GRL with 3):
// the probability tables the E-step reads, the derivatives of P the standard errors
// read, and an item M-step's gradient and Hessian.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "latentcal/model/IRTItemSpec.h"
#include "numerics/Matrix.h"
#include "numerics/Random.h"

namespace {

using qv::IRTItemSpec;

struct Test {
  std::vector<double> grid;
  std::vector<std::unique_ptr<IRTItemSpec>> items;

  Test() {
    for (int i = 0; i < 41; ++i) grid.push_back(-4.0 + 0.2 * i);
    qv::RandomSource random(41);
    for (int i = 0; i < 100; ++i) {
      const int model = i < 40   ? IRTItemSpec::kModel3PL
                        : i < 60 ? IRTItemSpec::kModel3PN
                        : i < 80 ? IRTItemSpec::kModelPCL
                        : i < 90 ? IRTItemSpec::kModelGRN
                                 : IRTItemSpec::kModelGRL;
      const int K = model == IRTItemSpec::kModelPCL ? 4 : model >= IRTItemSpec::kModelGRN ? 3 : 2;
      std::vector<double> values = {0.5 + random.Unit()};
      if (K == 2) {
        values.push_back(random.Unit() * 2.0 - 1.0);
        values.push_back(0.2 * random.Unit());
      } else {
        for (int k = 1; k < K; ++k) values.push_back(-1.0 + k * 0.6 + 0.1 * random.Unit());
      }
      auto item = std::make_unique<IRTItemSpec>();
      item->SetModel(model);
      item->SetCategoryCount(K);
      item->SetScale(model == IRTItemSpec::kModel3PN || model == IRTItemSpec::kModelGRN ? 1.0 : 1.7);
      item->SetResponseOptions(4);
      for (double v : values) {
        auto prior = std::make_unique<qv::IRTPriorSpec>();
        prior->SetValue(v);
        item->GetPriors().Append(std::move(prior));
      }
      item->SetParameterCount(static_cast<int>(values.size()));
      item->SetUpParameterSet();
      item->ComputeProbabilities(grid.data(), static_cast<int>(grid.size()));
      item->AllocateExpectedCounts(std::vector<double>(grid.size(), 0.0), static_cast<int>(grid.size()));
      for (int q = 0; q < 41; ++q) {
        for (int k = 0; k < K; ++k) item->ExpectedCount(q, k) = 10.0 * random.Unit();
      }
      items.push_back(std::move(item));
    }
  }
};

Test& TheTest() {
  static Test test;
  return test;
}

void BM_ProbabilityTables(benchmark::State& state) {
  Test& test = TheTest();
  for (auto _ : state) {
    for (auto& item : test.items) item->RecomputeProbabilities();
    benchmark::DoNotOptimize(test.items.front()->GetProbability(20, 1));
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ProbabilityTables);

// dP/dβ of every category at every point, and d²P/dβ² of every category at every point.
void BM_ProbabilityDerivatives(benchmark::State& state) {
  Test& test = TheTest();
  qv::Matrix out;
  const bool second = state.range(0) != 0;
  for (auto _ : state) {
    for (auto& item : test.items) {
      for (int q = 0; q < 41; ++q) {
        for (int k = 0; k < item->GetCategoryCount(); ++k) {
          if (second) {
            item->CopyProbabilitySecondDerivative(out, k, q);
          } else {
            item->CopyProbabilityGradient(out, k, q);
          }
          benchmark::DoNotOptimize(out.At(0, 0));
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ProbabilityDerivatives)->Arg(0)->Arg(1)->ArgNames({"second"});

// The M-step's gradient and Hessian of every item (the outer-product form of the first
// iterations and the exact form of the last).
void BM_ObjectiveGradientAndHessian(benchmark::State& state) {
  Test& test = TheTest();
  qv::Matrix gradient, hessian;
  const bool exact = state.range(0) != 0;
  for (auto& item : test.items) {
    item->ResetIterationState();
    item->RecordIteration(1.0);
    item->RecordIteration(exact ? 1.005 : 2.0);
  }
  for (auto _ : state) {
    for (auto& item : test.items) {
      item->GetResponseModel()->ObjectiveGradient(gradient, *item);
      item->GetResponseModel()->ObjectiveHessian(hessian, *item);
      benchmark::DoNotOptimize(hessian.At(0, 0));
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ObjectiveGradientAndHessian)->Arg(0)->Arg(1)->ArgNames({"exact"});

}  // namespace
