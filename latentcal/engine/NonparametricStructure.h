#pragma once

#include <vector>

#include "latentcal/engine/NormalMixtureStructure.h"
#include "numerics/Matrix.h"

namespace qv {

// Free masses on the quadrature points per group in place of a normal density: the
// groups, the person E-step and the group M-step of the normal mixture, whose normal
// densities stay until the calibration is close to convergence (the log likelihood
// rising by less than 100 times the criterion), and then masses re-estimated in every EM
// iteration, by an EM algorithm under the group's constraints or (with an iteration limit
// of 5 or less) by a gradient algorithm.
//
// A group's masses sum to 1; with its mean fixed they also keep the mean, and without
// the Rasch flag the second moment m² + v. The masses of one to three anchor points
// follow from the constraints; the masses of the other points that are not dropped are
// the group's free parameters, in point order. Points whose mass falls too low are
// dropped for the rest of the run; a dropped anchor moves to the heaviest free point.
//
// After a run with standard errors (methods 2 to 4) the variances of every group's
// masses, raw moments and mean differences follow by the delta method.
class NonparametricStructure : public NormalMixtureStructure {
 public:
  NonparametricStructure(IRTTestSpec* spec, const BitVector* recordMarks, CalibrationData* data);
  ~NonparametricStructure() override;

  int Initialize() override;
  int EndRun(IRTModelEstimator* engine) override;

  int GetParameterCount() const override;
  int CountFreeParametersOfGroups(int groups) const override;
  void ComputePriorWeights() override;
  double GetPriorWeight(int q, int g) const override;

  int AddRecordScore(const double* joint, double* score, int offset, std::size_t i) override;
  int AddRecordPointScores(const double* joint, Matrix& scores, int offset, std::size_t i) override;
  int AddRecordHessian(const double* joint, double likelihood, PopulationHessian& H, std::size_t i,
                       const ItemDerivatives* items) override;
  void GetMarginalDistribution(Matrix& out) override;

  int WriteReport(Table& table, int row, const Matrix& variance, int index) override;
  int DescribeOutput(Table& table, int row) override;
  void WriteEstimates(std::ostream& out) override;

  bool IsNonparametric() const { return nonparametric_; }
  // The group's constraint count: 1 with a free mean, else 2 with the Rasch flag and 3
  // without.
  int GetConstraintCount(int g) const;
  int GetAnchor(int g, int k) const { return anchors_[static_cast<std::size_t>(3 * g + k)]; }
  bool IsDropped(int q, int g) const { return dropped_[Cell(g, q)] != 0; }
  bool IsActiveAnchor(int q, int g) const;
  // Dropped points that are not active anchors.
  int CountDropped(int g) const;
  // The group's free points in order.
  const std::vector<int>& GetFreePoints(int g) const { return freePoints_[static_cast<std::size_t>(g)]; }
  // How the mass of active anchor k changes when free point q's mass grows by 1.
  double GetAnchorCoefficient(int g, int k, int q) const {
    return coefficients_[static_cast<std::size_t>(g) * 3 * static_cast<std::size_t>(pointCount_) +
                         static_cast<std::size_t>(k) * static_cast<std::size_t>(pointCount_) + static_cast<std::size_t>(q)];
  }
  // Sets the masses of the active anchors from the free masses and the constraints.
  void SetAnchorMasses(int g);
  // Sets free mass l of group g, the anchors' masses following.
  void SetFreeMass(int g, int l, double value);
  double GetFreeMass(int g, int l) const { return densities_[Cell(g, GetFreePoints(g)[static_cast<std::size_t>(l)])]; }
  // Drops (or restores) point q of group g; its mass becomes 0. A dropped active anchor
  // first moves to the free point of the largest prior weight; an anchor with no free
  // point left to move to stays, and the group keeps the points its constraints need.
  // Whether the point was dropped.
  bool DropPoint(int q, int g, bool drop);
  // The group's raw moments 1 .. M_g and their variances, after EndRun.
  const Matrix& GetMomentEstimates(int g) const { return momentEstimates_[static_cast<std::size_t>(g)]; }
  const Matrix& GetMomentVariances(int g) const { return momentVariances_[static_cast<std::size_t>(g)]; }
  const Matrix& GetFrequencyVariances(int g) const { return frequencyVariances_[static_cast<std::size_t>(g)]; }
  const Matrix& GetMeanDifferenceVariances() const { return meanDifferenceVariances_; }

 private:
  void RefreshAnchors(int g);
  // The record's score over its group's free masses (not divided by L).
  void FreeMassScore(const double* joint, std::size_t i, std::vector<double>& s) const;
  // The expected counts and W from the item likelihoods alone, each record counting 1.
  double StartEStep();
  void TrimMasses(bool copy);
  void KeepPoints(int k);
  void NormalizeMasses(int g);
  void ConstrainedEm(double W);
  // Whether every group's anchors would take non-negative masses from the constraints.
  bool AnchorsFeasible();
  void GradientAlgorithm();
  // The variances after a run; empty when there are none.
  bool HasVariances() const { return !momentVariances_.empty(); }

  bool nonparametric_ = false;
  bool initialized_ = false;
  bool firstRound_ = true;
  std::vector<int> anchors_;          // 3 per group
  std::vector<std::uint8_t> dropped_;  // group by group
  std::vector<double> coefficients_;   // group, constraint, point
  std::vector<std::vector<int>> freePoints_;
  double stepLength_ = 1.0;
  bool fullStep_ = true;
  std::vector<Matrix> momentEstimates_;
  std::vector<Matrix> momentVariances_;
  std::vector<Matrix> frequencyVariances_;
  Matrix meanDifferenceVariances_;
};

}  // namespace qv
