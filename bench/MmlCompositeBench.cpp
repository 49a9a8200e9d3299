// A whole run of the MML composite means of three subtests at 10^5 records: the three
// component MML means, the three grouped residual correlations over the product grids
// and the combination, threads 1 and 8. Four cells, 20 items per subtest, 34 points per
// grid, abilities correlated 0.5 pairwise. The records are set up once, outside the
// timing.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <cstddef>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "data/database/AnalysisDatabase.h"
#include "data/language/ParseLog.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Random.h"
#include "platform/ParallelChunks.h"
#include "platform/TempFolder.h"
#include "procedures/mml/MmlCompositeMeansModel.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kSubtests = 3;
constexpr int kPoints = 34;
constexpr double kMinimum = -4.0;
constexpr double kRange = 8.0;
constexpr int kItems = 20;
constexpr double kRho = 0.5;
constexpr int kGroup = 0;  // G, the first variable

qv::CQuadrecord Grid(int subtest) {
  qv::CQuadrecord q;
  q.SetGrid(kPoints, kMinimum, kRange);
  q.SetTestId(1);
  q.SetSubtestId(subtest);
  return q;
}

std::unique_ptr<qv::ModelSpec> MakeSpec(qv::CEADDatabase& db) {
  auto spec = std::make_unique<qv::ModelSpec>(&db);
  spec->ModelVariables.Add(kGroup);
  for (int d = 1; d <= kSubtests; ++d) spec->Quadrecords.push_back(Grid(d));
  spec->Convergence = 1e-8;
  spec->MaxIterations = 500;
  return spec;
}

// The items are real (Rasch items in a dictionary), because the database holds two
// quadrature grids at a time and a composite of three subtests rebuilds the grid of a
// subtest from its items whenever the run comes back to it; that cost is part of the run.
qv::CEADDatabase& Database() {
  static const std::unique_ptr<qv::CEADDatabase> db = [] {
    const std::filesystem::path folder = qv::PrivateTempFolder();
    const std::filesystem::path dictionary = folder / "qv_bench_composite.dct";
    const std::filesystem::path data = folder / "qv_bench_composite.dat";
    qv::RandomSource random(2027);
    std::vector<double> b(kItems);
    for (int j = 0; j < kItems; ++j) b[static_cast<std::size_t>(j)] = std::round((4.0 * random.Unit() - 2.0) * 16.0) / 16.0;
    {
      std::ofstream out(dictionary);
      out << "FILE = \"qv_bench_composite.dat\"\nTEST \"Bench\" ID = 1\n";
      for (int s = 1; s <= kSubtests; ++s) out << "  SUBTEST \"S" << s << "\" ID = " << s << "\n";
      out << "VARIABLES\nG 1-1 TYPE = B\n";
      int column = 2;
      for (int s = 1; s <= kSubtests; ++s)
        for (int j = 0; j < kItems; ++j, ++column)
          out << "I" << s << "_" << j << " " << column << "-" << column << " TYPE = B ONTEST = 1 ONSUBTEST = " << s
              << " IRM = 3PL SCALE = 1 IPA = 1 IPB = " << b[static_cast<std::size_t>(j)] << " IPC = 0\n";
    }
    {
      std::ofstream out(data);
      std::string line;
      for (int r = 0; r < kRecords; ++r) {
        const int group = r % 4;
        line.assign(1, static_cast<char>('0' + group));
        // Equicorrelated abilities: a shared part and a part of each subtest's own.
        const double shared = random.Normal();
        for (int s = 0; s < kSubtests; ++s) {
          const double theta = 0.1 * group - 0.15 + std::sqrt(kRho) * shared + std::sqrt(1.0 - kRho) * random.Normal();
          for (int j = 0; j < kItems; ++j)
            line += random.Unit() < 1.0 / (1.0 + std::exp(-(theta - b[static_cast<std::size_t>(j)]))) ? '1' : '0';
        }
        out << line << '\n';
      }
    }
    auto d = std::make_unique<qv::CEADDatabase>();
    std::unique_ptr<qv::ParseLog> log;
    if (d->ReadDictionary(dictionary.string(), log) != 1 || !d->ReadDataFile()) std::abort();
    std::filesystem::remove(dictionary);
    std::filesystem::remove(data);
    return d;
  }();
  return *db;
}

// range(0): threads (the engine's setting, which every inner run takes).
void BM_MmlCompositeMeansRun(benchmark::State& state) {
  qv::CEADDatabase& db = Database();
  double rho = 0.0;
  qv::SetDefaultThreadCount(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    qv::MmlCompositeMeansModel model(MakeSpec(db), false);
    if (model.Run() != 0) state.SkipWithError("run failed");
    rho = model.GetResidualMatrix().At(0, 1);
    benchmark::DoNotOptimize(model.GetTheta().Data());
  }
  qv::SetDefaultThreadCount(0);
  state.counters["rho01"] = rho;
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MmlCompositeMeansRun)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
