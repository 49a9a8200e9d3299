/*
 * Derives the shape of a regression data row from a specification's variable list and no-constant
 * flag, writes the resulting counts back, and builds the column list for a latent-ability model.
 * The layout is recomputed at each call, so it follows later changes to the list.
 */
#include "procedures/common/RegressionRow.h"

#include "data/database/EADDatabase.h"
#include "data/items/Quadrecord.h"
#include "estimation/spec/ModelSpec.h"

namespace qv {

RegressionLayout RegressionLayout::Of(const ModelSpec& spec) {
  RegressionLayout layout;
  layout.constant = spec.NoConstant == 0;
  layout.listed = spec.ModelVariables.GetCount();
  // Four listed variables with a constant give 4 - 1 + 1 = 4; an empty list gives 0, not -1.
  layout.regressors = layout.listed > 0 ? layout.listed - 1 + (layout.constant ? 1 : 0) : 0;
  return layout;
}

void PrepareRegressionSpecification(ModelSpec& spec) {
  const RegressionLayout layout = RegressionLayout::Of(spec);
  spec.ParameterCount = static_cast<std::int16_t>(layout.RowLength());
  spec.TermCount = layout.regressors;
}

void GatherPointAndModelColumns(const ModelSpec& spec, std::vector<int>& columns) {
  columns.clear();
  const CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || spec.Quadrecords.empty()) return;
  const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
  const int points = spec.Quadrecords.front().GetPoints();
  for (int q = 0; q < points; ++q)
    columns.push_back(slot != nullptr && q < slot->GetColumns().GetCount() ? slot->GetColumns()[q] : -1);
  for (int v = 0; v < spec.ModelVariables.GetCount(); ++v) columns.push_back(spec.ModelVariables[v]);
}

}  // namespace qv
