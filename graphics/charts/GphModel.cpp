#include "graphics/charts/GphModel.h"

#include <utility>

namespace qv {

GphModel::GphModel(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status)
    : qvBaseModel(status), spec_(std::move(spec)), figure_(std::make_unique<GraphFigure[]>(1)) {
  if (spec_ != nullptr) {
    spec_->SetShortName(gphmodel_texts::kShortName);
    spec_->RunTitle = gphmodel_texts::kTitle;
  }
  SetOutputKind(1);
}

GphModel::~GphModel() = default;

std::unique_ptr<GraphFigure[]> GphModel::RebuildFigure() {
  figure_ = std::make_unique<GraphFigure[]>(1);
  if (DrawFigure() != 0) {
    figure_.reset();
    return nullptr;
  }
  return TakeFigure();
}

}  // namespace qv
