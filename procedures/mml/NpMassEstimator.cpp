/*
 * Estimates one discrete distribution per group by maximum likelihood, leaving the choice of step
 * direction and the stopping rule to the caller. Groups are added first, then their records, and
 * StartMasses turns the records into starting masses. Each iteration then runs ChooseReferences,
 * Pass, Update and Exclude in that order: the first fixes which masses are free, the second sums
 * scores and score products over exactly those, the third moves them and the last drops points
 * that have become too small. The Group structs carry all the state between these calls.
 */
#include "procedures/mml/NpMassEstimator.h"

#include <algorithm>
#include <cmath>

namespace qv {

// The middle point is only a provisional reference until ChooseReferences runs. Adding a group can
// reallocate the vector, so a Group reference obtained earlier must not be used afterwards.
int NpMassEstimator::AddGroup() {
  groups_.emplace_back();
  Group& g = groups_.back();
  g.masses.assign(static_cast<std::size_t>(points_), 0.0);
  g.excluded.assign(static_cast<std::size_t>(points_), 0);
  g.reference = points_ / 2;
  return GroupCount() - 1;
}

void NpMassEstimator::AddRecord(int a, const double* points, double weight, std::int64_t source) {
  Group& g = GetGroup(a);
  g.points.insert(g.points.end(), points, points + points_);
  g.weights.push_back(weight);
  g.source.push_back(source);
  ++g.rows;
}

void NpMassEstimator::StartMasses(const std::vector<double>& grid) {
  const auto q = static_cast<std::size_t>(points_);
  std::vector<double> sums(q);
  for (Group& g : groups_) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (std::int64_t r = 0; r < g.rows; ++r) {
      const double* o = g.points.data() + static_cast<std::size_t>(r) * q;
      double total = 0.0;
      for (std::size_t j = 0; j < q; ++j) total += o[j];
      // A record whose point likelihoods are all 0 says nothing about location and would divide by
      // 0. Otherwise its weight is split in proportion: weight 2 with likelihoods 0.1 and 0.3 adds
      // 0.5 and 1.5.
      if (!(total > 0.0)) continue;
      const double share = g.weights[static_cast<std::size_t>(r)] / total;
      for (std::size_t j = 0; j < q; ++j) sums[j] += share * o[j];
    }
    double norm = 0.0;
    for (std::size_t j = 0; j < q; ++j) {
      const double x = grid[j];
      // φ(x_j) without its constant, which the normalisation removes.
      g.masses[j] = std::exp(-0.5 * x * x) * sums[j];
      norm += g.masses[j];
    }
    for (std::size_t j = 0; j < q; ++j) g.masses[j] = norm > 0.0 ? g.masses[j] / norm : 1.0 / static_cast<double>(q);
  }
}

// Has to run again after Exclude and before the next Pass, since an excluded point may still be in
// the free list or be the reference itself. The sums of the last pass are discarded here, because
// their rows belong to the old free list.
void NpMassEstimator::ChooseReferences() {
  for (Group& g : groups_) {
    int best = -1;
    for (int j = 0; j < points_; ++j) {
      if (g.excluded[static_cast<std::size_t>(j)] != 0) continue;
      if (best < 0 || g.masses[static_cast<std::size_t>(j)] > g.masses[static_cast<std::size_t>(best)]) best = j;
    }
    g.reference = std::max(best, 0);
    g.free.clear();
    double others = 0.0;
    for (int j = 0; j < points_; ++j) {
      if (j == g.reference || g.excluded[static_cast<std::size_t>(j)] != 0) continue;
      g.free.push_back(j);
      others += g.masses[static_cast<std::size_t>(j)];
    }
    // Recomputing the largest mass as the remainder restores the sum of 1 after rounding. A group
    // with no point left keeps reference 0 and an empty free list.
    if (best >= 0) g.masses[static_cast<std::size_t>(g.reference)] = 1.0 - others;
    const int b = static_cast<int>(g.free.size());
    g.score = Matrix(b, 1);
    g.product = Matrix(b, b);
  }
}

// Stops at the first group that fails, so the sums of later groups are then not those of the
// current masses.
double NpMassEstimator::Pass(bool& ok) {
  ok = true;
  double total = 0.0;
  for (Group& g : groups_) {
    total += PassGroup(g, ok);
    if (!ok) break;
  }
  return total;
}

namespace {

// Tile of the score-product matrix kept in registers while a block of records goes by.
constexpr std::size_t kTileRows = 4;
constexpr std::size_t kTileColumns = 8;

// H += W' S over one block of `count` records, W and S record-major with `stride`
// (a multiple of kTileColumns, padded with zeros) values per record; only tiles that
// reach the upper triangle are formed, and only their elements with j >= i are added.
void RankUpdate(double* h, std::size_t b, const double* w, const double* s, std::size_t stride, int count) {
  for (std::size_t i0 = 0; i0 < b; i0 += kTileRows) {
    // Columns start at the tile boundary at or before i0, because tiles are twice as wide as they
    // are high: rows 4 to 7 begin at column 0 to reach columns 4 to 7. The part below the diagonal
    // is computed along with the rest and left out when the tile is added to h.
    for (std::size_t j0 = i0 / kTileColumns * kTileColumns; j0 < b; j0 += kTileColumns) {
      double acc[kTileRows][kTileColumns] = {};
      for (int k = 0; k < count; ++k) {
        const double* wk = w + static_cast<std::size_t>(k) * stride + i0;
        const double* sk = s + static_cast<std::size_t>(k) * stride + j0;
        for (std::size_t ii = 0; ii < kTileRows; ++ii) {
          const double wi = wk[ii];
#pragma omp simd
          for (std::size_t jj = 0; jj < kTileColumns; ++jj) acc[ii][jj] += wi * sk[jj];
        }
      }
      for (std::size_t ii = 0; ii < kTileRows && i0 + ii < b; ++ii)
        for (std::size_t jj = 0; jj < kTileColumns && j0 + jj < b; ++jj)
          if (j0 + jj >= i0 + ii) h[(i0 + ii) * b + j0 + jj] += acc[ii][jj];
    }
  }
}

}  // namespace

double NpMassEstimator::PassGroup(Group& group, bool& ok) const {
  const auto q = static_cast<std::size_t>(points_);
  const int b = static_cast<int>(group.free.size());
  const auto ub = static_cast<std::size_t>(b);
  group.score = Matrix(b, 1);
  group.product = Matrix(b, b);
  group.logLikelihood = 0.0;
  // The masses of excluded points are 0, so L may run over every point.
  const double* pi = group.masses.data();
  const std::size_t ref = static_cast<std::size_t>(group.reference);
  // A block of scores, record-major, plain and weighted; rows padded to whole tiles
  // (the padding stays 0, and so adds nothing).
  const std::size_t stride = (ub + kTileRows + kTileColumns - 1) / kTileColumns * kTileColumns;
  // A tile may read up to 3 values past the last free point in the row factor and up to 7 in the
  // column factor. With 5 free points the stride is 16 / 8 * 8 = 16, which covers both. Positions
  // from b on are never written, so a short tile multiplies by 0.
  std::vector<double> plain(stride * kBlockRecords, 0.0), weighted(stride * kBlockRecords, 0.0);
  std::vector<double> gsum(ub, 0.0);
  double* h = group.product.Data();
  double logSum = 0.0;
  for (std::int64_t first = 0; first < group.rows; first += kBlockRecords) {
    const int count = static_cast<int>(std::min<std::int64_t>(kBlockRecords, group.rows - first));
    for (int k = 0; k < count; ++k) {
      const auto r = static_cast<std::size_t>(first + k);
      const double* o = group.points.data() + r * q;
      double l = 0.0;
      for (std::size_t j = 0; j < q; ++j) l += pi[j] * o[j];
      // The negated test also catches NaN. Leaving here keeps the group's stored log-likelihood at
      // 0 and its sums incomplete, so they must not be used when ok is false.
      if (!(l > 0.0) || !std::isfinite(l)) {
        ok = false;
        return logSum;
      }
      const double w = group.weights[r];
      logSum += w * std::log(l);
      const double inv = 1.0 / l;
      const double oref = o[ref];
      double* sk = plain.data() + static_cast<std::size_t>(k) * stride;
      double* wk = weighted.data() + static_cast<std::size_t>(k) * stride;
      for (std::size_t i = 0; i < ub; ++i) {
        const double s = (o[static_cast<std::size_t>(group.free[i])] - oref) * inv;
        sk[i] = s;
        wk[i] = w * s;
        gsum[i] += w * s;
      }
    }
    RankUpdate(h, ub, weighted.data(), plain.data(), stride, count);
  }
  // RankUpdate filled only the upper triangle, and the callers read the full matrix, so the lower
  // one is mirrored once all blocks are in.
  for (std::size_t i = 0; i < ub; ++i) {
    group.score.At(static_cast<int>(i), 0) = gsum[i];
    for (std::size_t j = 0; j < i; ++j) h[i * ub + j] = h[j * ub + i];
  }
  group.logLikelihood = logSum;
  return logSum;
}

double NpMassEstimator::Update(Group& group, const Matrix& direction, const std::function<void()>& retry) const {
  const int b = static_cast<int>(group.free.size());
  double factor = 1.0;
  for (;;) {
    bool negative = false;
    for (int i = 0; i < b && !negative; ++i)
      negative = group.masses[static_cast<std::size_t>(group.free[static_cast<std::size_t>(i)])] +
                     factor * direction.At(i, 0) <
                 0.0;
    if (!negative) break;
    if (retry) retry();
    factor *= 0.5;
  }
  double sum = 0.0;
  for (int i = 0; i < b; ++i) {
    double& m = group.masses[static_cast<std::size_t>(group.free[static_cast<std::size_t>(i)])];
    m += factor * direction.At(i, 0);
    sum += m;
  }
  group.masses[static_cast<std::size_t>(group.reference)] = 1.0 - sum;
  return factor;
}

// The mass is set to 0 as well as flagged, since PassGroup sums L over every point without looking
// at the flags. With a minimum of 0.001, masses 0.5, 0.4995 and 0.0005 lose the third, and the
// other two are divided by 0.9995. If no mass remains, the division is skipped.
void NpMassEstimator::Exclude(Group& group, double minimumMass, const std::function<void(int)>& excluded) const {
  double sum = 0.0;
  for (int j = 0; j < points_; ++j) {
    const auto uj = static_cast<std::size_t>(j);
    if (group.excluded[uj] != 0) continue;
    if (group.masses[uj] < minimumMass) {
      group.excluded[uj] = 1;
      group.masses[uj] = 0.0;
      if (excluded) excluded(j);
    } else {
      sum += group.masses[uj];
    }
  }
  if (sum > 0.0)
    for (int j = 0; j < points_; ++j)
      if (group.excluded[static_cast<std::size_t>(j)] == 0) group.masses[static_cast<std::size_t>(j)] /= sum;
}

}  // namespace qv
