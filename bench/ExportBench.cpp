// Writing the comma-separated data file of an export: 10^5 and 10^6 records x 20
// variables (8 bytes, 6 floats, 6 doubles, values with fractions). Bytes per second
// count the file's bytes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "platform/TempFolder.h"

namespace {

std::unique_ptr<qv::CEADDatabase> MakeDatabase(std::int64_t records) {
  std::vector<qv::bench::VariableShape> shapes;
  for (int i = 0; i < 20; ++i) shapes.push_back({std::string(1, 'V').append(std::to_string(i)), i < 8 ? 'B' : i < 14 ? 'F' : 'D'});
  auto db = qv::bench::MakeDatabase(shapes, records);
  for (std::int64_t r = 0; r < records; ++r) {
    for (int i = 0; i < 20; ++i) {
      const double x = static_cast<double>((r * 31 + i * 7) % 1000);
      db->SetValue(r, i, i < 8 ? x / 10 - 50 : x / 7 + 1000.0 * static_cast<double>(r));
    }
  }
  return db;
}

void BM_ExportDataFile(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  auto db = MakeDatabase(records);
  const std::filesystem::path path = qv::PrivateTempFolder() / "qv_bench_export.csv";
  for (auto _ : state) {
    if (db->ExportWithControlStatements({}, path, {}, 0) != 0) state.SkipWithError("export failed");
  }
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * records);
  std::filesystem::remove(path);
}
BENCHMARK(BM_ExportDataFile)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
