// Costs of the dense matrix kernels: the product, both inverse paths and the symmetric
// eigen decomposition, at the sizes the estimation procedures meet (Hessians of a few
// hundred parameters) and above.

#include <benchmark/benchmark.h>

#include <cmath>

#include "numerics/Matrix.h"

namespace {

// A dense matrix with entries in [-1, 1], no structure a kernel could exploit.
qv::Matrix Dense(int rows, int cols, double seed) {
  qv::Matrix m(rows, cols);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) m.At(i, j) = std::sin(seed + 0.37 * (i + 1) * (j + 1) + i - 2 * j);
  }
  return m;
}

// B B' + n I: symmetric positive definite and well conditioned.
qv::Matrix Spd(int n) {
  const qv::Matrix b = Dense(n, n, 0.5);
  qv::Matrix a;
  a.SetOuterProduct(b);
  for (int i = 0; i < n; ++i) a.At(i, i) += n;
  return a;
}

void BM_Multiply(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qv::Matrix a = Dense(n, n, 0.1);
  const qv::Matrix b = Dense(n, n, 0.2);
  for (auto _ : state) {
    qv::Matrix& c = a.Multiply(b);
    benchmark::DoNotOptimize(c.Data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(n) * n * n);  // flops
}
BENCHMARK(BM_Multiply)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_InverseCholesky(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qv::Matrix a = Spd(n);
  for (auto _ : state) {
    qv::Matrix& inverse = a.Inverse(true);
    benchmark::DoNotOptimize(inverse.Data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InverseCholesky)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_InverseGaussJordan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qv::Matrix a = Spd(n);
  for (auto _ : state) {
    qv::Matrix& inverse = a.Inverse(false);
    benchmark::DoNotOptimize(inverse.Data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InverseGaussJordan)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_Eigen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qv::Matrix a = Spd(n);
  qv::Matrix values;
  for (auto _ : state) {
    qv::Matrix& vectors = a.Eigen(values);
    benchmark::DoNotOptimize(vectors.Data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Eigen)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
