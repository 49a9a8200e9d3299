#include "procedures/common/RegressionRow.h"

#include "estimation/spec/ModelSpec.h"

namespace qv {

RegressionLayout RegressionLayout::Of(const ModelSpec& spec) {
  RegressionLayout layout;
  layout.constant = spec.NoConstant == 0;
  layout.listed = spec.ModelVariables.GetCount();
  layout.regressors = layout.listed > 0 ? layout.listed - 1 + (layout.constant ? 1 : 0) : 0;
  return layout;
}

void PrepareRegressionSpecification(ModelSpec& spec) {
  const RegressionLayout layout = RegressionLayout::Of(spec);
  spec.ParameterCount = static_cast<std::int16_t>(layout.RowLength());
  spec.TermCount = layout.regressors;
}

}  // namespace qv
