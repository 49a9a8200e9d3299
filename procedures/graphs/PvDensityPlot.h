#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "procedures/graphs/CSectionDensityPlot.h"

namespace qv {

class DescriptiveGraphicsModel;

namespace pv_density_texts {
inline constexpr std::int16_t kPvTypeCode = 30;
inline constexpr std::string_view kPvLongName = "Section Density Plot (PV)";
inline constexpr std::string_view kPvShortName = "SectDens (PV)";
inline constexpr std::int16_t kVariableTypeCode = 29;
inline constexpr std::string_view kVariableLongName = "Section Density Plot";
inline constexpr std::string_view kVariableShortName = "SectDens";
}  // namespace pv_density_texts

// The section density plot of a test represented by plausible values (the flag on) or of
// an ordinary continuous variable (off): a group's density at grid point i is the share
// of its weight whose values fall into bin i of n equal bins between the smallest and the
// largest value, each of a record's M plausible values counting 1/M of its weight.
class PvDensityPlot : public CSectionDensityPlot {
 public:
  PvDensityPlot(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status = nullptr);
  ~PvDensityPlot() override;

  // Stores the flag and writes the names that go with it; the type code follows when the
  // inner procedure is made.
  void SetPlausibleValues(bool on);
  bool IsPlausibleValues() const { return plausibleValues_; }
  double GetPointValue(int i) const override { return GetGridValue(i); }
  DescriptiveGraphicsModel* GetDescriptiveModel();
  int GetPlausibleValueCount() const { return plausibleValueCount_; }

  // The grid of values from minimum to maximum. When every value is the same (one
  // record, or all alike) the grid has no width to bin in or to draw along: it is widened
  // about the value as an axis is (WidenRange: a tenth of the value each way, or 1 about
  // 0).
  static void GridOfValues(double minimum, double maximum, double& gridMinimum, double& gridRange);
  // The bin of a value on a grid of n bins: whole part of (v - minimum) x n / range,
  // held to 0 .. n - 1.
  static int BinOf(double v, double minimum, double range, int n);

  std::string GetValueAxisTitle() override;

 protected:
  int GetClassificationCount() const override;
  int GetClassificationVariable(int c) const override;
  std::int16_t ComputeDensities() override;
  void CreateInnerModel() override;
  void TakeGroupTally() override;

 private:
  bool plausibleValues_ = true;
  int plausibleValueCount_ = 0;
  int classificationCount_ = 0;
};

}  // namespace qv
