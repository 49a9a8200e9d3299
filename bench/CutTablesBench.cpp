// Whole runs of the cut-point tables at 10^5 records: the VESK table (proportions above
// 4 cut points) and the TIRN table (5 levels) over a composite of three subtests, with a
// stratified, clustered, weighted design and four cells. Each run is the composite
// (three component MML tables, three residual correlations), the composite posterior of
// every record, the per-record grid integration and the inner descriptive run. The
// per-record arithmetic alone is timed as well. The records are set up once, outside the
// timing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "data/database/AnalysisDatabase.h"
#include "data/language/ParseLog.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Random.h"
#include "platform/ParallelChunks.h"
#include "platform/TempFolder.h"
#include "procedures/mml/CutTableAlgebra.h"
#include "procedures/mml/TirnTableModel.h"
#include "procedures/mml/VeskTableModel.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kSubtests = 3;
constexpr int kPoints = 34;
constexpr int kItems = 20;
constexpr double kRho = 0.5;

qv::CEADDatabase& Database() {
  static const std::unique_ptr<qv::CEADDatabase> db = [] {
    const std::filesystem::path folder = qv::PrivateTempFolder();
    const std::filesystem::path dictionary = folder / "qv_bench_cuts.dct";
    const std::filesystem::path data = folder / "qv_bench_cuts.dat";
    qv::RandomSource random(2029);
    std::vector<double> b(kItems);
    for (int j = 0; j < kItems; ++j) b[static_cast<std::size_t>(j)] = std::round((4.0 * random.Unit() - 2.0) * 16.0) / 16.0;
    {
      std::ofstream out(dictionary);
      out << "FILE = \"qv_bench_cuts.dat\"\nTEST \"Bench\" ID = 1\n";
      for (int s = 1; s <= kSubtests; ++s) out << "  SUBTEST \"S" << s << "\" ID = " << s << "\n";
      out << "VARIABLES\nG 1-1 TYPE = B\nSTR 2-2 TYPE = B\nPSU 3-5 TYPE = D\nW 6-6 TYPE = B\n";
      int column = 7;
      for (int s = 1; s <= kSubtests; ++s)
        for (int j = 0; j < kItems; ++j, ++column)
          out << "I" << s << "_" << j << " " << column << "-" << column << " TYPE = B ONTEST = 1 ONSUBTEST = " << s
              << " IRM = 3PL SCALE = 1 IPA = 1 IPB = " << b[static_cast<std::size_t>(j)] << " IPC = 0\n";
    }
    {
      std::ofstream out(data);
      std::string line;
      char design[8];
      for (int r = 0; r < kRecords; ++r) {
        const int group = r % 4;
        // Ten strata of twenty PSUs each, records of a PSU adjacent.
        const int psu = r / 500;
        std::snprintf(design, sizeof design, "%d%d%03d%d", group, psu / 20, psu, 1 + r % 3);
        line.assign(design);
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

std::unique_ptr<qv::ModelSpec> MakeSpec(qv::CEADDatabase& db) {
  auto spec = std::make_unique<qv::ModelSpec>(&db);
  spec->ModelVariables.Add(db.FindVariable("G"));
  for (int s = 1; s <= kSubtests; ++s) {
    qv::CQuadrecord q;
    q.SetGrid(kPoints, -4.0, 8.0);
    q.SetTestId(1);
    q.SetSubtestId(s);
    spec->Quadrecords.push_back(q);
  }
  spec->StrataVariable = db.FindVariable("STR");
  spec->ClusterVariable = db.FindVariable("PSU");
  spec->WeightVariable = db.FindVariable("W");
  spec->DesignFlags = qv::ModelSpec::kDesignStrata | qv::ModelSpec::kDesignCluster | qv::ModelSpec::kDesignWeight;
  spec->CutPoints = {-1.0, -0.3, 0.3, 1.0};
  spec->Convergence = 1e-8;
  spec->MaxIterations = 500;
  return spec;
}

// range(0): threads (the engine's setting, which every inner run takes).
template <typename Table>
void RunTable(benchmark::State& state) {
  qv::CEADDatabase& db = Database();
  qv::SetDefaultThreadCount(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Table model(MakeSpec(db));
    if (model.Run() != 0) state.SkipWithError("run failed");
    benchmark::DoNotOptimize(model.GetResultTable());
  }
  qv::SetDefaultThreadCount(0);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_VeskTableRun(benchmark::State& state) { RunTable<qv::VeskTableModel>(state); }
void BM_TirnTableRun(benchmark::State& state) { RunTable<qv::TirnTableModel>(state); }
BENCHMARK(BM_VeskTableRun)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_TirnTableRun)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The per-record grid of the level table (34 points, 4 cuts).
void BM_LevelProportionsPerRecord(benchmark::State& state) {
  const double cuts[4] = {-1.0, -0.3, 0.3, 1.0};
  double p[5], q[5];
  double m = -2.0;
  for (auto _ : state) {
    qv::cuttable::LevelProportions(m, 0.2, 0.03, kPoints, cuts, 4, p, q);
    benchmark::DoNotOptimize(p);
    m += 1e-6;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LevelProportionsPerRecord);

}  // namespace
