#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "estimation/run/DesignModel.h"

namespace qv {

class RobustDescriptivesModel;

// Names and texts of the descriptive statistics by groups, kept byte for byte.
namespace descriptive_by_texts {
// The procedure has no type code of its own: it holds the descriptive statistics' code,
// so that the factory builds one of those for every "By" group.
inline constexpr std::int16_t kTypeCode = 7;
inline constexpr std::string_view kLongName = "Robust Descriptive Statistics";
inline constexpr std::string_view kShortName = "Descr";
inline constexpr std::string_view kByHeading = "Descriptive Statistics By:  ";
inline constexpr std::string_view kEquals = " = ";
inline constexpr std::string_view kSeparator = ", ";
}  // namespace descriptive_by_texts

// The robust descriptive statistics run separately within each group formed by the value
// combinations of the specification's "By" variables.
//
// The design-based base codes the valid records by the By variables (a group of fewer
// than five records ends the run with the tally's message unless the specification says
// to warn) and builds, through the procedure factory, one robust descriptive statistics
// procedure per By group, on a copy of the specification whose valid records are the
// group's alone. Each inner procedure therefore sums, and forms its Taylor-series
// variance from, only its group's records: its strata and PSUs are those its records
// reach, as in a sample drawn for the group alone (not the domain variance of one
// design over all groups).
//
// The analysis variables are the dependent variables; the independent list is hidden, so
// each inner procedure has one group of its own. The result is the inner procedures'
// descriptive tables one after another, the run report of each replaced by the By
// values of its group.
class DescriptiveByModel : public DesignModel {
 public:
  explicit DescriptiveByModel(std::unique_ptr<ModelSpec> spec);
  ~DescriptiveByModel() override;

  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::int16_t ExtensionHook7() override { return 0; }
  // Type code 7, data-row length the listed variables, one parameter per analysis
  // variable, no quadrature, no constant.
  void PrepareSpecification() override;

  // The inner procedure of By group j; null outside the groups or before the run.
  RobustDescriptivesModel* GetGroupProcedure(int j);
  // "Descriptive Statistics By:  " and, for each By variable, its label, " = " and the
  // group's formatted value, with ", " between variables.
  std::string GroupHeading(int j);
};

}  // namespace qv
