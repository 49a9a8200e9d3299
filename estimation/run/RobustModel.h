#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "estimation/run/DesignRecords.h"
#include "estimation/run/StatModel.h"

namespace qv {

class Table;

// Texts the robust procedure base shows or writes, kept byte for byte.
namespace robust_messages {
inline constexpr std::string_view kCalculatingEstimates = "Calculating Estimates";
// printf form: stratum count (int), PSU count (int), average cluster size (double).
inline constexpr char kDesignSummary[] = "Number of Strata: %d\nNumber of PSUs: %d\nAverage Cluster Size: %12.2f";
}  // namespace robust_messages

// The base of the design-based procedures that need no iterative estimation
// (descriptive statistics, frequencies, percentiles): one pass adds up the weighted
// totals θ = Σ w_i x_i of a record vector and files each record's w_i x_i under its
// stratum and PSU, so that the Taylor-series variance of the totals is the meat of the
// stratum set. Procedures turn totals and variance into means, proportions and ratios.
//
// The record vector x is 1.0 first when the model has a constant, then the value of
// each model variable in list order; a procedure that wants another vector replaces
// ReadRecord (and sizes X() in its InitEstimation). The pass reads the run's gathered
// records, whose design codes the base makes the current record's.
class RobustModel : public StatModel {
 public:
  RobustModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~RobustModel() override;

  std::int16_t Run() override;
  void ShowInitialStatus() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  // V := the meat of the stratum set (the variance of the totals, no sandwich); the
  // design degrees of freedom and the PSU total from the same set.
  std::int16_t RobustVariance() override;
  // The estimates are final after the one pass: the run then reports IsConverged().
  std::int16_t BeginIteration() override;
  std::int16_t OptimizationStep() override { return 0; }
  std::int16_t Hessian(Matrix&, const Matrix&) override { return 0; }
  void SetStartValues() override {}
  std::int16_t Gradient(Matrix&) override { return 0; }
  // Also makes the stratum set ready for the pass.
  std::int16_t InitEstimation() override;
  // The one pass of a robust procedure (a grouped run drives its groups through it):
  // BeginIteration, then ReadRecord and Accumulate for every gathered record.
  std::int16_t RunIterationPass() override;
  void FreeEstimation() override;
  std::int16_t ReadRecord() override;
  // Adds the current record: s = w x; θ += s; s filed under the record's stratum and
  // PSU. The likelihood is 0.0: a robust pass has none.
  std::int16_t Likelihood(double& likelihood) override { return Accumulate(likelihood); }
  std::int16_t Accumulate(double& likelihood);
  // Called instead of the variance when the specification says to skip it.
  virtual void SkipVariance() {}

  // Row kind 2 with the design summary: strata, PSUs and average cluster size.
  void WriteDesignSummary(Table& table, int row);
  // The same row from counts a procedure keeps itself (an empty pass, psus 0, has an
  // average of 0).
  static void WriteDesignSummary(Table& table, int row, long long strata, long long psus, std::int64_t records);

  const CStrataSet& GetStrataSet() const { return strata_; }
  // The records of the last pass.
  std::int64_t GetPassRecords() const { return passRecords_; }

 protected:
  // The current record's vector.
  std::vector<double>& X() { return x_; }

 private:
  std::int16_t Pass();

  CStrataSet strata_;
  std::vector<double> x_;
  std::vector<double> s_;
  std::int64_t passRecords_ = 0;
};

}  // namespace qv
