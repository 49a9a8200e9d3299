// Weighted least squares with 10 predictors and a constant on 10^6 records in 500 strata
// of 2 PSUs, one whole run (Newton to convergence, then the variance) per iteration,
// through each path of the statistical base: the record slots on one thread, the same
// slots declared thread-safe (chunks on threads), and the chunk slot. Argument: threads.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchData.h"
#include "data/database/EADDatabase.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"

namespace {

constexpr int kPredictors = 10;
// Ten slopes and the constant make 11 parameters. The constant has index 0, so predictor j (1 to
// 10) has the same index in x, in theta and in the gathered row, whose place 0 holds Y.
constexpr int kN = kPredictors + 1;
constexpr std::int64_t kRecords = 1'000'000;

// Built on the first call and kept for the whole process, so all the benchmarks share one data
// set.
qv::CEADDatabase& Database() {
  static std::unique_ptr<qv::CEADDatabase> db = [] {
    std::vector<qv::bench::VariableShape> shapes{{"Y"}};
    for (const std::string& n : qv::bench::NumberedNames('X', kPredictors)) shapes.push_back({n});
    for (const char* n : {"STRATUM", "PSU", "W"}) shapes.push_back({n});
    auto d = qv::bench::MakeDatabase(shapes, kRecords);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      double y = 500.0;
      for (int j = 0; j < kPredictors; ++j) {
        const double x = qv::bench::Predictor(i, j);
        d->SetValue(i, 1 + j, x);
        // The true slopes run from -45 for the first predictor to 45 for the tenth, in steps of
        // 10.
        y += (j - 4.5) * 10.0 * x;
      }
      const double s = std::sin(static_cast<double>(i) * 12.9898 + 0.5) * 43758.5453;
      // The fractional part of s lies in [0, 1), so the residual lies in [-50, 50).
      d->SetValue(i, 0, y + 100.0 * (s - std::floor(s) - 0.5));  // residuals in the tens
    }
    qv::bench::FillDesign(*d, kPredictors + 1, kPredictors + 2, kPredictors + 3);
    return d;
  }();
  return *db;
}

enum class Path { kSlots, kSafeSlots, kChunk };

// Written the plain way: the record slots, ln L, the score and the information from the
// row; nothing of a record kept in members.
class LeastSquares : public qv::StatModel {
 public:
  LeastSquares(std::unique_ptr<qv::ModelSpec> spec, Path path) : StatModel(std::move(spec)), path_(path) {}
  void GetParamInputSpec(qv::ParamInputSpec&) override {}
  void PrepareSpecification() override {
    GetModelSpec()->TermCount = kN;
    GetModelSpec()->ParameterCount = kN;
  }
  // The log-likelihood is quadratic in theta, so zeros serve as well as closer values: a full
  // Newton step reaches the maximum from anywhere.
  void SetStartValues() override { Theta().SetAll(0.0); }
  // Each record slot works out the residual again from the current row. Sharing it through a
  // member would tie the slots to a call order and break the path that declares them thread-safe.
  std::int16_t RecordLogLikelihood(double& lnL) override {
    double x[kN];
    const double r = Residual(Gathered().Row(CurrentRow()), x);
    lnL = -0.5 * r * r;
    return 0;
  }
  std::int16_t Gradient(qv::Matrix& g) override {
    double x[kN];
    const double r = Residual(Gathered().Row(CurrentRow()), x);
    for (int j = 0; j < kN; ++j) g.Data()[j] = x[j] * r;
    return 0;
  }
  // Holds the information, x_i x_j, which is minus the second derivative of the record's
  // log-likelihood. Only the upper triangle is written, row by row: i = 1, j = 2 goes to element
  // 13.
  std::int16_t Hessian(qv::Matrix& h, const qv::Matrix&) override {
    double x[kN];
    Residual(Gathered().Row(CurrentRow()), x);
    for (int i = 0; i < kN; ++i)
      for (int j = i; j < kN; ++j) h.Data()[i * kN + j] = x[i] * x[j];
    return 0;
  }
  bool HasThreadSafeRecordSlots() const override { return path_ == Path::kSafeSlots; }
  bool HasRecordEvaluation() const override { return path_ == Path::kChunk; }
  // Takes the half-open range [first, last) and keeps its work arrays on the stack, so chunks
  // share no scratch space. h is filled in iteration passes only and must not be read in others.
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, qv::ChunkSums& sums) const override {
    double x[kN], g[kN], h[kN * kN];
    for (std::int64_t r = first; r < last; ++r) {
      const double e = Residual(Gathered().Row(r), x);
      for (int j = 0; j < kN; ++j) g[j] = x[j] * e;
      if (sums.kind == qv::PassKind::kIteration) {
        for (int i = 0; i < kN; ++i)
          for (int j = i; j < kN; ++j) h[i * kN + j] = x[i] * x[j];
      }
      // The log-likelihood, g and h go in unweighted, with the record's weight beside them;
      // multiplying it in here as well would count it twice.
      const std::int16_t rc = AccumulateRecordLog(sums, -0.5 * e * e, Gathered().weight[static_cast<std::size_t>(r)], g, h);
      if (rc != 0) return rc;
    }
    return 0;
  }

 private:
  // Returns Y minus the linear predictor and, as a side effect, fills x, which needs room for kN
  // values. Hessian calls it for x alone.
  double Residual(const double* row, double* x) const {
    const double* theta = GetTheta().Data();
    x[0] = 1.0;
    double eta = theta[0];
    for (int j = 1; j < kN; ++j) {
      x[j] = row[j];
      eta += theta[j] * x[j];
    }
    return row[0] - eta;
  }
  Path path_;
};

std::unique_ptr<qv::ModelSpec> MakeSpec() {
  auto spec = std::make_unique<qv::ModelSpec>(&Database());
  // Y must come first and the predictors after it in order, since Residual reads the row by
  // position.
  for (int j = 0; j <= kPredictors; ++j) spec->ModelVariables.Add(j);
  spec->DependentCount = 1;
  spec->StrataVariable = kPredictors + 1;
  spec->ClusterVariable = kPredictors + 2;
  spec->WeightVariable = kPredictors + 3;
  spec->DesignFlags = qv::ModelSpec::kDesignWeight | qv::ModelSpec::kDesignStrata | qv::ModelSpec::kDesignCluster;
  spec->Convergence = 1e-6;
  return spec;
}

void Run(benchmark::State& state, Path path) {
  // Builds the data before the timed loop, so that the first iteration doesn't carry that cost.
  Database();
  int passes = 0;
  for (auto _ : state) {
    LeastSquares model(MakeSpec(), path);
    model.SetThreadCount(static_cast<int>(state.range(0)));
    if (model.Run() != 0) state.SkipWithError("run failed");
    passes = model.GetIteration();
    benchmark::DoNotOptimize(model.GetTheta().Data());
  }
  state.counters["passes"] = passes;
}

void BM_RecordSlots(benchmark::State& state) { Run(state, Path::kSlots); }
void BM_ThreadSafeRecordSlots(benchmark::State& state) { Run(state, Path::kSafeSlots); }
void BM_ChunkSlot(benchmark::State& state) { Run(state, Path::kChunk); }

}  // namespace

// Wall-clock time is what shows the gain from threads; the plain slots run with one thread only,
// as the baseline.
BENCHMARK(BM_RecordSlots)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadSafeRecordSlots)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChunkSlot)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
