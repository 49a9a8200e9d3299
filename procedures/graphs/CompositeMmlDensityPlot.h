#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "procedures/graphs/CSectionDensityPlot.h"

namespace qv {

class CompositePosteriorModel;

namespace composite_density_texts {
inline constexpr std::int16_t kTypeCode = 32;
inline constexpr std::string_view kLongName = "Section Density Plot (Composite MML)";
inline constexpr std::string_view kShortName = "SectDens (Comp. MML)";
// The run cannot go on without the posteriors: it fails rather than draw from nothing.
inline constexpr std::string_view kNoPosteriors =
    "The composite posteriors could not be written into the dataset, so there is nothing to plot";
}  // namespace composite_density_texts

// The section density plot of a composite of subtests: a group's density at a grid point
// is the weighted average of its records' normal composite posteriors N(m, s^2) there,
// each normalised over the grid. The inner composite posterior model writes every valid
// record's posterior mean and variance into temporary variables, which the plot reads
// and then drops. The grid is the first quadrature record's range with the plot's number
// of points; the values are reported on the composite's scale.
class CompositeMmlDensityPlot : public CSectionDensityPlot {
 public:
  CompositeMmlDensityPlot(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status = nullptr);
  ~CompositeMmlDensityPlot() override;

  double GetPointValue(int i) const override { return GetGridValue(i) * scale_ + location_; }
  CompositePosteriorModel* GetPosteriorModel();

  // Fills the density table from the posterior mean and variance variables (dataset
  // indexes) of the valid records. 0.
  std::int16_t AccumulatePosteriors(int meanVariable, int varianceVariable);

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
