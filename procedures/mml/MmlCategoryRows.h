#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

struct ChunkSums;
struct GatheredRecords;

// The per-record side of the joint MML models of the latent ability and one categorical
// variable (the ordinal and the nominal table). In both, a record of category c has the
// likelihood
//   L = Σ_i W_ic l_i,
// W_ic the joint weight of quadrature point i and category c at the current parameters
// and l_i the record's likelihood of its item responses at point i; its score is
//   ∂lnL/∂θ_p = Σ_i (∂W_ic/∂θ_p) l_i / L.
// The weights and their derivatives are tabulated once per pass by the model (rows of
// Q values: for category c, row 0 is W_c and row 1 + p is ∂W_c/∂θ_p), so a record costs
// P + 1 dot products of length Q against its point likelihoods, with no integration and
// no allocation.
//
// Gather builds the record arrays once per run from the gathered rows: each record's
// category, its point likelihoods scaled by their largest (so that a long test whose
// likelihoods lie near the smallest double still sums), the logarithm of that scale, and
// its weight, all contiguous in record order. A record whose category is not in the
// tally, or whose point likelihoods are missing, negative or all 0, or whose weight is
// missing, is kept with no category, and a pass that meets it fails with its code.
//
// After Gather and a table fill, the const operations read only, so the chunks of a pass
// may run on several threads at once; each chunk adds into its own sums, which the base
// combines in chunk order.
class MmlCategoryRows {
 public:
  // Failures of a record: its point likelihoods or weight are not usable, or its
  // likelihood is not a positive finite number; its value is not a category of the tally.
  static constexpr std::int16_t kRecordNotUsableCode = 32;
  static constexpr std::int16_t kCategoryNotFoundCode = 36;

  // Sizes the tables: Q points, K categories, P parameters. Clears the record arrays.
  void Reset(int points, int categories, int parameters);
  int PointCount() const { return points_; }
  int CategoryCount() const { return categories_; }
  int ParameterCount() const { return parameters_; }

  // Row r (0 .. P) of category c, Q values, for the model to fill.
  double* Row(int c, int r) { return tables_.data() + Offset(c, r); }
  const double* Row(int c, int r) const { return tables_.data() + Offset(c, r); }
  // Sets every table entry to 0.
  void ClearTables();

  // Builds the record arrays from the gathered rows: the point likelihoods are the row's
  // first Q values; categories[r] is row r's category (-1 when its value is not in the
  // tally).
  void Gather(const GatheredRecords& gathered, const std::vector<int>& categories);
  bool IsGathered() const { return gathered_; }
  std::int64_t RecordCount() const { return static_cast<std::int64_t>(category_.size()); }
  int Category(std::int64_t r) const { return category_[static_cast<std::size_t>(r)]; }

  // ln L of record r and its score (P values) at the tabulated parameters. 0 or
  // kRecordNotUsableCode.
  std::int16_t Record(std::int64_t r, double& logL, double* score) const;
  // Records [first, last) added into the chunk's sums (w ln L, w g and the upper
  // triangle of w g g' or the kept weighted scores, as the pass asks).
  std::int16_t Accumulate(std::int64_t first, std::int64_t last, ChunkSums& sums) const;

 private:
  std::size_t Offset(int c, int r) const {
    return (static_cast<std::size_t>(c) * static_cast<std::size_t>(parameters_ + 1) + static_cast<std::size_t>(r)) *
           static_cast<std::size_t>(points_);
  }

  // Category codes of records that have none.
  static constexpr std::int32_t kNotFound = -1;
  static constexpr std::int32_t kNotUsable = -2;

  int points_ = 0;
  int categories_ = 0;
  int parameters_ = 0;
  std::vector<double> tables_;  // K x (P + 1) x Q
  bool gathered_ = false;
  std::vector<std::int32_t> category_;
  std::vector<double> scaled_;    // records x Q
  std::vector<double> logScale_;  // records
  std::vector<double> weight_;    // records
};

}  // namespace qv
