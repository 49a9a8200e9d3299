// The variance matrix of a calibration's free parameters, by the five standard-error
// methods.
//
// Every method rests on each record's log marginal likelihood ln L_r, L_r = Σ_q J_rq,
// J_rq = prior_rq × Π_j P_j(x_rj | θ_q): its score s_r and its matrix of second
// derivatives H_r. For the items, with u_jq = ∂P_jq/∂β ÷ P_jq, D_jq = ∂²P_jq/∂β² ÷ P_jq
// and the posterior π_rq = J_rq / L_r,
//
//   s_r(j)      = Σ_q π_rq u_jq
//   H_r(j, j)   = Σ_q π_rq D_jq - s_r(j) s_r(j)'
//   H_r(j, m)   = Σ_q π_rq u_jq u_mq' - s_r(j) s_r(m)'      (two items with responses)
//
// The information Σ_r w_r H_r is formed from sums over the records: Σ w s s' (which the
// score-product methods need anyway), the posterior counts of each item's response codes
// at each point, and, for the cross blocks, the posterior counts of each pair of codes of
// each pair of items, so that a record costs the number of its item pairs times the
// points rather than the square of the item parameters times the points. When the pair
// counts of a large test would not fit, each record's products are added directly.
// The population structure adds its own rows record by record.
#include <algorithm>
#include <cmath>

#include <map>

#include "estimation/run/DesignRecords.h"
#include "estimation/run/DesignVariance.h"
#include "latentcal/engine/EngineMessages.h"
#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/PopulationStructure.h"
#include "latentcal/model/IRTTestSpec.h"
#include "numerics/Exceptions.h"
#include "platform/ParallelChunks.h"

namespace qv {

namespace msg = calibration_messages;

namespace {

// Where each sum lives in a chunk's slot.
struct ErrorLayout {
  int P = 0, PI = 0, Pp = 0, Q = 0, J = 0;
  bool scores = false, information = false, cross = false, pairs = false;
  std::size_t scoreProducts = 0;
  std::size_t codeCounts = 0;
  std::vector<std::size_t> codeOffsets;
  std::size_t pairCounts = 0;
  std::vector<std::size_t> pairOffsets;  // J x J, for j < m
  std::size_t direct = 0;
  std::size_t populationRows = 0;
  std::size_t size = 0;
};

// One stratum's records as PSUs of their own: their count, weight, total, mean and
// scatter (upper triangle) of the weighted scores z = w s.
struct StratumMoments {
  explicit StratumMoments(int p)
      : p(static_cast<std::size_t>(p)), total(this->p, 0.0), mean(this->p, 0.0), scatter(this->p * this->p, 0.0),
        z(this->p, 0.0) {}

  void Add(double w, const double* s) {
    count += 1.0;
    weight += w;
    for (std::size_t a = 0; a < p; ++a) {
      z[a] = w * s[a];
      total[a] += z[a];
    }
    // The scatter grows by (z - old mean)(z - new mean)'.
    for (std::size_t a = 0; a < p; ++a) {
      const double before = z[a] - mean[a];
      mean[a] += before / count;
      z[a] = before;
    }
    for (std::size_t a = 0; a < p; ++a) {
      double* row = scatter.data() + a * p;
      for (std::size_t b = a; b < p; ++b) row[b] += z[a] * (w * s[b] - mean[b]);
    }
  }

  // The moments of this and the other's records together.
  void Merge(const StratumMoments& other) {
    if (other.count == 0.0) return;
    const double n = count + other.count;
    const double factor = count * other.count / n;
    for (std::size_t a = 0; a < p; ++a) z[a] = other.mean[a] - mean[a];
    for (std::size_t a = 0; a < p; ++a) {
      double* row = scatter.data() + a * p;
      const double* from = other.scatter.data() + a * p;
      for (std::size_t b = a; b < p; ++b) row[b] += from[b] + factor * z[a] * z[b];
      mean[a] += z[a] * other.count / n;
      total[a] += other.total[a];
    }
    count = n;
    weight += other.weight;
  }

  std::size_t p;
  double count = 0.0;
  double weight = 0.0;
  std::vector<double> total, mean, scatter;
  std::vector<double> z;  // scratch
};

// One thread's scratch.
struct ErrorScratch {
  std::vector<double> joint, prior, weighted, score;
  PopulationHessian hessian;
};

}  // namespace

void IRTModelEstimator::PrepareRecordDerivatives() { derivatives_.Build(*spec_, data_.GetPointCount()); }

void IRTModelEstimator::RefreshItem(int j) {
  IRTItemSpec& item = *spec_->GetItems().At(j);
  item.RecomputeProbabilities();
  data_.RefreshItem(j, item);
}

void IRTModelEstimator::SetPairTableLimit(std::size_t doubles) { pairTableLimit_ = doubles; }

double IRTModelEstimator::RecordPosterior(std::size_t i, double* joint) const {
  const int Q = data_.GetPointCount();
  for (int q = 0; q < Q; ++q) joint[q] = population_->GetPriorDensity(i, q);
  data_.MultiplyItemLikelihood(i, joint);
  double L = 0.0;
  for (int q = 0; q < Q; ++q) L += joint[q];
  return L;
}

void IRTModelEstimator::RecordScore(std::size_t i, Matrix& s, const double* joint, double L) {
  const int PI = derivatives_.GetTotalFree();
  const int P = PI + population_->GetParameterCount();
  s.Resize(P, 1);
  s.SetAll(0.0);
  double* score = s.Data();
  const std::uint8_t* codes = data_.GetResponses(i);
  for (int j = 0; j < derivatives_.GetItemCount(); ++j) {
    if (codes[j] == CalibrationData::kNoResponse) continue;
    const int t = derivatives_.GetOffset(j), p = derivatives_.GetFreeCount(j);
    for (int q = 0; q < data_.GetPointCount(); ++q) {
      const double* u = derivatives_.Score(j, codes[j], q);
      for (int k = 0; k < p; ++k) score[t + k] += joint[q] * u[k];
    }
  }
  population_->AddRecordScore(joint, score, PI, i);
  for (int a = 0; a < P; ++a) score[a] /= L;
}

void IRTModelEstimator::RecordHessian(std::size_t i, Matrix& H, const double* joint, double L) {
  const int PI = derivatives_.GetTotalFree();
  const int Pp = population_->GetParameterCount();
  const int P = PI + Pp;
  const int Q = data_.GetPointCount();
  const int method = spec_->seMethod;
  const bool cross = method == kAnalyticErrors || method == kTaylorErrors;
  H.Resize(P, P);
  H.SetAll(0.0);
  Matrix s;
  RecordScore(i, s, joint, L);
  const std::uint8_t* codes = data_.GetResponses(i);
  const int J = derivatives_.GetItemCount();
  for (int j = 0; j < J; ++j) {
    if (codes[j] == CalibrationData::kNoResponse) continue;
    const int t = derivatives_.GetOffset(j), p = derivatives_.GetFreeCount(j);
    for (int q = 0; q < Q; ++q) {
      const double* D = derivatives_.Curvature(j, codes[j], q);
      for (int a = 0; a < p; ++a) {
        for (int b = 0; b < p; ++b) H.At(t + a, t + b) += joint[q] * D[a * p + b] / L;
      }
    }
    for (int m = cross ? j + 1 : J; m < J; ++m) {
      if (codes[m] == CalibrationData::kNoResponse) continue;
      const int tm = derivatives_.GetOffset(m), pm = derivatives_.GetFreeCount(m);
      for (int q = 0; q < Q; ++q) {
        const double* u = derivatives_.Score(j, codes[j], q);
        const double* v = derivatives_.Score(m, codes[m], q);
        for (int a = 0; a < p; ++a) {
          for (int b = 0; b < pm; ++b) H.At(t + a, tm + b) += joint[q] * u[a] * v[b] / L;
        }
      }
      for (int a = 0; a < p; ++a) {
        for (int b = 0; b < pm; ++b) {
          H.At(t + a, tm + b) -= s.At(t + a, 0) * s.At(tm + b, 0);
          H.At(tm + b, t + a) = H.At(t + a, tm + b);
        }
      }
    }
    for (int a = 0; a < p; ++a) {
      for (int b = 0; b < p; ++b) H.At(t + a, t + b) -= s.At(t + a, 0) * s.At(t + b, 0);
    }
  }
  if (Pp == 0) return;
  PopulationHessian rows;
  rows.Reset(PI, Pp, P);
  population_->AddRecordHessian(joint, L, rows, i, cross ? &derivatives_ : nullptr);
  for (int a = 0; a < Pp; ++a) {
    for (int b = 0; b < P; ++b) {
      H.At(PI + a, b) = rows.GetRows().At(a, b);
      H.At(b, PI + a) = rows.GetRows().At(a, b);
    }
  }
}

int IRTModelEstimator::ComputeStandardErrors() {
  const int method = spec_->seMethod;
  ErrorLayout lay;
  lay.Q = data_.GetPointCount();
  lay.J = spec_->GetItemCount();
  lay.Pp = population_->GetParameterCount();
  lay.P = spec_->CountFreeParameters(lay.Pp);
  PrepareRecordDerivatives();
  lay.PI = derivatives_.GetTotalFree();
  lay.scores = method == kScoreProductErrors || method == kTaylorErrors;
  lay.information = method != kScoreProductErrors;
  lay.cross = method == kAnalyticErrors || method == kTaylorErrors;
  const auto P = static_cast<std::size_t>(lay.P);
  const auto Q = static_cast<std::size_t>(lay.Q);
  lay.scoreProducts = 0;
  lay.size = P * P;
  if (lay.information) {
    lay.codeCounts = lay.size;
    lay.codeOffsets.resize(static_cast<std::size_t>(lay.J));
    for (int j = 0; j < lay.J; ++j) {
      lay.codeOffsets[static_cast<std::size_t>(j)] = lay.size;
      lay.size += static_cast<std::size_t>(data_.GetItemCodeCount(j)) * Q;
    }
    if (lay.cross) {
      std::size_t pairSize = 0;
      for (int j = 0; j < lay.J; ++j) {
        for (int m = j + 1; m < lay.J; ++m) {
          pairSize += static_cast<std::size_t>(data_.GetItemCodeCount(j) * data_.GetItemCodeCount(m)) * Q;
        }
      }
      lay.pairs = pairSize <= pairTableLimit_;
      if (lay.pairs) {
        lay.pairCounts = lay.size;
        lay.pairOffsets.assign(static_cast<std::size_t>(lay.J) * static_cast<std::size_t>(lay.J), 0);
        for (int j = 0; j < lay.J; ++j) {
          for (int m = j + 1; m < lay.J; ++m) {
            lay.pairOffsets[static_cast<std::size_t>(j * lay.J + m)] = lay.size;
            lay.size += static_cast<std::size_t>(data_.GetItemCodeCount(j) * data_.GetItemCodeCount(m)) * Q;
          }
        }
      } else {
        lay.direct = lay.size;
        lay.size += static_cast<std::size_t>(lay.PI) * static_cast<std::size_t>(lay.PI);
      }
    }
    lay.populationRows = lay.size;
    lay.size += static_cast<std::size_t>(lay.Pp) * P;
  }

  SetStatus(msg::kCalculatingErrors, 0);
  CStrataSet strata;
  strata.Init(lay.P, spec_->GetClusterVariable() >= 0);

  const auto chunkBody = [&](std::size_t first, std::size_t last, double* slot, double* weightedScores,
                             std::vector<StratumMoments>* strataMoments, const std::vector<int>& strataOf) {
    ErrorScratch x;
    x.joint.resize(Q);
    x.prior.resize(Q);
    x.weighted.resize(Q);
    x.score.resize(P);
    double* joint = x.joint.data();
    double* wp = x.weighted.data();
    double* s = x.score.data();
    const int J = lay.J;
    for (std::size_t i = first; i < last; ++i) {
      const double* prior = population_->PriorRow(i, x.prior.data());
      std::copy(prior, prior + lay.Q, joint);
      data_.MultiplyItemLikelihood(i, joint);
      double L = 0.0;
      for (int q = 0; q < lay.Q; ++q) L += joint[q];
      std::fill(s, s + lay.P, 0.0);
      const std::uint8_t* codes = data_.GetResponses(i);
      for (int j = 0; j < J; ++j) {
        if (codes[j] == CalibrationData::kNoResponse) continue;
        const int t = derivatives_.GetOffset(j), p = derivatives_.GetFreeCount(j);
        for (int q = 0; q < lay.Q; ++q) {
          const double* u = derivatives_.Score(j, codes[j], q);
          for (int k = 0; k < p; ++k) s[t + k] += joint[q] * u[k];
        }
      }
      population_->AddRecordScore(joint, s, lay.PI, i);
      for (int a = 0; a < lay.P; ++a) s[a] /= L;
      const double w = data_.GetWeight(i);
      for (int a = 0; a < lay.P; ++a) {
        const double ws = w * s[a];
        double* row = slot + lay.scoreProducts + static_cast<std::size_t>(a) * P;
        for (int b = a; b < lay.P; ++b) row[b] += ws * s[b];
      }
      if (weightedScores != nullptr) {
        double* z = weightedScores + (i - first) * P;
        for (int a = 0; a < lay.P; ++a) z[a] = w * s[a];
      }
      if (strataMoments != nullptr) (*strataMoments)[static_cast<std::size_t>(strataOf[i])].Add(w, s);
      if (!lay.information) continue;
      for (int q = 0; q < lay.Q; ++q) wp[q] = w * joint[q] / L;
      for (int j = 0; j < J; ++j) {
        const int c = codes[j];
        if (c == CalibrationData::kNoResponse) continue;
        double* to = slot + lay.codeOffsets[static_cast<std::size_t>(j)] + static_cast<std::size_t>(c) * Q;
        for (int q = 0; q < lay.Q; ++q) to[q] += wp[q];
        if (!lay.cross) continue;
        for (int m = j + 1; m < J; ++m) {
          const int d = codes[m];
          if (d == CalibrationData::kNoResponse) continue;
          if (lay.pairs) {
            double* pair = slot + lay.pairOffsets[static_cast<std::size_t>(j * J + m)] +
                           static_cast<std::size_t>(c * data_.GetItemCodeCount(m) + d) * Q;
            for (int q = 0; q < lay.Q; ++q) pair[q] += wp[q];
          } else {
            const int t = derivatives_.GetOffset(j), p = derivatives_.GetFreeCount(j);
            const int tm = derivatives_.GetOffset(m), pm = derivatives_.GetFreeCount(m);
            for (int q = 0; q < lay.Q; ++q) {
              const double* u = derivatives_.Score(j, c, q);
              const double* v = derivatives_.Score(m, d, q);
              for (int a = 0; a < p; ++a) {
                const double wu = wp[q] * u[a];
                double* row = slot + lay.direct + static_cast<std::size_t>(t + a) * static_cast<std::size_t>(lay.PI) +
                              static_cast<std::size_t>(tm);
                for (int b = 0; b < pm; ++b) row[b] += wu * v[b];
              }
            }
          }
        }
      }
      if (lay.Pp > 0) {
        x.hessian.Reset(lay.PI, lay.Pp, lay.P);
        population_->AddRecordHessian(joint, L, x.hessian, i, lay.cross ? &derivatives_ : nullptr);
        const double* rows = x.hessian.GetRows().Data();
        double* to = slot + lay.populationRows;
        for (std::size_t k = 0; k < static_cast<std::size_t>(lay.Pp) * P; ++k) to[k] += w * rows[k];
      }
    }
  };

  // Without clusters every record is a PSU of its own, and a stratum's share of the meat
  // is the scatter of its records' weighted scores: each chunk keeps each stratum's count,
  // mean and scatter (updated record by record), and the chunks' moments are merged in
  // chunk order. With clusters the records' weighted scores reach the stratum set, which
  // sums them by PSU, in record order.
  const bool recordPsus = lay.scores && spec_->GetClusterVariable() < 0;
  std::vector<int> stratumOf;
  std::vector<double> stratumCodes;
  if (recordPsus) {
    std::map<double, int> known;
    stratumOf.resize(data_.GetRecordCount());
    for (std::size_t i = 0; i < data_.GetRecordCount(); ++i) {
      const double code = data_.GetStratum(i) == 0.0 ? 0.0 : data_.GetStratum(i);
      const auto [at, added] = known.emplace(code, static_cast<int>(stratumCodes.size()));
      if (added) stratumCodes.push_back(code);
      stratumOf[i] = at->second;
    }
  }
  const std::size_t strataCount = stratumCodes.size();
  std::vector<StratumMoments> moments(strataCount, StratumMoments(lay.P));

  // The chunks run in waves; after each wave the chunk sums are added in chunk order and
  // the scores reach the stratum set or the strata's moments in record or chunk order, so
  // nothing depends on the thread count.
  std::vector<double> total(lay.size, 0.0);
  const std::size_t N = data_.GetRecordCount();
  const std::size_t chunks = data_.GetChunkCount();
  const std::size_t scoresPerChunk = lay.scores && !recordPsus ? CalibrationData::kRecordsPerChunk * P : 0;
  const std::size_t momentsPerChunk = strataCount * (P * P + 2 * P + 2);
  const std::size_t perChunk = lay.size + scoresPerChunk + momentsPerChunk;
  const std::size_t wave = std::clamp<std::size_t>(CalibrationData::kSlotBudget / std::max<std::size_t>(perChunk, 1), 1, 64);
  std::vector<double> slots, weighted;
  std::vector<std::vector<StratumMoments>> chunkMoments;
  for (std::size_t start = 0; start < chunks; start += wave) {
    const std::size_t count = std::min(wave, chunks - start);
    slots.assign(count * lay.size, 0.0);
    if (scoresPerChunk > 0) weighted.assign(count * scoresPerChunk, 0.0);
    if (recordPsus) chunkMoments.assign(count, std::vector<StratumMoments>(strataCount, StratumMoments(lay.P)));
    RunChunks(static_cast<std::int64_t>(count), data_.GetThreadCount(), [&](std::int64_t c) {
      const auto k = static_cast<std::size_t>(c);
      const std::size_t first = (start + k) * CalibrationData::kRecordsPerChunk;
      const std::size_t last = std::min(N, first + CalibrationData::kRecordsPerChunk);
      double* z = scoresPerChunk > 0 ? weighted.data() + k * scoresPerChunk : nullptr;
      std::vector<StratumMoments>* own = recordPsus ? &chunkMoments[k] : nullptr;
      chunkBody(first, last, slots.data() + k * lay.size, z, own, stratumOf);
    });
    for (std::size_t c = 0; c < count; ++c) {
      const double* slot = slots.data() + c * lay.size;
      for (std::size_t k = 0; k < lay.size; ++k) total[k] += slot[k];
      if (recordPsus) {
        for (std::size_t h = 0; h < strataCount; ++h) moments[h].Merge(chunkMoments[c][h]);
      }
      if (scoresPerChunk == 0) continue;
      const std::size_t first = (start + c) * CalibrationData::kRecordsPerChunk;
      const std::size_t last = std::min(N, first + CalibrationData::kRecordsPerChunk);
      for (std::size_t i = first; i < last; ++i) {
        strata.AddScore(data_.GetStratum(i), data_.GetPsu(i), data_.GetWeight(i),
                        weighted.data() + c * scoresPerChunk + (i - first) * P);
      }
    }
  }

  Matrix SP(lay.P, lay.P);
  for (int a = 0; a < lay.P; ++a) {
    for (int b = a; b < lay.P; ++b) {
      SP.At(a, b) = SP.At(b, a) = total[lay.scoreProducts + static_cast<std::size_t>(a) * P + static_cast<std::size_t>(b)];
    }
  }
  if (lay.scores) {
    scoreProduct_.Assign(SP);
    scoreProductKept_ = true;
  }
  SetStatus(msg::kAccumulatingScores, 0);
  Matrix meat;
  if (recordPsus) {
    std::vector<double> overall(P, 0.0);
    double overallWeight = 0.0;
    for (const StratumMoments& m : moments) {
      for (std::size_t a = 0; a < P; ++a) overall[a] += m.total[a];
      overallWeight += m.weight;
    }
    DesignVariance design;
    design.Begin(lay.P, overall.data(), overallWeight, this);
    Matrix scatter(lay.P, lay.P);
    for (std::size_t h = 0; h < strataCount; ++h) {
      const StratumMoments& m = moments[h];
      for (int a = 0; a < lay.P; ++a) {
        for (int b = a; b < lay.P; ++b) {
          scatter.At(a, b) = scatter.At(b, a) = m.scatter[static_cast<std::size_t>(a) * P + static_cast<std::size_t>(b)];
        }
      }
      design.AddStratumScatter(stratumCodes[h], static_cast<int>(m.count), scatter, m.total.data(), m.weight);
    }
    meat.Assign(design.GetMeat());
    variance_.Assign(meat);
  } else if (lay.scores) {
    strata.ComputeMeat(this);
    meat.Assign(strata.GetMeatMatrix());
    variance_.Assign(meat);
  }

  Matrix information(lay.P, lay.P);
  if (lay.information) {
    const int J = lay.J;
    for (int j = 0; j < J; ++j) {
      const int t = derivatives_.GetOffset(j), p = derivatives_.GetFreeCount(j);
      const int codes = data_.GetItemCodeCount(j);
      const double* counts = total.data() + lay.codeOffsets[static_cast<std::size_t>(j)];
      for (int c = 0; c < codes; ++c) {
        for (int q = 0; q < lay.Q; ++q) {
          const double n = counts[static_cast<std::size_t>(c) * Q + static_cast<std::size_t>(q)];
          if (n == 0.0) continue;
          const double* D = derivatives_.Curvature(j, c, q);
          for (int a = 0; a < p; ++a) {
            for (int b = 0; b < p; ++b) information.At(t + a, t + b) += n * D[a * p + b];
          }
        }
      }
      for (int a = 0; a < p; ++a) {
        for (int b = 0; b < p; ++b) information.At(t + a, t + b) -= SP.At(t + a, t + b);
      }
      if (!lay.cross) continue;
      for (int m = j + 1; m < J; ++m) {
        const int tm = derivatives_.GetOffset(m), pm = derivatives_.GetFreeCount(m);
        if (lay.pairs) {
          const int codesM = data_.GetItemCodeCount(m);
          const double* pair = total.data() + lay.pairOffsets[static_cast<std::size_t>(j * J + m)];
          for (int c = 0; c < codes; ++c) {
            for (int d = 0; d < codesM; ++d) {
              for (int q = 0; q < lay.Q; ++q) {
                const double n = pair[static_cast<std::size_t>(c * codesM + d) * Q + static_cast<std::size_t>(q)];
                if (n == 0.0) continue;
                const double* u = derivatives_.Score(j, c, q);
                const double* v = derivatives_.Score(m, d, q);
                for (int a = 0; a < p; ++a) {
                  for (int b = 0; b < pm; ++b) information.At(t + a, tm + b) += n * u[a] * v[b];
                }
              }
            }
          }
        } else {
          for (int a = 0; a < p; ++a) {
            for (int b = 0; b < pm; ++b) {
              information.At(t + a, tm + b) +=
                  total[lay.direct + static_cast<std::size_t>(t + a) * static_cast<std::size_t>(lay.PI) +
                        static_cast<std::size_t>(tm + b)];
            }
          }
        }
        for (int a = 0; a < p; ++a) {
          for (int b = 0; b < pm; ++b) {
            information.At(t + a, tm + b) -= SP.At(t + a, tm + b);
            information.At(tm + b, t + a) = information.At(t + a, tm + b);
          }
        }
      }
    }
    for (int a = 0; a < lay.Pp; ++a) {
      for (int b = 0; b < lay.P; ++b) {
        const double h = total[lay.populationRows + static_cast<std::size_t>(a) * P + static_cast<std::size_t>(b)];
        information.At(lay.PI + a, b) = h;
        information.At(b, lay.PI + a) = h;
      }
    }
    const IRTItemList& items = spec_->GetItems();
    for (int j = 0; j < J; ++j) items.At(j)->AddPriorInformation(information, derivatives_.GetOffset(j));
  }

  SetStatus(msg::kInverting, 0);
  information.MultiplyScalarInPlace(-1.0);
  Matrix& inverted = method == kScoreProductErrors ? meat : information;
  Matrix A;
  if (lay.P > 0) {
    try {
      A.Assign(inverted.Inverse(true));
      inversionSucceeded_ = true;
    } catch (const CExceptionMatrix&) {
      A.Assign(inverted.GeneralizedInverse());
      inversionSucceeded_ = false;
    }
  } else {
    inversionSucceeded_ = true;
  }
  if (method != kScoreProductErrors) {
    inverseInformation_.Assign(A);
    inverseInformationKept_ = true;
  }
  if (method == kTaylorErrors && lay.P > 0) {
    Matrix am;
    am.Assign(A.Transpose().Multiply(meat));
    variance_.Assign(am.Multiply(A));
  } else {
    variance_.Assign(A);
  }
  variance_.Resize(lay.P, lay.P);
  errorsComputed_ = true;
  return 0;
}

}  // namespace qv
