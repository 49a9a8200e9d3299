// Item response models: filling the probability tables of a test's items on a
// quadrature grid, and maximum-likelihood scoring of response patterns.
//
//   qv_bench_items --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "data/store/Dataset.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "data/items/Subtest.h"
#include "numerics/Matrix.h"

namespace {

using namespace qv;

// 60 items: 20 3PL, 10 3PN, 10 partial credit (3 steps), 10 graded logistic (3 steps),
// 10 graded normal (4 steps), with parameters spread as in a real test.
std::vector<std::unique_ptr<item>> SixtyItems() {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> a(0.5f, 2.0f), b(-2.0f, 2.0f), c(0.0f, 0.25f);
  std::vector<std::unique_ptr<item>> items;
  for (int j = 0; j < 20; ++j) items.push_back(std::make_unique<item3pl>(a(random), b(random), c(random), 8, 1.7f));
  for (int j = 0; j < 10; ++j) items.push_back(std::make_unique<item3pn>(a(random), b(random), c(random), 8));
  const std::vector<float> three = {0.75f, 0.0f, -0.75f};
  const std::vector<float> four = {1.2f, 0.4f, -0.4f, -1.2f};
  for (int j = 0; j < 10; ++j) items.push_back(std::make_unique<itempcl>(a(random), b(random), three, 3, 8, 1.7f));
  for (int j = 0; j < 10; ++j) items.push_back(std::make_unique<itemgrl>(a(random), b(random), three, 3, 8, 1.7f));
  for (int j = 0; j < 10; ++j) items.push_back(std::make_unique<itemgrn>(a(random), b(random), four, 4, 8));
  return items;
}

void BM_FillProbabilityTables60Items34Points(benchmark::State& state) {
  auto items = SixtyItems();
  for (auto _ : state) {
    for (auto& it : items) it->FillProbabilityTable(34, -4.0f, 8.0f);
    benchmark::DoNotOptimize(items.front()->GetProbabilityTable().Data());
  }
  state.counters["items"] = benchmark::Counter(static_cast<double>(state.iterations()) * 60,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillProbabilityTables60Items34Points);

// 10^5 records answering the 60 items, drawn from the models at abilities from N(0, 1).
struct ScoredTest {
  CDataset data;
  CSubtest subtest;
  static constexpr std::int64_t kRecords = 100'000;

  ScoredTest() {
    auto items = SixtyItems();
    std::vector<const item*> models;
    for (auto& it : items) {
      it->SetName("I" + std::to_string(models.size() + 1));
      models.push_back(it.get());
      std::unique_ptr<CVariable> v = std::move(it);
      subtest.AddItem(data.InsertVariable(v, true));
    }
    data.AllocateRecords(data.SetNewVariableReserve(0), kRecords);
    std::mt19937 random(7);
    std::normal_distribution<double> ability;
    std::uniform_real_distribution<double> unit;
    for (std::int64_t r = 0; r < kRecords; ++r) {
      const float theta = static_cast<float>(ability(random));
      for (std::size_t j = 0; j < models.size(); ++j) {
        double u = unit(random);
        int k = 0;
        while (k < models[j]->GetCategories() - 1 && (u -= models[j]->Probability(k, theta)) > 0) ++k;
        data.SetValueFromByte(r, static_cast<int>(j), static_cast<std::uint8_t>(k));
      }
    }
  }
};

void BM_EstimateTheta100kRecords60Items(benchmark::State& state) {
  static ScoredTest* test = new ScoredTest;
  Matrix theta(1, 1), g(1, 1), H(1, 1);
  std::int64_t estimated = 0;
  for (auto _ : state) {
    estimated = 0;
    for (std::int64_t r = 0; r < ScoredTest::kRecords; ++r) {
      theta.At(0, 0) = 0.0;
      double se;
      const double estimate =
          test->subtest.EstimateTheta(r, theta, g, H, se, 0, test->data, 0.0001, 50, 1);
      estimated += estimate != DBL_MAX;
      benchmark::DoNotOptimize(se);
    }
  }
  state.counters["records"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * ScoredTest::kRecords, benchmark::Counter::kIsRate);
  state.counters["estimated"] = static_cast<double>(estimated);
}
BENCHMARK(BM_EstimateTheta100kRecords60Items)->Unit(benchmark::kMillisecond);

}  // namespace
