/*
 * Score vectors are filed by stratum and PSU, then reduced to the meat matrix of the variance. The
 * set finds or creates the stratum, the stratum finds or creates the PSU, and each level adds to
 * its own sums on the way. ComputeMeat then has every stratum turn its PSU totals into a scatter
 * and hands it to DesignVariance. Init comes before filing, since it fixes the vector length the
 * additions run over, and filing must be over before the products are summed, because that step
 * frees the PSU records.
 */
#include "estimation/run/DesignRecords.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "numerics/Exceptions.h"

namespace qv {

namespace {

// Reallocates only when the shape differs, so repeated use of a work matrix costs just the fill;
// an empty matrix is not filled.
void ZeroSized(Matrix& m, int rows, int cols) {
  if (m.GetRowCount() != rows || m.GetColumnCount() != cols) m.Resize(rows, cols);
  if (m.GetSize() > 0) m.Fill(0.0);
}

// m += a b' for column vectors a and b of length n (n x n, row-major through At).
void AddOuter(Matrix& m, const double* a, const double* b, int n, double factor = 1.0) {
  // The target must already be n x n and is added to, so callers zero it first when they want a
  // fresh product.
  for (int i = 0; i < n; ++i) {
    const double ai = a[i] * factor;
    for (int j = 0; j < n; ++j) m.At(i, j) += ai * b[j];
  }
}

void AddVector(Matrix& v, const double* x, int n) {
  for (int i = 0; i < n; ++i) v.At(i, 0) += x[i];
}

// The score values of a column (or row) vector of at least n elements.
const double* ScoreValues(const Matrix& score, int n) {
  // Only a vector that is too short is refused. The pointer returned refers to the matrix's own
  // storage and lasts no longer than that.
  if (score.GetSize() < n) throw QvException("score vector shorter than the parameter count");
  return score.Data();
}

}  // namespace

// ---------------------------------------------------------------------------------
// CDoubleKey

std::uint32_t CDoubleKey::HashOf(double value) noexcept {
  // For example, 1.0 has the high word 0x3FF00000 and a zero low word, so its hash is 0x3FF00000;
  // for -1.0 the fold 0xBFF00000 is negative and gives 0x40100000. The negation is done unsigned
  // because the most negative 32-bit value has no positive counterpart.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto folded = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32) ^ static_cast<std::uint32_t>(bits));
  const auto u = static_cast<std::uint32_t>(folded);
  return folded < 0 ? 0u - u : u;
}

// The hash is taken from the canonical value, not the argument: -0.0 and 0.0 differ in their bits
// and would otherwise land under different hashes while comparing equal.
void CDoubleKey::SetValue(double value) {
  value_ = CanonicalKeyValue(value);
  hash_ = HashOf(value_);
}

// ---------------------------------------------------------------------------------
// CPsuRecord

CPsuRecord::CPsuRecord(double code, double weight, const Matrix& score, int count) {
  Init(score.GetRowCount());
  Set(code, weight, score, count);
}

void CPsuRecord::Init(int n) {
  n_ = n;
  ZeroSized(z_, n, 1);
}

// The score sum keeps its old values here. With the length at zero nothing is added to it, and
// Init must size and zero it before the record gathers scores again.
void CPsuRecord::Clear() {
  code_ = 0.0;
  weight_ = 0.0;
  count_ = 0;
  n_ = 0;
  key_.Clear();
}

void CPsuRecord::SetKey(double code) {
  key_.SetValue(code);
  code_ = key_.GetValue();
}

void CPsuRecord::AddScore(double weight, const Matrix& score) { AddScore(weight, ScoreValues(score, n_)); }

void CPsuRecord::AddScore(double weight, const double* score) { AddScores(weight, score, 1); }

void CPsuRecord::AddScores(double weightSum, const double* scoreSum, int count) {
  AddVector(z_, scoreSum, n_);
  count_ += count;
  weight_ += weightSum;
}

void CPsuRecord::Set(double code, double weight, const Matrix& score, int count) {
  SetKey(code);
  weight_ = weight;
  count_ = count;
  z_ = score;
  n_ = score.GetRowCount();
}

// The outputs are written even when the result is false, which means that no record has been
// counted.
bool CPsuRecord::Get(double& code, double& weight, Matrix& score, int& count) const {
  code = code_;
  weight = weight_;
  score = z_;
  count = count_;
  return count_ > 0;
}

void CPsuRecord::CopyFrom(const CPsuRecord& other) {
  key_ = other.key_;
  code_ = other.code_;
  weight_ = other.weight_;
  count_ = other.count_;
  n_ = other.n_;
  z_ = other.z_;
}

void CPsuRecord::GetOuterProduct(Matrix& out) const {
  ZeroSized(out, n_, n_);
  AddOuter(out, z_.Data(), z_.Data(), n_);
}

// ---------------------------------------------------------------------------------
// CStratumRecord

void CStratumRecord::Reset() {
  hasCluster_ = 1;
  code_ = 0.0;
  key_.SetValue(0.0);
  weight_ = 0.0;
  psuCount_ = 0;
  n_ = 0;
  finished_ = 0;
}

void CStratumRecord::SetKey(double code) {
  key_.SetValue(code);
  code_ = key_.GetValue();
}

// Only the sums and work space are set here; the PSU count, the weight and the finished flag start
// from Reset.
void CStratumRecord::Init(int n, bool hasCluster) {
  n_ = n;
  hasCluster_ = hasCluster ? 1 : 0;
  ZeroSized(scoreSum_, n, 1);
  ZeroSized(productSum_, n, n);
  ZeroSized(work_, n, n);
  ZeroSized(scatter_, n, n);
  ZeroSized(mean_, n, 1);
  probe_.Init(n);
  if (!IsHashMode()) SetBucketCount(kBucketCount);
}

void CStratumRecord::AddScore(double psuCode, double weight, const Matrix& score) {
  AddScore(psuCode, weight, ScoreValues(score, n_));
}

void CStratumRecord::AddScore(double psuCode, double weight, const double* score) {
  AddScores(psuCode, weight, score, 1);
}

void CStratumRecord::AddScores(double psuCode, double weight, const double* score, int count) {
  if (count < 1) throw QvException(design_messages::kInvalidRecordCount);
  if (hasCluster_ == 0) {
    // The products of single records cannot be formed from their sum.
    if (count != 1) throw QvException(design_messages::kInvalidRecordCount);
    AddVector(scoreSum_, score, n_);
    AddOuter(productSum_, score, score, n_);
    ++psuCount_;
    weight_ += weight;
    // Running mean and scatter: with d = x - mean before this record, the scatter grows
    // by (k-1)/k d d', which keeps the digits that Σ x x' - s s'/k would cancel.
    const double k = psuCount_;
    double* mean = mean_.Data();
    double* d = work_.Data();  // n x n scratch; its first n elements hold d
    // The deviation must be taken before the mean moves. Scores 2, 4, 9 give d = 2, 2, 6 and means
    // 2, 3, 5; the factors 0, 1/2 and 2/3 make the scatter 0 + 2 + 24 = 26, which equals 9 + 1 +
    // 16 about the final mean 5.
    for (int i = 0; i < n_; ++i) {
      d[i] = score[i] - mean[i];
      mean[i] += d[i] / k;
    }
    AddOuter(scatter_, d, d, n_, (k - 1.0) / k);
    return;
  }
  // One probe record serves every lookup, which spares building a matrix per call. Clear drops the
  // count and weight left from earlier use, so a probe that gets inserted brings in only its key
  // and zero sums.
  probe_.Clear();
  probe_.SetKey(psuCode);
  CPsuRecord* psu = FindElement(probe_.GetKey());
  if (psu == nullptr) {
    probe_.Init(n_);  // a new PSU starts from zero sums
    psu = Insert(probe_);
    ++psuCount_;
  }
  // The sums go to the element held in the container, not to the probe, so the next lookup of this
  // code finds them.
  psu->AddScores(weight, score, count);
  weight_ += weight;
  AddVector(scoreSum_, score, n_);
}

void CStratumRecord::SumPsuProducts(bool remove) {
  // Without clusters the scatter is already complete. With clusters a second call must stop here,
  // since the PSU records may be gone and zeroing the matrices would lose the result.
  if (hasCluster_ == 0 || finished_ != 0) return;
  ZeroSized(productSum_, n_, n_);
  ZeroSized(scatter_, n_, n_);
  // First pass: the mean PSU total; second: the products and the scatter about it.
  ZeroSized(mean_, n_, 1);
  double* mean = mean_.Data();
  int psus = 0;
  ForEach([&](const CPsuRecord& psu) {
    AddVector(mean_, psu.GetScoreSum().Data(), n_);
    ++psus;
  });
  // A stratum without PSUs keeps a zero mean instead of dividing by zero.
  for (int i = 0; i < n_ && psus > 0; ++i) mean[i] /= psus;
  double* d = work_.Data();  // n x n scratch; its first n elements hold z - z̄
  ForEach([&](const CPsuRecord& psu) {
    const double* z = psu.GetScoreSum().Data();
    AddOuter(productSum_, z, z, n_);
    for (int i = 0; i < n_; ++i) d[i] = z[i] - mean[i];
    AddOuter(scatter_, d, d, n_);
  });
  // The PSU count, weight and score sum are separate fields and outlive the PSU records, so they
  // can still be read afterwards.
  if (remove) TKeySet<CPsuRecord, CDoubleKey>::Clear();
  finished_ = 1;
}

void CStratumRecord::GetStratumMeat(Matrix& out) {
  // The first call on a clustered stratum therefore changes it: the scatter is formed and the PSU
  // records are freed.
  if (hasCluster_ != 0 && finished_ == 0) SumPsuProducts(true);
  ZeroSized(out, n_, n_);
  if (psuCount_ < 2) return;
  const double factor = DesignVariance::SpreadFactor(psuCount_);
  for (int i = 0; i < n_; ++i) {
    for (int j = 0; j < n_; ++j) out.At(i, j) = factor * scatter_.At(i, j);
  }
}

void CStratumRecord::CopyFrom(const CStratumRecord& other) {
  finished_ = other.finished_;
  key_ = other.key_;
  code_ = other.code_;
  weight_ = other.weight_;
  psuCount_ = other.psuCount_;
  n_ = other.n_;
  hasCluster_ = other.hasCluster_;
  scoreSum_ = other.scoreSum_;
  productSum_ = other.productSum_;
  scatter_ = other.scatter_;
  mean_ = other.mean_;
  // Scratch space carries no state between calls, so it is sized for the new length rather than
  // copied.
  ZeroSized(work_, n_, n_);
  probe_.Init(n_);
  TKeySet<CPsuRecord, CDoubleKey>::Clear();
  SetBucketCount(other.GetBucketCount());
  other.ForEach([this](const CPsuRecord& psu) { Insert(psu); });
}

// ---------------------------------------------------------------------------------
// CStrataSet

CStrataSet::CStrataSet() { SetBucketCount(kInitialBucketCount); }

// Counts and the total weight are not reset here but in Clear, which also drops the length and
// cluster mode; a cleared set needs Init before it is filled again.
void CStrataSet::Init(int n, bool hasCluster) {
  n_ = n;
  hasCluster_ = hasCluster ? 1 : 0;
  ZeroSized(scoreSum_, n, 1);
  ZeroSized(meat_, n, n);
  if (!IsHashMode()) SetBucketCount(kBucketCount);
}

int CStrataSet::AddScore(double stratumCode, double psuCode, double weight, const Matrix& score) {
  return AddScore(stratumCode, psuCode, weight, ScoreValues(score, n_));
}

int CStrataSet::AddScore(double stratumCode, double psuCode, double weight, const double* score) {
  return AddScores(stratumCode, psuCode, weight, score, 1);
}

int CStrataSet::AddScores(double stratumCode, double psuCode, double weight, const double* score, int count) {
  // Both checks precede any change, so a rejected call leaves the set as it was. Without clusters
  // a NaN PSU code is accepted, as that code is not used there.
  if (count < 1 || (hasCluster_ == 0 && count != 1)) throw QvException(design_messages::kInvalidRecordCount);
  // A NaN code would be filed under a key that no other code equals; it is not a code.
  if (std::isnan(stratumCode) || (hasCluster_ != 0 && std::isnan(psuCode))) {
    throw QvException(design_messages::kInvalidCode);
  }
  const CDoubleKey key(stratumCode);
  CStratumRecord* stratum = FindElement(key);
  if (stratum == nullptr) {
    CStratumRecord fresh(stratumCode);
    // The stratum is sized before it is inserted, so the stored element can take scores at once.
    fresh.Init(n_, hasCluster_ != 0);
    stratum = Insert(fresh);
    ++stratumCount_;
  }
  stratum->AddScores(psuCode, weight, score, count);
  // These overall sums run over all strata and are what ComputeMeat centres a single-PSU stratum
  // by, so they must grow with every filing.
  totalWeight_ += weight;
  AddVector(scoreSum_, score, n_);
  return 0;
}

int CStrataSet::ComputeMeat(qvBaseModel* warnings) {
  DesignVariance variance;
  variance.Begin(n_, scoreSum_.Data(), totalWeight_, warnings);
  ForEach([&](CStratumRecord& stratum) {
    // This has to come before the scatter is read. Strata already finished return at once, so
    // calling ComputeMeat again gives the same meat, though single-PSU warnings are issued again.
    stratum.SumPsuProducts(true);
    variance.AddStratumScatter(stratum.GetCode(), stratum.GetPsuCount(), stratum.GetScatter(),
                               stratum.GetScoreSum().Data(), stratum.GetWeight());
  });
  // The matrix is moved out, while the counts stay readable. No Finish is needed, because the
  // default accumulation adds each term directly.
  meat_ = variance.TakeMeat();
  degreesOfFreedom_ = variance.GetCounts().degreesOfFreedom;
  psuTotal_ = variance.GetCounts().psus;
  meatDone_ = 1;
  return 0;
}

// Strata of 3 and 1 PSUs give 2 strata, 4 PSUs, largest 3 and smallest 1. For an empty set the
// largest is 0 and the smallest stays at its starting value 99999999.
void CStrataSet::GetPsuStatistics(int& strata, int& psus, int& largest, int& smallest) const {
  strata = stratumCount_;
  psus = 0;
  largest = 0;
  smallest = 99999999;
  ForEach([&](const CStratumRecord& stratum) {
    psus += stratum.GetPsuCount();
    largest = std::max(largest, stratum.GetPsuCount());
    smallest = std::min(smallest, stratum.GetPsuCount());
  });
}

// The meat and score sum matrices keep their old contents until the next Init; the cleared flag
// marks the meat as not done.
void CStrataSet::Clear() {
  totalWeight_ = 0.0;
  n_ = 0;
  hasCluster_ = 1;
  stratumCount_ = 0;
  meatDone_ = 0;
  psuTotal_ = 0;
  degreesOfFreedom_ = 0;
  TKeySet<CStratumRecord, CDoubleKey>::Clear();
}

}  // namespace qv
