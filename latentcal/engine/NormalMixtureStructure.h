#pragma once

#include <memory>
#include <vector>

#include "data/database/Varcoder.h"
#include "latentcal/engine/PopulationStructure.h"

namespace qv {

// A normal distribution of the latent ability per group of records, the groups being
// the combinations of the population variables' values among the marked records (one
// group "All" without population variables). Each group's mean and variance come from
// the specification's population groups, which say whether each is fixed; by default
// the first group is fixed at mean 0 and variance 1.
//
// The prior of a group is the normal density at the points, normalised over them. The
// group M-step sets a free mean to the mean of the group's expected counts over the
// points and a free variance to their variance about the (new or fixed) mean.
//
// The structure's free parameters are ordered mean 0, variance 0, mean 1, ... over the
// groups, fixed ones left out; each group's free parameters are placed by their own
// positions in that order, whichever of the two is free.
class NormalMixtureStructure : public PopulationStructure {
 public:
  static constexpr double kSmallestWeight = 1e-20;

  NormalMixtureStructure(IRTTestSpec* spec, const BitVector* recordMarks, CalibrationData* data);
  ~NormalMixtureStructure() override;

  int Initialize() override;
  void SetQuadratureWeights(const double* weights) override;
  int Maximize(double* logLikelihood) override;
  const double* PriorRow(std::size_t i, double* scratch) const override;

  int GetParameterCount() const override { return freeParameterCount_; }
  int GetFreeParameterCount() const override { return freeParameterCount_; }
  int GetModelParameterCount() const override { return 2 * groupCount_; }
  double GetParameterValue(int i) const override;

  double GetPriorDensity(std::size_t i, int q) const override;
  int AddRecordScore(const double* joint, double* score, int offset, std::size_t i) override;
  int AddRecordPointScores(const double* joint, Matrix& scores, int offset, std::size_t i) override;
  int AddRecordHessian(const double* joint, double likelihood, PopulationHessian& H, std::size_t i,
                       const ItemDerivatives* items) override;
  void GetMarginalDistribution(Matrix& out) override;

  int WriteReport(Table& table, int row, const Matrix& variance, int index) override;
  int DescribeOutput(Table& table, int row) override;
  void WriteEstimates(std::ostream& out) override;

  // The free parameters of the groups before group n (here: of all groups).
  virtual int CountFreeParametersOfGroups(int groups) const;
  // The prior weights of every group from the current means and variances.
  virtual void ComputePriorWeights();
  // The prior weight of point q in group g, at least kSmallestWeight.
  virtual double GetPriorWeight(int q, int g) const;

  int GetGroupCount() const { return groupCount_; }
  // The group of gathered record i.
  int GetGroupOfRecord(std::size_t i) const { return groups_[i]; }
  double GetMaxChange() const { return maxChange_; }
  // The weight of point q in group g, as computed (without the floor).
  double GetDensity(int q, int g) const { return densities_[Cell(g, q)]; }
  // The expected (posterior) weighted count of group g at point q.
  double GetMass(int q, int g) const { return masses_[Cell(g, q)]; }
  const Varcoder& GetCellTally() const { return *cellTally_; }
  // The places of group g's mean and variance among the free parameters; -1 when fixed.
  int GetMeanPosition(int g) const { return meanPositions_[static_cast<std::size_t>(g)]; }
  int GetVariancePosition(int g) const { return variancePositions_[static_cast<std::size_t>(g)]; }
  // The mean and variance of group g's discrete prior over the points.
  void GetGroupMoments(int g, double& mean, double& variance) const;

 protected:
  std::size_t Cell(int g, int q) const {
    return static_cast<std::size_t>(g) * static_cast<std::size_t>(pointCount_) + static_cast<std::size_t>(q);
  }
  const std::vector<double>& Points() const;
  // Rebuilds the table of prior rows the E-step reads from `densities_`.
  virtual void RefreshPriorRows();
  // The group M-step: new free means and variances from the expected counts.
  void MaximizeGroups();
  // The group header and one row per group with its key and weighted count; returns the
  // first row after the header (the caller fills the estimate cells of each group row
  // from column `firstEstimateColumn`).
  int WriteGroupRows(Table& table, int row, std::string_view title, std::string_view note,
                     std::initializer_list<std::string_view> headings, int& firstEstimateColumn);

  int pointCount_ = 0;
  int groupCount_ = 0;
  double maxChange_ = -999999.99;
  std::vector<double> densities_;  // group by group, Q points each
  std::vector<double> priorRows_;  // densities_ with the floor, as the E-step reads them
  std::vector<double> masses_;
  std::unique_ptr<Varcoder> cellTally_;
  std::vector<double> previousMeans_;
  std::vector<double> previousVariances_;
  int freeParameterCount_ = 0;
  std::vector<int> groups_;
  std::vector<int> meanPositions_;
  std::vector<int> variancePositions_;
};

}  // namespace qv
