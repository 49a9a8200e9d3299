#include "graphics/charts/GraphFigure.h"

namespace qv {

void GraphFigure::Reset() {
  GraphScene::Reset();
  ability_ = ChartAxis{};
  value_ = ChartAxis{};
  curves_.clear();
}

}  // namespace qv
