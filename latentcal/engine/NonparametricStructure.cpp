#include "latentcal/engine/NonparametricStructure.h"

#include <algorithm>
#include <cmath>

#include "latentcal/model/IRTTestSpec.h"

namespace qv {

namespace {
// The smallest grid whose centre can hold three anchors with a free point beside them.
constexpr int kSmallestGrid = 4;
constexpr int kGradientIterations = 5000;
constexpr int kLargestHalvings = 60;
}  // namespace

NonparametricStructure::NonparametricStructure(IRTTestSpec* spec, const BitVector* recordMarks, CalibrationData* data)
    : NormalMixtureStructure(spec, recordMarks, data) {}

NonparametricStructure::~NonparametricStructure() = default;

int NonparametricStructure::Initialize() {
  const int rc = NormalMixtureStructure::Initialize();
  if (rc != 0) return rc;
  // Three anchors at the centre need a grid around them.
  if (pointCount_ < kSmallestGrid) return -1;
  const int G = groupCount_, Q = pointCount_;
  anchors_.assign(static_cast<std::size_t>(3 * G), 0);
  for (int g = 0; g < G; ++g) {
    anchors_[static_cast<std::size_t>(3 * g)] = Q / 2;
    anchors_[static_cast<std::size_t>(3 * g + 1)] = Q / 2 - 1;
    anchors_[static_cast<std::size_t>(3 * g + 2)] = Q / 2 + 1;
  }
  dropped_.assign(static_cast<std::size_t>(G) * static_cast<std::size_t>(Q), 0);
  coefficients_.assign(static_cast<std::size_t>(G) * 3 * static_cast<std::size_t>(Q), 0.0);
  freePoints_.assign(static_cast<std::size_t>(G), {});
  for (int g = 0; g < G; ++g) RefreshAnchors(g);
  nonparametric_ = false;
  initialized_ = false;
  firstRound_ = true;
  stepLength_ = 1.0;
  fullStep_ = true;
  momentEstimates_.clear();
  momentVariances_.clear();
  frequencyVariances_.clear();
  RefreshPriorRows();
  return 0;
}

int NonparametricStructure::GetConstraintCount(int g) const {
  if (!spec_->GetGroups()->IsMeanFixed(g)) return 1;
  return spec_->raschEstimates != 0 ? 2 : 3;
}

bool NonparametricStructure::IsActiveAnchor(int q, int g) const {
  const int n = GetConstraintCount(g);
  for (int k = 0; k < n; ++k) {
    if (GetAnchor(g, k) == q) return true;
  }
  return false;
}

int NonparametricStructure::CountDropped(int g) const {
  int n = 0;
  for (int q = 0; q < pointCount_; ++q) {
    if (IsDropped(q, g) && !IsActiveAnchor(q, g)) ++n;
  }
  return n;
}

int NonparametricStructure::GetParameterCount() const {
  int n = 0;
  for (const auto& points : freePoints_) n += static_cast<int>(points.size());
  return n;
}

int NonparametricStructure::CountFreeParametersOfGroups(int groups) const {
  int n = 0;
  for (int g = 0; g < groups && g < static_cast<int>(freePoints_.size()); ++g) {
    n += static_cast<int>(freePoints_[static_cast<std::size_t>(g)].size());
  }
  return n;
}

double NonparametricStructure::GetPriorWeight(int q, int g) const {
  if (!dropped_.empty() && dropped_[Cell(g, q)] != 0) return 0.0;
  return NormalMixtureStructure::GetPriorWeight(q, g);
}

// The anchors' coefficients: a unit of mass added at a free point x comes off the active
// anchors so that the constraints still hold, that is -ℓ_k(x) for the Lagrange basis
// polynomials ℓ_k through the anchors' values.
void NonparametricStructure::RefreshAnchors(int g) {
  const std::vector<double>& x = Points();
  const int n = GetConstraintCount(g);
  const double e = x[static_cast<std::size_t>(GetAnchor(g, 0))];
  const double d = x[static_cast<std::size_t>(GetAnchor(g, 1))];
  const double f = x[static_cast<std::size_t>(GetAnchor(g, 2))];
  std::vector<int>& free = freePoints_[static_cast<std::size_t>(g)];
  free.clear();
  const std::size_t base = static_cast<std::size_t>(g) * 3 * static_cast<std::size_t>(pointCount_);
  const auto at = [&](int k, int q) -> double& {
    return coefficients_[base + static_cast<std::size_t>(k) * static_cast<std::size_t>(pointCount_) + static_cast<std::size_t>(q)];
  };
  for (int q = 0; q < pointCount_; ++q) {
    for (int k = 0; k < 3; ++k) at(k, q) = 0.0;
    if (IsActiveAnchor(q, g)) continue;
    const double t = x[static_cast<std::size_t>(q)];
    switch (n) {
      case 1:
        at(0, q) = -1.0;
        break;
      case 2:
        at(0, q) = (d - t) / (e - d);
        at(1, q) = (t - e) / (e - d);
        break;
      default:
        at(0, q) = (t * (d + f - t) - d * f) / ((e - d) * (e - f));
        at(1, q) = (t * (e + f - t) - e * f) / ((d - e) * (d - f));
        at(2, q) = (t * (e + d - t) - d * e) / ((e - f) * (d - f));
        break;
    }
    if (!IsDropped(q, g)) free.push_back(q);
  }
}

void NonparametricStructure::SetAnchorMasses(int g) {
  const std::vector<double>& x = Points();
  double m = 0.0, v = 0.0;
  spec_->GetGroups()->GetMeanVariance(g, m, v);
  double s0 = 1.0, s1 = m, s2 = m * m + v;
  for (int q = 0; q < pointCount_; ++q) {
    if (IsActiveAnchor(q, g)) continue;
    const double w = densities_[Cell(g, q)], t = x[static_cast<std::size_t>(q)];
    s0 -= w;
    s1 -= w * t;
    s2 -= w * t * t;
  }
  const int a = GetAnchor(g, 0), b = GetAnchor(g, 1), c = GetAnchor(g, 2);
  const double e = x[static_cast<std::size_t>(a)], d = x[static_cast<std::size_t>(b)], f = x[static_cast<std::size_t>(c)];
  switch (GetConstraintCount(g)) {
    case 1:
      densities_[Cell(g, a)] = s0;
      break;
    case 2:
      densities_[Cell(g, a)] = (d * s0 - s1) / (d - e);
      densities_[Cell(g, b)] = (e * s0 - s1) / (e - d);
      break;
    default:
      // The masses at three points with the given sum, first and second moments.
      densities_[Cell(g, a)] = (s2 - (d + f) * s1 + d * f * s0) / ((e - d) * (e - f));
      densities_[Cell(g, b)] = (s2 - (e + f) * s1 + e * f * s0) / ((d - e) * (d - f));
      densities_[Cell(g, c)] = (s2 - (e + d) * s1 + e * d * s0) / ((f - e) * (f - d));
      break;
  }
}

void NonparametricStructure::SetFreeMass(int g, int l, double value) {
  densities_[Cell(g, GetFreePoints(g)[static_cast<std::size_t>(l)])] = value;
  SetAnchorMasses(g);
  RefreshPriorRows();
}

bool NonparametricStructure::DropPoint(int q, int g, bool drop) {
  if (drop) {
    const int n = GetConstraintCount(g);
    for (int k = 0; k < n; ++k) {
      if (GetAnchor(g, k) != q) continue;
      int best = -1;
      for (int p = 0; p < pointCount_; ++p) {
        if (p == q || IsDropped(p, g) || IsActiveAnchor(p, g)) continue;
        if (best < 0 || GetPriorWeight(p, g) > GetPriorWeight(best, g)) best = p;
      }
      // The constraints need their anchors: with no point to move to, this one stays.
      if (best < 0) return false;
      anchors_[static_cast<std::size_t>(3 * g + k)] = best;
    }
  }
  dropped_[Cell(g, q)] = drop ? 1 : 0;
  densities_[Cell(g, q)] = 0.0;
  RefreshAnchors(g);
  return true;
}

void NonparametricStructure::NormalizeMasses(int g) {
  double sum = 0.0;
  for (int q = 0; q < pointCount_; ++q) {
    if (!IsDropped(q, g)) sum += densities_[Cell(g, q)];
  }
  for (int q = 0; q < pointCount_; ++q) densities_[Cell(g, q)] = IsDropped(q, g) ? 0.0 : densities_[Cell(g, q)] / sum;
}

// ---------------------------------------------------------------- estimation

void NonparametricStructure::ComputePriorWeights() {
  if (100.0 * spec_->likelihoodCriterion > spec_->lastLikelihoodChange) nonparametric_ = true;
  const bool startValues = spec_->useStartValuesForPopulation != 0;
  if (!nonparametric_ && !startValues) {
    NormalMixtureStructure::ComputePriorWeights();
    return;
  }
  const int k = spec_->quadPointsPerGroup;
  const bool keep = spec_->setQuadPointsPerGroup != 0 && k > 2 && k < pointCount_;
  bool started = false;
  double W = 0.0;
  if (!initialized_) {
    if (startValues) {
      W = StartEStep();
      started = true;
      if (keep) {
        ConstrainedEm(W);
        KeepPoints(k);
      }
    } else {
      for (int g = 0; g < groupCount_; ++g) {
        double sum = 0.0;
        for (int q = 0; q < pointCount_; ++q) sum += masses_[Cell(g, q)];
        for (int q = 0; q < pointCount_; ++q) densities_[Cell(g, q)] = masses_[Cell(g, q)] / sum;
      }
    }
    initialized_ = true;
  }
  TrimMasses(started);
  if (started) {
    if (keep) KeepPoints(k);
  } else {
    W = static_cast<double>(recordMarks_->Count());
    data_->StoreItemLikelihoods();
  }
  if (spec_->maxIterations >= 6) {
    ConstrainedEm(W);
  } else {
    // The gradient steps keep the constraints by the anchors' masses, which a start far
    // from the constraints would make negative: such a start is brought to them first by
    // the constrained EM steps, which keep every mass positive.
    if (!AnchorsFeasible()) ConstrainedEm(W);
    GradientAlgorithm();
  }
  TrimMasses(false);
  firstRound_ = false;
  RefreshPriorRows();
}

double NonparametricStructure::StartEStep() {
  data_->StoreItemLikelihoods();
  const int Q = pointCount_;
  std::vector<double> total;
  data_->SumOverChunks(static_cast<std::size_t>(groupCount_) * static_cast<std::size_t>(Q), total,
                       [&](std::size_t first, std::size_t last, double* slot) {
                         for (std::size_t i = first; i < last; ++i) {
                           const int g = groups_[i];
                           if (g < 0) continue;
                           double* v = data_->GetPosterior(i);
                           double S = 0.0;
                           for (int q = 0; q < Q; ++q) S += v[q];
                           double* sums = slot + Cell(g, 0);
                           for (int q = 0; q < Q; ++q) {
                             v[q] /= S;
                             sums[q] += v[q];
                           }
                         }
                       });
  masses_ = total;
  return static_cast<double>(recordMarks_->Count());
}

void NonparametricStructure::TrimMasses(bool copy) {
  for (int g = 0; g < groupCount_; ++g) {
    if (copy) {
      for (int q = 0; q < pointCount_; ++q) densities_[Cell(g, q)] = masses_[Cell(g, q)];
    }
    double T = 0.0;
    for (int q = 0; q < pointCount_; ++q) T += densities_[Cell(g, q)];
    const double n = cellTally_->CellFrequency(g);
    for (int q = 0; q < pointCount_; ++q) {
      if (IsDropped(q, g)) {
        densities_[Cell(g, q)] = 0.0;
      } else if (densities_[Cell(g, q)] / T < 0.1 / n) {
        DropPoint(q, g, true);
      }
    }
    NormalizeMasses(g);
  }
}

void NonparametricStructure::KeepPoints(int k) {
  for (int g = 0; g < groupCount_; ++g) {
    const int drops = pointCount_ - k - CountDropped(g);
    for (int n = 0; n < drops; ++n) {
      int smallest = -1;
      double bound = 1.1;
      for (int q = 0; q < pointCount_; ++q) {
        if (IsDropped(q, g)) continue;
        if (densities_[Cell(g, q)] <= bound) {
          bound = densities_[Cell(g, q)];
          smallest = q;
        }
      }
      if (smallest < 0 || !DropPoint(smallest, g, true)) break;
    }
    NormalizeMasses(g);
  }
}

bool NonparametricStructure::AnchorsFeasible() {
  const std::vector<double> saved = densities_;
  bool feasible = true;
  for (int g = 0; g < groupCount_ && feasible; ++g) {
    SetAnchorMasses(g);
    for (int q = 0; q < pointCount_; ++q) feasible = feasible && densities_[Cell(g, q)] >= 0.0;
  }
  densities_ = saved;
  return feasible;
}

void NonparametricStructure::ConstrainedEm(double W) {
  const double criterion = spec_->likelihoodCriterion;
  int K = 100;
  if (2.0 * criterion > spec_->lastLikelihoodChange) K = 1000;
  if (spec_->useStartValuesForPopulation != 0 && firstRound_) K *= 10;
  const double epsilon = criterion / W;
  if (epsilon >= 9999.9) return;
  const std::vector<double>& x = Points();
  const int G = groupCount_, Q = pointCount_;
  const auto slotSize = static_cast<std::size_t>(G) * static_cast<std::size_t>(Q + 3);
  const bool rasch = spec_->raschEstimates != 0;
  PopulationGroups& groups = *spec_->GetGroups();
  struct GroupTerms {
    double m, v, mu2, M3, D;
  };
  std::vector<GroupTerms> terms(static_cast<std::size_t>(G));
  for (int iteration = 0; iteration < K; ++iteration) {
    RefreshPriorRows();
    for (int g = 0; g < G; ++g) {
      GroupTerms& t = terms[static_cast<std::size_t>(g)];
      groups.GetMeanVariance(g, t.m, t.v);
      t.mu2 = t.m * t.m + t.v;
      const double b = t.m * t.m + t.mu2;
      double M3 = 0.0, M4 = 0.0;
      for (int q = 0; q < Q; ++q) {
        const double w = priorRows_[Cell(g, q)], s = x[static_cast<std::size_t>(q)];
        M3 += w * s * s * s;
        M4 += w * s * s * s * s;
      }
      t.M3 = M3;
      t.D = b * b * b - 2.0 * b * M3 * t.m + M3 * M3 - M4 * t.mu2;
    }
    std::vector<double> total;
    data_->SumOverChunks(slotSize, total, [&](std::size_t first, std::size_t last, double* slot) {
      for (std::size_t i = first; i < last; ++i) {
        const int g = groups_[i];
        if (g < 0) continue;
        const GroupTerms& t = terms[static_cast<std::size_t>(g)];
        const double omega = data_->GetWeight(i);
        const double* v = data_->GetPosterior(i);
        const double* w = priorRows_.data() + Cell(g, 0);
        double S = 0.0, S1 = 0.0, S2 = 0.0;
        for (int q = 0; q < Q; ++q) {
          const double J = w[q] * v[q], s = x[static_cast<std::size_t>(q)];
          S += J;
          S1 += J * s;
          S2 += J * s * s;
        }
        const double E1 = S1 / S, E2 = S2 / S;
        double* sums = slot + static_cast<std::size_t>(g) * static_cast<std::size_t>(Q + 3);
        for (int q = 0; q < Q; ++q) sums[q] += omega * v[q] / S;
        sums[Q] += omega;
        sums[Q + 1] += omega * (E1 - t.m);
        const double m = t.m, mu2 = t.mu2;
        sums[Q + 2] += omega * (t.M3 * E1 - (m * m * m + m * mu2) * E1 - mu2 * E2 + m * m * m * m + 2.0 * m * m * mu2 +
                                mu2 * mu2 - m * t.M3);
      }
    });
    double change = 0.0;
    for (int g = 0; g < G; ++g) {
      const GroupTerms& t = terms[static_cast<std::size_t>(g)];
      const double* sums = total.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(Q + 3);
      const double N = sums[Q], B = sums[Q + 1], C = sums[Q + 2];
      const bool meanFixed = groups.IsMeanFixed(g);
      const double l2 = meanFixed && !rasch ? C / t.D : 0.0;
      const double l1 = meanFixed ? (B + l2 * (t.m * (t.m + t.mu2) - t.M3)) / t.mu2 : 0.0;
      const double l0 = N - (t.m * l1 + t.mu2 * l2);
      for (int q = 0; q < Q; ++q) {
        if (IsDropped(q, g)) continue;
        const double s = x[static_cast<std::size_t>(q)];
        double ratio = sums[q] / (l0 + l1 * s + l2 * s * s);
        if (!(ratio > 0.0)) ratio = 0.0;
        const double updated = priorRows_[Cell(g, q)] * ratio;
        const double old = densities_[Cell(g, q)];
        change = std::max(change, std::fabs(updated - old));
        masses_[Cell(g, q)] = old > 0.0 ? masses_[Cell(g, q)] * (updated / old) : 0.0;
        densities_[Cell(g, q)] = updated;
      }
    }
    MaximizeGroups();
    if (change <= epsilon) break;
  }
  RefreshPriorRows();
}

void NonparametricStructure::FreeMassScore(const double* joint, std::size_t i, std::vector<double>& s) const {
  const int g = groups_[i];
  const std::vector<int>& free = freePoints_[static_cast<std::size_t>(g)];
  const int n = GetConstraintCount(g);
  s.assign(free.size(), 0.0);
  for (std::size_t l = 0; l < free.size(); ++l) {
    const int q = free[l];
    double value = joint[q] / GetPriorWeight(q, g);
    for (int k = 0; k < n; ++k) {
      const int a = GetAnchor(g, k);
      value += joint[a] * GetAnchorCoefficient(g, k, q) / GetPriorWeight(a, g);
    }
    s[l] = value;
  }
}

void NonparametricStructure::GradientAlgorithm() {
  const int G = groupCount_, Q = pointCount_;
  const double criterion = spec_->likelihoodCriterion;
  double previous = 0.0;
  for (int iteration = 0; iteration < kGradientIterations; ++iteration) {
    RefreshPriorRows();
    // Per group: the score sum, the product sum and the weight sum; then the log likelihood.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(G));
    std::size_t size = 0;
    for (int g = 0; g < G; ++g) {
      offsets[static_cast<std::size_t>(g)] = size;
      const std::size_t k = freePoints_[static_cast<std::size_t>(g)].size();
      size += k + k * k + 1;
    }
    std::vector<double> total;
    data_->SumOverChunks(size + 1, total, [&](std::size_t first, std::size_t last, double* slot) {
      std::vector<double> joint(static_cast<std::size_t>(Q)), s;
      for (std::size_t i = first; i < last; ++i) {
        const int g = groups_[i];
        if (g < 0) continue;
        const double omega = data_->GetWeight(i);
        const double* v = data_->GetPosterior(i);
        double S = 0.0;
        for (int q = 0; q < Q; ++q) S += joint[static_cast<std::size_t>(q)] = v[q] * priorRows_[Cell(g, q)];
        slot[size] += omega * std::log(S);
        FreeMassScore(joint.data(), i, s);
        const std::size_t k = s.size();
        double* sums = slot + offsets[static_cast<std::size_t>(g)];
        for (std::size_t a = 0; a < k; ++a) {
          s[a] /= S;
          sums[a] += omega * s[a];
        }
        for (std::size_t a = 0; a < k; ++a) {
          for (std::size_t b = 0; b < k; ++b) sums[k + a * k + b] += omega * s[a] * s[b];
        }
        sums[k + k * k] += omega;
      }
    });
    const double logLikelihood = total[size];
    fullStep_ = true;
    double change = 0.0;
    for (int g = 0; g < G; ++g) {
      const std::vector<int>& free = freePoints_[static_cast<std::size_t>(g)];
      const std::size_t k = free.size();
      const double* score = total.data() + offsets[static_cast<std::size_t>(g)];
      const double* product = score + k;
      double gg = 0.0, gHg = 0.0;
      for (std::size_t a = 0; a < k; ++a) {
        gg += score[a] * score[a];
        for (std::size_t b = 0; b < k; ++b) gHg += score[a] * product[a * k + b] * score[b];
      }
      const double scale = gHg > 0.0 ? gg / gHg : 0.0;
      double lambda = stepLength_;
      // The step is halved while it would make a mass negative: a free mass, or an
      // anchor's mass, which the constraints move with the free masses (by up to the
      // size of their Lagrange coefficients, large for points far from the anchors).
      const std::vector<double> start(densities_.begin() + static_cast<std::ptrdiff_t>(Cell(g, 0)),
                                      densities_.begin() + static_cast<std::ptrdiff_t>(Cell(g, Q)));
      for (int halving = 0;; ++halving) {
        for (std::size_t a = 0; a < k; ++a) {
          densities_[Cell(g, free[a])] = start[static_cast<std::size_t>(free[a])] + lambda * score[a] * scale;
        }
        SetAnchorMasses(g);
        bool negative = false;
        for (int q = 0; q < Q; ++q) negative = negative || densities_[Cell(g, q)] < 0.0;
        if (!negative) break;
        if (halving == kLargestHalvings) {
          std::copy(start.begin(), start.end(), densities_.begin() + static_cast<std::ptrdiff_t>(Cell(g, 0)));
          lambda = 0.0;
          break;
        }
        lambda *= 0.5;
      }
      for (std::size_t a = 0; a < k; ++a) change = std::max(change, lambda * score[a] * scale);
    }
    if (stepLength_ < 1.0) fullStep_ = false;
    stepLength_ = iteration == 0 || logLikelihood > previous ? 1.0 : stepLength_ * 0.5;
    previous = logLikelihood;
    const double threshold = 2.0 / static_cast<double>(cellTally_->TotalFrequency());
    for (int g = 0; g < G; ++g) {
      for (int q = 0; q < Q; ++q) {
        if (!IsDropped(q, g) && densities_[Cell(g, q)] < threshold) DropPoint(q, g, true);
      }
      NormalizeMasses(g);
      SetAnchorMasses(g);
    }
    masses_ = densities_;
    MaximizeGroups();
    if (0.0 <= change && change <= criterion && fullStep_) break;
  }
  RefreshPriorRows();
}

}  // namespace qv
