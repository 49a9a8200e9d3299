// The item analysis of one form, a whole run each: 60 items (48 multiple-choice items of
// 4 options and 12 constructed-response items scored 0-3) answered by 10^5 examinees in
// 50 design strata of 2 PSUs of 1,000 records, weighted, with DIF by a grouping variable
// of two groups (two DIF phases: the items with significant DIF are left out of the raw
// score and the DIF runs again). Counters: the percent correct of the first item and the
// number of items excluded.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/ItemAnalysisModel.h"
#include "data/database/EADDatabase.h"

namespace {

constexpr std::int64_t kRecords = 100'000;
constexpr int kMcItems = 48;
constexpr int kCrItems = 12;
constexpr int kItems = kMcItems + kCrItems;
// Columns: STRATUM, PSU, W, GROUP, then the items.
constexpr int kGroup = 3;
constexpr int kFirstItem = 4;

double Hash(std::int64_t i, double a, double b) {
  const double s = std::sin(static_cast<double>(i) * a + b) * 43758.5453;
  return s - std::floor(s);
}

qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    auto d = std::make_unique<qv::CEADDatabase>(256, "Items");
    for (const char* name : {"STRATUM", "PSU", "W", "GROUP"}) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName(name);
      v->SetType('D');
      d->InsertVariable(v, true);
    }
    for (int j = 0; j < kItems; ++j) {
      auto v = std::make_unique<qv::CVariable>();
      v->SetName("I" + std::to_string(j + 1));
      v->SetType('B');
      d->InsertVariable(v, true);
    }
    d->AllocateRecords(d->SetNewVariableReserve(256), kRecords);
    qv::bench::FillDesign(*d, 0, 1, 2);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      const double group = 1.0 + static_cast<double>(i % 2);
      d->SetValue(i, kGroup, group);
      const double ability = 3.0 * (Hash(i, 12.9898, 0.5) - 0.5) + qv::bench::Predictor(i, 0);
      for (int j = 0; j < kItems; ++j) {
        const double difficulty = -1.5 + 3.0 * j / kItems + (j % 10 == 3 && group == 2.0 ? 0.4 : 0.0);
        const double noise = Hash(i, 78.233 + j, 1.5 + j);
        double response = 0.0;
        if (j < kMcItems) {
          const bool right = noise < 1.0 / (1.0 + std::exp(-1.7 * (ability - difficulty)));
          const int key = 1 + j % 4;
          response = right ? key : 1 + (key + static_cast<int>(noise * 30.0) % 3) % 4;
        } else {
          const double latent = ability - difficulty + (noise - 0.5);
          response = latent < -0.7 ? 0 : latent < 0.0 ? 1 : latent < 0.7 ? 2 : 3;
        }
        if (Hash(i, 3.7 + j, 0.25 * j) < 0.02) response = 8;
        d->SetValue(i, kFirstItem + j, response);
      }
    }
    return d;
  }();
  return *db;
}

void BM_ItemAnalysisWithDif(benchmark::State& state) {
  qv::CEADDatabase& db = Database();
  double percentCorrect = 0.0;
  int excluded = 0;
  for (auto _ : state) {
    auto spec = std::make_unique<qv::AnalysisSpec>(&db);
    spec->SetStrataVariable("STRATUM");
    spec->SetPsuVariable("PSU");
    spec->SetWeightVariable("W");
    spec->AddPopulationGroup("GROUP");
    spec->Forms().Create(1);
    for (int j = 0; j < kItems; ++j) {
      const bool mc = j < kMcItems;
      auto item = std::make_unique<qv::AnalysisItem>(j, 0, mc ? qv::AnalysisItem::kMultipleChoice
                                                              : qv::AnalysisItem::kConstructedResponse);
      item->SetItemId("I" + std::to_string(j + 1));
      item->SetVariableName("I" + std::to_string(j + 1));
      item->SetCodeStart(mc ? 1 : 0);
      item->SetCodeCount(4);
      item->SetCorrectCode(mc ? 1 + j % 4 : -1);
      spec->Forms().GetForm(0).AddItem(item);
    }
    qv::ItemAnalysisModel analysis(std::move(spec));
    if (analysis.Run() != 0) {
      state.SkipWithError("the analysis failed");
      break;
    }
    const qv::AnalysisForm& form = analysis.GetAnalysisSpec().Forms().GetForm(0);
    percentCorrect = form.GetItem(0).GetPercentCorrectOrMean(nullptr);
    excluded = 0;
    for (int j = 0; j < form.GetItemCount(); ++j) excluded += form.GetItem(j).IsExcluded() ? 1 : 0;
  }
  state.counters["pct_correct_1"] = percentCorrect;
  state.counters["excluded"] = excluded;
  state.counters["records"] = static_cast<double>(kRecords);
}
BENCHMARK(BM_ItemAnalysisWithDif)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
