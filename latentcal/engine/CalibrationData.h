#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

class BitVector;
class CEADDatabase;
class IRTItemSpec;
class IRTTestSpec;

// The prior weights of a population structure at the quadrature points, record by record.
class PriorSource {
 public:
  virtual ~PriorSource() = default;
  // The prior weights of gathered record i at every point: a row the source keeps, or
  // `scratch` (one value per point) filled and returned. Called from several threads at
  // once, each with its own scratch.
  virtual const double* PriorRow(std::size_t i, double* scratch) const = 0;
};

// The records of a calibration run, gathered once when the run starts so that every pass
// of the EM algorithm runs over contiguous arrays: the marked records in record order
// with their weights, design codes and the response category of every item (N x J
// bytes), the category probabilities of every item at the quadrature points, and the
// posterior weights of every record at every point (N x Q doubles).
//
// The passes over the records run on several threads in fixed chunks of records; each
// chunk sums into a slot of its own and the slots are added in chunk order, so the
// results are the same to the last bit whatever the thread count.
class CalibrationData {
 public:
  // The code of an item a record has no valid response to.
  static constexpr std::uint8_t kNoResponse = 255;
  static constexpr std::size_t kRecordsPerChunk = 4096;
  // The doubles the chunk slots of one wave may hold together.
  static constexpr std::size_t kSlotBudget = std::size_t{8} << 20;

  CalibrationData();

  // Gathers the records marked in `marks`. A record's response to item j is its category
  // (IRTItemSpec::GetCategory) when the item's own mark is set: 0 .. K-1, or K for an
  // omission counted partially right; else kNoResponse. Weights, strata and PSUs are
  // those of the specification's design variables (1.0, 1.0 and the record number
  // without them).
  void Gather(CEADDatabase& database, const BitVector& marks, IRTTestSpec& spec);
  void Clear();

  std::size_t GetRecordCount() const { return records_.size(); }
  int GetItemCount() const { return itemCount_; }
  int GetPointCount() const { return pointCount_; }
  std::int64_t GetRecord(std::size_t i) const { return records_[i]; }
  double GetWeight(std::size_t i) const { return weights_[i]; }
  double GetStratum(std::size_t i) const { return strata_[i]; }
  double GetPsu(std::size_t i) const { return psus_[i]; }
  const std::uint8_t* GetResponses(std::size_t i) const {
    return responses_.data() + i * static_cast<std::size_t>(itemCount_);
  }
  // The posterior weights of record i (Q values).
  double* GetPosterior(std::size_t i) { return posteriors_.data() + i * Stride(); }
  const double* GetPosterior(std::size_t i) const { return posteriors_.data() + i * Stride(); }

  // ---- item probabilities
  // Sizes the tables for the items' category counts and the points; then RefreshItem for
  // each.
  void SetUpItemTables(IRTTestSpec& spec, int pointCount);
  // Copies item j's probability of every code at every point (its categories, and the
  // omitted code's probability as code K) into its table.
  void RefreshItem(int j, const IRTItemSpec& item);
  // The probabilities of code c of item j at the points (Q values).
  const double* GetItemColumn(int j, int code) const {
    return tables_.data() + tableOffsets_[static_cast<std::size_t>(j)] + static_cast<std::size_t>(code) * Stride();
  }
  int GetItemCodeCount(int j) const { return codeCounts_[static_cast<std::size_t>(j)]; }
  // joint[q] *= P(response to item j | point q) for every item with a response of
  // record i, items in order.
  void MultiplyItemLikelihood(std::size_t i, double* joint) const;

  // ---- passes over the records
  // The person E-step: for every record, L_q = prior_q x item likelihood at q, S = Σ L_q
  // (in point order), the posterior L_q / S stored, and w ln S added to the result.
  // With classes (one index per record, -1 for none) Σ w L_q / S is added per class and
  // point into classSums (classCount x Q values, zeroed first). The same pass sums the
  // items' expected counts from these posteriors (AccumulateExpectedCounts hands them
  // over), so that each record's posterior is used while it is at hand.
  double ComputePosteriors(const PriorSource& prior, const int* classes, int classCount,
                           std::vector<double>* classSums);
  // The posterior of every record := its item likelihood alone.
  void StoreItemLikelihoods();
  // Σ over the records of w x posterior, as the last ComputePosteriors left the
  // posteriors, into the items' expected counts by category (an omission partially
  // right: 1/k to category 1 and (k - 1)/k to category 0). The items' count tables are
  // overwritten.
  void AccumulateExpectedCounts(IRTTestSpec& spec) const;

  // Runs body(first, last, slot) over the chunks of records [first, last), each with a
  // zeroed slot of `slotSize` doubles, and adds the slots in chunk order into `total`
  // (sized and zeroed here).
  void SumOverChunks(std::size_t slotSize, std::vector<double>& total,
                     const std::function<void(std::size_t, std::size_t, double*)>& body) const;
  // Runs body(first, last) over the chunks, with nothing to add up.
  void ForEachChunk(const std::function<void(std::size_t, std::size_t)>& body) const;
  std::size_t GetChunkCount() const { return (records_.size() + kRecordsPerChunk - 1) / kRecordsPerChunk; }

  void SetThreadCount(int threads) { threads_ = threads; }
  int GetThreadCount() const;

 private:
  // Each record's posterior row and each code's probability column take a multiple of
  // four points, the points past Q holding 0 (posteriors) and 1 (probabilities), so that
  // the point loops run over whole vectors.
  std::size_t Stride() const { return static_cast<std::size_t>(pointStride_); }

  std::vector<std::int64_t> records_;
  std::vector<double> weights_;
  std::vector<double> strata_;
  std::vector<double> psus_;
  int itemCount_ = 0;
  int pointCount_ = 0;
  int pointStride_ = 0;
  std::vector<std::uint8_t> responses_;
  std::vector<double> posteriors_;
  std::vector<std::size_t> tableOffsets_;
  std::vector<int> codeCounts_;
  std::vector<int> categoryCounts_;
  std::vector<double> tables_;
  std::vector<std::size_t> countOffsets_;
  std::vector<double> options_;
  std::vector<double> expectedCounts_;
  int threads_ = 0;
};

}  // namespace qv
