#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "estimation/run/StatModel.h"

namespace qv {

class Varcoder;

// Names and texts of the descriptive graphics model, kept byte for byte.
namespace descriptive_graphics_texts {
inline constexpr std::int16_t kTypeCode = 28;
inline constexpr std::string_view kLongName = "Descriptive Graphics";
inline constexpr std::string_view kShortName = "Descr Gr.";
inline constexpr std::string_view kPvLongName = "Section Density Plot (PV)";
inline constexpr std::string_view kPvShortName = "Sect. Dens. (PV)";
inline constexpr std::string_view kVariableLongName = "Section Density Plot";
inline constexpr std::string_view kVariableShortName = "Sect. Dens.";
// A run whose selection leaves no record has no values to plot.
inline constexpr std::string_view kNoValidObservations = "There are no valid observations!";
// Launch words of the parameter sheet: the classification variables (shown, several);
// the plotted variables as plausible values (shown, several, at least two) or as one
// ordinary variable (shown, one required); the design lists (shown).
inline constexpr std::uint32_t kIndependentWord = 13;
inline constexpr std::uint32_t kPlausibleValuesWord = 269;
inline constexpr std::uint32_t kVariableWord = 139;
inline constexpr std::uint32_t kDesignWord = 1;
}  // namespace descriptive_graphics_texts

// The inner procedure of the section density plot of plausible values or of an ordinary
// continuous variable. It estimates nothing: its run marks the valid records, tallies the
// groups of the classification variables with their weights, and finds the smallest and
// largest plotted value, which give the plot its grid. It is a statistical procedure so
// that it shares the parameter sheet, the record marking and the record gathering of the
// others; its estimation slots do nothing.
//
// The listed variables are the M plotted variables (the dependents: the plausible values,
// or the one ordinary variable), then the K classification variables. After a run the
// gathered records (Gathered()) hold, row by row, the M plotted values and then the K
// classification values of every valid record, with its weight; the plot bins them.
class DescriptiveGraphicsModel : public StatModel {
 public:
  static constexpr double kInitialMinimum = 9999999.99;
  static constexpr double kInitialMaximum = -9999999.99;

  explicit DescriptiveGraphicsModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~DescriptiveGraphicsModel() override;

  // On: the plotted variables are plausible values; off: one ordinary variable. Writes the
  // names that go with it.
  void SetPlausibleValues(bool on);
  bool IsPlausibleValues() const { return plausibleValues_; }
  void GetValueRange(double& minimum, double& maximum) const {
    minimum = minimum_;
    maximum = maximum_;
  }
  // The group tally of the last run (cells in ascending key order); null before a run.
  // The procedure keeps it.
  Varcoder* GetGroupTally() { return groupTally_.get(); }
  int GetPlottedCount() const { return plottedCount_; }
  int GetClassificationCount() const { return classificationCount_; }

  std::int16_t Run() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::int16_t InitEstimation() override;
  std::int16_t Gradient(Matrix&) override { return 0; }
  void SetStartValues() override {}
  std::int16_t Likelihood(double& likelihood) override {
    likelihood = 0.0;
    return 0;
  }
  void PrepareSpecification() override;

 private:
  bool plausibleValues_ = true;
  std::unique_ptr<Varcoder> groupTally_;
  int plottedCount_ = 0;
  int classificationCount_ = 0;
  double minimum_ = kInitialMinimum;
  double maximum_ = kInitialMaximum;
};

}  // namespace qv
