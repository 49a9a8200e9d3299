// Saving and opening a dataset file of 10^6 records x 100 variables, and marking 10^6
// records with a filter. Bytes per second count the file's bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/DatasetFile.h"
#include "data/database/RunMarkingSpec.h"
#include "data/store/BitVector.h"
#include "data/store/IndexList.h"
#include "data/items/Quadrecord.h"

namespace {

// 100 variables: 40 bytes, 30 floats, 30 doubles.
std::unique_ptr<qv::CEADDatabase> MakeDatabase(std::int64_t records) {
  std::vector<qv::bench::VariableShape> shapes;
  for (int i = 0; i < 100; ++i) shapes.push_back({std::string(1, 'V').append(std::to_string(i)), i < 40 ? 'B' : i < 70 ? 'F' : 'D'});
  auto db = qv::bench::MakeDatabase(shapes, records);
  for (std::int64_t r = 0; r < records; ++r) {
    for (int i = 0; i < 100; ++i) db->SetValue(r, i, static_cast<double>((r * 31 + i * 7) % 50));
  }
  return db;
}

class Spec : public qv::RunMarkingSpec {
 public:
  const qv::IndexList& MarkingModelVariables() const override { return model; }
  const qv::IndexList& MarkingByVariables() const override { return empty; }
  const qv::IndexList& MarkingReplicateWeights() const override { return empty; }
  int MarkingStrataVariable() const override { return 1; }
  int MarkingClusterVariable() const override { return 2; }
  int MarkingWeightVariable() const override { return 75; }
  bool MarkingNoConstant() const override { return false; }
  int MarkingTooFewCasesAction() const override { return 0; }
  int MarkingQuadrecordCount() const override { return 0; }
  const qv::CQuadrecord& MarkingQuadrecord(int) const override { return grid; }
  qv::BitVector& MarkingValidMarks() override { return valid; }
  qv::BitVector& MarkingFilterMarks() override { return filter; }
  void MarkingSetSelectionText(std::string_view) override {}

  qv::IndexList model, empty;
  qv::CQuadrecord grid;
  qv::BitVector valid, filter;
};

constexpr std::int64_t kRecords = 1'000'000;

void BM_SaveDataset(benchmark::State& state) {
  auto db = MakeDatabase(kRecords);
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    qv::SaveDataset(*db, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SaveDataset)->Unit(benchmark::kMillisecond);

void BM_OpenDataset(benchmark::State& state) {
  std::vector<std::uint8_t> bytes;
  {
    auto db = MakeDatabase(kRecords);
    qv::SaveDataset(*db, bytes);
  }
  for (auto _ : state) {
    qv::DatasetOpenResult opened = qv::OpenDataset(bytes, 0);
    benchmark::DoNotOptimize(opened.database.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_OpenDataset)->Unit(benchmark::kMillisecond);

void BM_MarkWithFilter(benchmark::State& state) {
  auto db = MakeDatabase(kRecords);
  db->SetFilter("V3 > 10");
  Spec spec;
  for (int i : {0, 5, 45, 80}) spec.model.Add(i);
  for (auto _ : state) benchmark::DoNotOptimize(db->MarkValidRecords(spec, false));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MarkWithFilter)->Unit(benchmark::kMillisecond);

}  // namespace
