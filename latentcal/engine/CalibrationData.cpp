#include "latentcal/engine/CalibrationData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/database/EADDatabase.h"
#include "data/store/BitVector.h"
#include "latentcal/model/IRTItemSpec.h"
#include "latentcal/model/IRTTestSpec.h"
#include "platform/ParallelChunks.h"

namespace qv {

namespace {

// The point loops below are element by element (a product or a sum of two numbers per
// point), so the 256-bit form computes exactly what the baseline form does; sums over
// the points stay in point order in both.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#define QV_CALIBRATION_WIDE [[gnu::target("avx2")]]
#else
bool ProcessorHasAvx2() { return false; }
#define QV_CALIBRATION_WIDE
#endif

const bool kWide = ProcessorHasAvx2();

// Four doubles, loaded and stored at any 8-byte boundary.
// (Passed by reference: a 256-bit value passed by value would change the calling
// convention between the two forms.)
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));

[[gnu::always_inline]] inline void Load(Quad& v, const double* p) { std::memcpy(&v, p, sizeof v); }
[[gnu::always_inline]] inline void Store(double* p, const Quad& v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline void Fill(Quad& v, double x) { v = Quad{x, x, x, x}; }
// to += from, four points at a time.
[[gnu::always_inline]] inline void AddTo(double* to, const Quad& from) {
  Quad v;
  Load(v, to);
  v += from;
  Store(to, v);
}

struct PassArgs {
  const PriorSource* prior;
  const int* classes;
  int classCount;
  int itemCount;
  int pointCount;
  int stride;
  const std::uint8_t* responses;
  const double* weights;
  const double* tables;
  const std::size_t* tableOffsets;
  const std::size_t* countOffsets;
  const int* categories;
  const double* options;
  double* posteriors;
  std::size_t countsAt;  // where the expected counts begin in a chunk's slot
};

// One record's row of four-point vectors: V of them held in registers, or (V = 0) as
// many as the stride says, in memory.
template <int V>
struct Row {
  explicit Row(int) {}
  static constexpr int Count(int) { return V; }
  Quad& operator[](int v) { return data[v]; }
  Quad data[V];
};
template <>
struct Row<0> {
  explicit Row(int vectors) : data(static_cast<std::size_t>(vectors)), count(vectors) {}
  int Count(int) const { return count; }
  Quad& operator[](int v) { return data[static_cast<std::size_t>(v)]; }
  std::vector<Quad> data;
  int count;
};

// One chunk of the person E-step with the expected counts; slot[0] receives Σ w ln S,
// slot[1 + c stride + q] the class sums, slot[countsAt + ...] the items' counts. V is
// the number of four-point vectors of a row (0: as many as the stride says).
template <int V>
[[gnu::always_inline]] inline void PosteriorChunkBody(const PassArgs& a, std::size_t first, std::size_t last,
                                                      double* slot) {
  const int Q = a.pointCount;
  const int J = a.itemCount;
  const auto stride = static_cast<std::size_t>(a.stride);
  Row<V> joint(a.stride / 4), weighted(a.stride / 4);
  const int vectors = joint.Count(a.stride / 4);
  std::vector<double> scratch(stride, 0.0);
  double* counts = slot + a.countsAt;
  double logSum = 0.0;
  for (std::size_t i = first; i < last; ++i) {
    const double* prior = a.prior->PriorRow(i, scratch.data());
    double* posterior = a.posteriors + i * stride;
    // The prior into the row, the points past Q at 0.
    for (int q = 0; q < Q; ++q) posterior[q] = prior[q];
#pragma GCC unroll 16
    for (int v = 0; v < vectors; ++v) Load(joint[v], posterior + 4 * v);
    const std::uint8_t* codes = a.responses + i * static_cast<std::size_t>(J);
    for (int j = 0; j < J; ++j) {
      const std::uint8_t c = codes[j];
      if (c == CalibrationData::kNoResponse) continue;
      const double* column = a.tables + a.tableOffsets[j] + static_cast<std::size_t>(c) * stride;
#pragma GCC unroll 16
      for (int v = 0; v < vectors; ++v) {
        Quad p;
        Load(p, column + 4 * v);
        joint[v] *= p;
      }
    }
#pragma GCC unroll 16
    for (int v = 0; v < vectors; ++v) Store(posterior + 4 * v, joint[v]);
    double S = 0.0;
    for (int q = 0; q < Q; ++q) S += posterior[q];
    Quad sum, weight;
    Fill(sum, S);
    const double w = a.weights[i];
    Fill(weight, w);
#pragma GCC unroll 16
    for (int v = 0; v < vectors; ++v) {
      joint[v] /= sum;
      Store(posterior + 4 * v, joint[v]);
      weighted[v] = weight * joint[v];
    }
    logSum += w * std::log(S);
    if (a.classes != nullptr) {
      const int k = a.classes[i];
      if (k >= 0 && k < a.classCount) {
        double* sums = slot + 1 + static_cast<std::size_t>(k) * stride;
#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v) AddTo(sums + 4 * v, weighted[v]);
      }
    }
    for (int j = 0; j < J; ++j) {
      const int c = codes[j];
      if (c == CalibrationData::kNoResponse) continue;
      double* item = counts + a.countOffsets[j];
      if (c < a.categories[j]) {
        double* to = item + static_cast<std::size_t>(c) * stride;
#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v) AddTo(to + 4 * v, weighted[v]);
      } else {
        // An omission counted partially right: 1/k of it right, the rest wrong.
        Quad k, k1;
        Fill(k, a.options[j]);
        Fill(k1, a.options[j] - 1.0);
        double* right = item + stride;
        for (int v = 0; v < vectors; ++v) {
          AddTo(right + 4 * v, weighted[v] / k);
          AddTo(item + 4 * v, weighted[v] * k1 / k);
        }
      }
    }
  }
  slot[0] = logSum;
}

template <int V>
void PosteriorChunkBaseline(const PassArgs& a, std::size_t first, std::size_t last, double* slot) {
  PosteriorChunkBody<V>(a, first, last, slot);
}
template <int V>
QV_CALIBRATION_WIDE void PosteriorChunkWide(const PassArgs& a, std::size_t first, std::size_t last, double* slot) {
  PosteriorChunkBody<V>(a, first, last, slot);
}

using ChunkFunction = void (*)(const PassArgs&, std::size_t, std::size_t, double*);

// The form of the pass for a row of `vectors` four-point vectors: held in registers up
// to 64 points, in memory beyond.
template <int V>
ChunkFunction Choose(int vectors) {
  if constexpr (V > 16) {
    return kWide ? PosteriorChunkWide<0> : PosteriorChunkBaseline<0>;
  } else {
    if (vectors == V) return kWide ? PosteriorChunkWide<V> : PosteriorChunkBaseline<V>;
    return Choose<V + 1>(vectors);
  }
}

}  // namespace

CalibrationData::CalibrationData() = default;

int CalibrationData::GetThreadCount() const { return threads_ > 0 ? threads_ : DefaultThreadCount(); }

void CalibrationData::Clear() {
  std::vector<std::int64_t>().swap(records_);
  std::vector<double>().swap(weights_);
  std::vector<double>().swap(strata_);
  std::vector<double>().swap(psus_);
  std::vector<std::uint8_t>().swap(responses_);
  std::vector<double>().swap(posteriors_);
  std::vector<double>().swap(tables_);
  tableOffsets_.clear();
  countOffsets_.clear();
  options_.clear();
  std::vector<double>().swap(expectedCounts_);
  pointStride_ = 0;
  codeCounts_.clear();
  categoryCounts_.clear();
  itemCount_ = 0;
  pointCount_ = 0;
}

void CalibrationData::Gather(CEADDatabase& database, const BitVector& marks, IRTTestSpec& spec) {
  Clear();
  const std::int64_t n = database.GetRecordCount();
  records_.reserve(marks.Count());
  for (std::int64_t r = 0; r < n; ++r) {
    if (marks.Test(static_cast<std::size_t>(r))) records_.push_back(r);
  }
  const std::size_t N = records_.size();
  const int weight = spec.GetWeightVariable();
  const int stratum = spec.GetStrataVariable();
  const int cluster = spec.GetClusterVariable();
  weights_.resize(N);
  strata_.resize(N);
  psus_.resize(N);
  for (std::size_t i = 0; i < N; ++i) {
    const std::int64_t r = records_[i];
    weights_[i] = weight >= 0 ? database.GetValue(r, weight) : 1.0;
    strata_[i] = stratum >= 0 ? database.GetValue(r, stratum) : 1.0;
    psus_[i] = cluster >= 0 ? database.GetValue(r, cluster) : static_cast<double>(r);
  }
  itemCount_ = spec.GetItemCount();
  responses_.assign(N * static_cast<std::size_t>(itemCount_), kNoResponse);
  for (int j = 0; j < itemCount_; ++j) {
    const IRTItemSpec& item = *spec.GetItems().At(j);
    const BitVector& valid = item.GetRecordMarks();
    const int K = item.GetCategoryCount();
    for (std::size_t i = 0; i < N; ++i) {
      const std::int64_t r = records_[i];
      if (!valid.Test(static_cast<std::size_t>(r))) continue;
      const int c = item.GetCategory(r, database);
      responses_[i * static_cast<std::size_t>(itemCount_) + static_cast<std::size_t>(j)] =
          static_cast<std::uint8_t>(c < K ? c : K);
    }
  }
}

void CalibrationData::SetUpItemTables(IRTTestSpec& spec, int pointCount) {
  pointCount_ = pointCount;
  pointStride_ = (pointCount + 3) / 4 * 4;
  const int J = spec.GetItemCount();
  tableOffsets_.assign(static_cast<std::size_t>(J), 0);
  countOffsets_.assign(static_cast<std::size_t>(J), 0);
  codeCounts_.assign(static_cast<std::size_t>(J), 0);
  categoryCounts_.assign(static_cast<std::size_t>(J), 0);
  options_.assign(static_cast<std::size_t>(J), 0.0);
  std::size_t size = 0, counts = 0;
  for (int j = 0; j < J; ++j) {
    const IRTItemSpec& item = *spec.GetItems().At(j);
    const int K = item.GetCategoryCount();
    tableOffsets_[static_cast<std::size_t>(j)] = size;
    countOffsets_[static_cast<std::size_t>(j)] = counts;
    categoryCounts_[static_cast<std::size_t>(j)] = K;
    codeCounts_[static_cast<std::size_t>(j)] = K + 1;
    options_[static_cast<std::size_t>(j)] = item.GetResponseOptions();
    size += static_cast<std::size_t>(K + 1) * Stride();
    counts += static_cast<std::size_t>(K) * Stride();
  }
  tables_.assign(size, 1.0);
  expectedCounts_.assign(counts, 0.0);
  posteriors_.assign(records_.size() * Stride(), 0.0);
  for (int j = 0; j < J; ++j) RefreshItem(j, *spec.GetItems().At(j));
}

void CalibrationData::RefreshItem(int j, const IRTItemSpec& item) {
  const int K = categoryCounts_[static_cast<std::size_t>(j)];
  double* table = tables_.data() + tableOffsets_[static_cast<std::size_t>(j)];
  for (int c = 0; c < K; ++c) {
    for (int q = 0; q < pointCount_; ++q) table[static_cast<std::size_t>(c) * Stride() + static_cast<std::size_t>(q)] = item.GetProbability(q, c);
  }
  // Code K stands for an omission counted partially right; only two-category items
  // with response options have one.
  const bool omissions = K == 2 && item.GetResponseOptions() != 0;
  for (int q = 0; q < pointCount_; ++q) {
    table[static_cast<std::size_t>(K) * Stride() + static_cast<std::size_t>(q)] =
        omissions ? item.CategoryProbability(item.GetOmittedCode(), q) : 1.0;
  }
}

void CalibrationData::MultiplyItemLikelihood(std::size_t i, double* joint) const {
  const std::uint8_t* codes = GetResponses(i);
  for (int j = 0; j < itemCount_; ++j) {
    if (codes[j] == kNoResponse) continue;
    const double* column = GetItemColumn(j, codes[j]);
    for (int q = 0; q < pointCount_; ++q) joint[q] *= column[q];
  }
}

void CalibrationData::SumOverChunks(std::size_t slotSize, std::vector<double>& total,
                                    const std::function<void(std::size_t, std::size_t, double*)>& body) const {
  total.assign(slotSize, 0.0);
  const std::size_t chunks = GetChunkCount();
  const std::size_t wave = std::clamp<std::size_t>(kSlotBudget / std::max<std::size_t>(slotSize, 1), 1, 64);
  std::vector<double> slots;
  const std::size_t N = records_.size();
  for (std::size_t start = 0; start < chunks; start += wave) {
    const std::size_t count = std::min(wave, chunks - start);
    slots.assign(count * slotSize, 0.0);
    RunChunks(static_cast<std::int64_t>(count), GetThreadCount(), [&](std::int64_t c) {
      const std::size_t chunk = start + static_cast<std::size_t>(c);
      const std::size_t first = chunk * kRecordsPerChunk;
      body(first, std::min(N, first + kRecordsPerChunk), slots.data() + static_cast<std::size_t>(c) * slotSize);
    });
    for (std::size_t c = 0; c < count; ++c) {
      const double* slot = slots.data() + c * slotSize;
      for (std::size_t k = 0; k < slotSize; ++k) total[k] += slot[k];
    }
  }
}

void CalibrationData::ForEachChunk(const std::function<void(std::size_t, std::size_t)>& body) const {
  const std::size_t N = records_.size();
  RunChunks(static_cast<std::int64_t>(GetChunkCount()), GetThreadCount(), [&](std::int64_t c) {
    const std::size_t first = static_cast<std::size_t>(c) * kRecordsPerChunk;
    body(first, std::min(N, first + kRecordsPerChunk));
  });
}

double CalibrationData::ComputePosteriors(const PriorSource& prior, const int* classes, int classCount,
                                          std::vector<double>* classSums) {
  const std::size_t sums = classes != nullptr ? static_cast<std::size_t>(classCount) * Stride() : 0;
  const PassArgs args{&prior,
                      classes,
                      classCount,
                      itemCount_,
                      pointCount_,
                      pointStride_,
                      responses_.data(),
                      weights_.data(),
                      tables_.data(),
                      tableOffsets_.data(),
                      countOffsets_.data(),
                      categoryCounts_.data(),
                      options_.data(),
                      posteriors_.data(),
                      1 + sums};
  const ChunkFunction pass = Choose<1>(pointStride_ / 4);
  std::vector<double> total;
  SumOverChunks(1 + sums + expectedCounts_.size(), total,
                [&](std::size_t first, std::size_t last, double* slot) { pass(args, first, last, slot); });
  if (classSums != nullptr) {
    classSums->assign(static_cast<std::size_t>(classCount) * static_cast<std::size_t>(pointCount_), 0.0);
    for (int k = 0; k < classCount; ++k) {
      for (int q = 0; q < pointCount_; ++q) {
        (*classSums)[static_cast<std::size_t>(k) * static_cast<std::size_t>(pointCount_) + static_cast<std::size_t>(q)] =
            total[1 + static_cast<std::size_t>(k) * Stride() + static_cast<std::size_t>(q)];
      }
    }
  }
  std::copy(total.begin() + static_cast<std::ptrdiff_t>(1 + sums), total.end(), expectedCounts_.begin());
  return total[0];
}

void CalibrationData::StoreItemLikelihoods() {
  ForEachChunk([&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      double* joint = GetPosterior(i);
      std::fill(joint, joint + pointCount_, 1.0);
      MultiplyItemLikelihood(i, joint);
    }
  });
}

void CalibrationData::AccumulateExpectedCounts(IRTTestSpec& spec) const {
  for (int j = 0; j < itemCount_; ++j) {
    IRTItemSpec& item = *spec.GetItems().At(j);
    const int K = categoryCounts_[static_cast<std::size_t>(j)];
    const double* counts = expectedCounts_.data() + countOffsets_[static_cast<std::size_t>(j)];
    for (int c = 0; c < K; ++c) {
      for (int q = 0; q < pointCount_; ++q) {
        item.ExpectedCount(q, c) = counts[static_cast<std::size_t>(c) * Stride() + static_cast<std::size_t>(q)];
      }
    }
  }
}

}  // namespace qv
