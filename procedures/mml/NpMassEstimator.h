#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "numerics/Matrix.h"

namespace qv {

// The discrete ability distributions of the nonparametric MML means: for every group a
// set of masses on the Q quadrature points, estimated by maximum likelihood from each
// record's point likelihoods o_j.
//
// A group's masses sum to 1 over its points that are not excluded. One of those points,
// the reference r, carries 1 minus the others' sum; the rest are the free parameters.
// Per record, with L = Σ_j π_j o_j, the score of free point k is (o_k - o_r) / L. A pass
// sums, group by group, w ln L, the scores g = Σ w s and the score-product matrix
// H = Σ w s s'; H is filled a block of records at a time as a rank-k update (the
// weighted score block times the score block, a tile of H held in registers while the
// block's records go by), not record by record.
//
// Groups keep their records contiguous (point likelihoods row by row, in record order),
// so a pass reads memory in order; the sums do not depend on anything but that order.
class NpMassEstimator {
 public:
  // Records whose scores go into one rank-k update.
  static constexpr int kBlockRecords = 64;

  struct Group {
    // Records: rows x Q point likelihoods, weights, and where each row came from.
    std::int64_t rows = 0;
    std::vector<double> points;
    std::vector<double> weights;
    std::vector<std::int64_t> source;
    // The distribution.
    std::vector<double> masses;
    std::vector<std::uint8_t> excluded;
    int reference = 0;
    std::vector<int> free;  // the free points, in point order
    // The sums of the last pass over the free points.
    double logLikelihood = 0.0;
    Matrix score;    // b x 1
    Matrix product;  // b x b, both triangles
  };

  explicit NpMassEstimator(int points) : points_(points) {}

  int PointCount() const { return points_; }
  int GroupCount() const { return static_cast<int>(groups_.size()); }
  Group& GetGroup(int a) { return groups_[static_cast<std::size_t>(a)]; }
  const Group& GetGroup(int a) const { return groups_[static_cast<std::size_t>(a)]; }
  // Adds an empty group and returns its index.
  int AddGroup();
  // Appends one record (Q point likelihoods) to group a.
  void AddRecord(int a, const double* points, double weight, std::int64_t source);

  // Starting masses: each record adds w o_j / Σ_k o_k at point j; the group's masses are
  // φ(x_j) times those sums, normalised. A group whose sums are all 0 starts uniform.
  void StartMasses(const std::vector<double>& grid);
  // The reference of every group becomes its non-excluded point of largest mass (the
  // first on ties), its mass 1 minus the others'; the free lists and sums are sized.
  void ChooseReferences();
  // One pass over every group's records: the sums above. Returns Σ w ln L over all
  // groups; false in `ok` when a record's L is not positive and finite.
  double Pass(bool& ok);
  // The same for one group.
  double PassGroup(Group& group, bool& ok) const;
  // The update of a group from its sums along `direction` (b x 1): the step factor
  // starts at 1 and is halved while a candidate free mass would be negative (calling
  // `retry` each time). Returns the factor used.
  double Update(Group& group, const Matrix& direction, const std::function<void()>& retry) const;
  // Excludes every non-excluded point below the minimum mass (calling `excluded` with its
  // index) and renormalises the rest.
  void Exclude(Group& group, double minimumMass, const std::function<void(int)>& excluded) const;

 private:
  int points_;
  std::vector<Group> groups_;
};

}  // namespace qv
