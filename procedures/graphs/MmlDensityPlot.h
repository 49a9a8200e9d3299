#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "procedures/graphs/CSectionDensityPlot.h"

namespace qv {

class MmlTableSepVarModel;

namespace mml_density_texts {
inline constexpr std::int16_t kTypeCode = 31;
inline constexpr std::string_view kLongName = "Section Density Plot (MML)";
inline constexpr std::string_view kShortName = "SectDens (MML)";
}  // namespace mml_density_texts

// The section density plot of a subtest's latent ability: a group's density at a grid
// point is the average, weighted, of its records' posteriors there. The inner MML table
// with separate variances gives each group its normal prior N(mu_g, sigma_g^2); a
// record's posterior at point x(i) is that prior times the likelihood of its responses to
// the subtest's items, normalised over the grid. The grid is the first quadrature
// record's range with the plot's number of points; the values are reported on the
// subtest's scale.
class MmlDensityPlot : public CSectionDensityPlot {
 public:
  MmlDensityPlot(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status = nullptr);
  ~MmlDensityPlot() override;

  double GetPointValue(int i) const override { return GetGridValue(i) * scale_ + location_; }
  MmlTableSepVarModel* GetMmlModel();

  // Fills the density table from group means and variances of the ability (one per
  // cell of the group tally, in its order), reading the valid records' responses. 0, or
  // the failure of the run.
  std::int16_t AccumulatePosteriors(const Matrix& means, const Matrix& variances);

  std::string GetValueAxisTitle() override;

 protected:
  void PrepareGrid() override;
  int GetClassificationCount() const override;
  int GetClassificationVariable(int c) const override;
  std::int16_t ComputeDensities() override;
  void CreateInnerModel() override;
  void TakeGroupTally() override;

 private:
  double scale_ = 1.0;
  double location_ = 0.0;
};

}  // namespace qv
